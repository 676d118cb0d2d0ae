#pragma once

class QWidget;

// The first text in Thai, Arabic or Farsi makes the font system look for a
// font that has those letters and load it: 15 to 45 ms on the UI thread, at
// the moment the fitter picks the language. This does that work earlier,
// when nobody waits: after the window's first paint, the font files are
// found and read on a worker thread, then the window's own fonts shape one
// sample per script, each in its own idle slot.
namespace FontWarmup {

void AfterFirstPaint(QWidget *window);

// Loads the font of every control of `window` (each size and weight once)
// before it is first shown: otherwise its first paint finds and opens them
// all, one after another, while the window is already on the screen.
void BeforeShow(QWidget *window);

} // namespace FontWarmup
