#pragma once

// The units live beside the file formats that write them (files/units.h);
// this name stays for the link's and the window's read-outs.
#include "files/units.h"
