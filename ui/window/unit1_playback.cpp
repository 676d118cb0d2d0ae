// Playback transport bar (filled in below).
#include "ui/window/Unit1.h"
