#pragma once

#include <QString>

class TForm1;

// Renders every page of the window into DIR as PNG files
// ("<tag>_<n>_<page>.png"), after letting the link settle for settleMs so
// live values show, then closes the window. Returns the process exit code
// once the event loop has run the sequence.
int RunScreenshots(TForm1 &window, const QString &dir, const QString &tag, int settleMs);
