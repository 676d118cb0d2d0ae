// Injector test page: one row per cylinder.

#include "Unit1.h"

// The button, status and time handlers have empty bodies, so a click or a reported value that
// reaches them changes no widget and sends nothing; the unnamed parameters are not read.
void TForm1::b1Click() {}
void TForm1::b2Click() {}
void TForm1::b3Click() {}
void TForm1::b4Click() {}
void TForm1::b5Click() {}
void TForm1::b6Click() {}
void TForm1::b7Click() {}
void TForm1::b8Click() {}
void TForm1::OnCylinderStatus(std::uint32_t) {}
void TForm1::OnInjectorTestState(std::uint32_t) {}
void TForm1::OnCylinderTime2(std::uint32_t) {}
void TForm1::OnCylinderTime3(std::uint32_t) {}
void TForm1::OnCylinderTime4(std::uint32_t) {}
void TForm1::OnCylinderTime5(std::uint32_t) {}
void TForm1::OnCylinderTime6(std::uint32_t) {}
void TForm1::OnCylinderTime7(std::uint32_t) {}
void TForm1::OnCylinderTime8(std::uint32_t) {}
