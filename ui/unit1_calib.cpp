// Automatic calibration page.

#include "Unit1.h"

// These handlers have empty bodies and ignore their arguments, so calling them changes nothing.
void TForm1::startbtnClick() {}
void TForm1::pausebtnClick() {}
void TForm1::stopbtnClick() {}
void TForm1::Timer1Timer() {}
void TForm1::OnCalibrationProgress(std::uint32_t, std::uint32_t, std::uint32_t) {}
