#pragma once

class TForm1;

// The first "save to file" or "load from file" built its dialog when the
// fitter asked for it: the widgets, the folder model and their icons and
// fonts, 25 to 60 ms with the window frozen. This builds both dialogs
// earlier, when nobody waits: a while after the window's first paint, one
// small step per idle slot, so the link's frames keep flowing in between.
// The dialogs are the same ones the actions use, so they behave as before.
namespace DialogWarmup {

// After the fonts (300 ms after the first paint) and after the link's
// set-up: with an ECU answering, the link comes up about 3 s after the first
// paint, and the first live values then paint every read-out; a step at that
// moment would stall the window twice as long.
inline constexpr int kAfterPaintMs = 5000;

// `delayMs` after the window's first paint, the steps begin (a test gives a
// shorter delay rather than wait out the program's).
void AfterFirstPaint(TForm1 *window, int delayMs = kAfterPaintMs);

} // namespace DialogWarmup
