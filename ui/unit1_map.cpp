// Engine map editor (chart, grid, sine slider, reset) and the base
// correction controls of the map and calibration pages.

#include "Unit1.h"

// Map edits, mouse events, slider moves and base correction reports arrive here in handlers with
// empty bodies. None of them reads its argument, touches the chart or the cell row, starts a timer
// or calls another handler. The press, move and release handlers keep no drag state between them,
// so their order has no effect here.
void TForm1::StepSelectedPoints(bool) {}
void TForm1::SendMapFromChart() {}
void TForm1::ShowMapFromImage() {}
void TForm1::yukariExecute() {}
void TForm1::asagiExecute() {}
void TForm1::gMouseDown(Qt::MouseButton, int, int) {}
void TForm1::ttTimer() {}
void TForm1::asifirlaExecute() {}
void TForm1::bbChange() {}
void TForm1::bbMouseDown() {}
void TForm1::bbMouseUp() {}
void TForm1::VrSpinner1UpClick() {}
void TForm1::VrSpinner1DownClick() {}
void TForm1::chClickSeries(int, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TForm1::chMouseDown(QMouseEvent *) {}
void TForm1::chMouseMove(QMouseEvent *) {}
void TForm1::chMouseUp(QMouseEvent *) {}
void TForm1::chAfterDraw(QPainter &) {}
void TForm1::tabanspinUpClick() {}
void TForm1::tabanspinDownClick() {}
void TForm1::VrTrackBar1Change() {}
void TForm1::VrTrackBar1MouseDown() {}
void TForm1::VrTrackBar1MouseUp() {}
void TForm1::VrTrackBar13Change() {}
void TForm1::VrTrackBar13MouseDown() {}
void TForm1::VrTrackBar13MouseUp() {}
void TForm1::OnBaseCorrectionSetting(std::uint32_t) {}
