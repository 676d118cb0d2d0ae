#pragma once

class TForm1;

// The first "save to file" or "load from file" built its dialog when the
// fitter asked for it: the widgets, the folder model and their icons and
// fonts, 25 to 60 ms with the window frozen. This builds both dialogs
// earlier, when nobody waits: a while after the window's first paint, one
// small step per idle slot, so the link's frames keep flowing in between.
// The dialogs are the same ones the actions use, so they behave as before.
namespace DialogWarmup {

void AfterFirstPaint(TForm1 *window);

} // namespace DialogWarmup
