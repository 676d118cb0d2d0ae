#pragma once

#include <functional>

class QWidget;

namespace FirstPaint {

// Runs `then` once on the UI thread, `delayMs` after `window` first paints:
// for work that can wait until the fitter sees the window. Nothing runs if
// the window goes first.
void After(QWidget *window, int delayMs, std::function<void()> then);

} // namespace FirstPaint
