// Sensor and option settings: the sensors page, the options page and the
// minimum-pressure spinner of the graph page. The controls show the ECU's
// reports; what user actions send is filled in with the settings pages.

#include "Unit1.h"

void TForm1::TntCheckBox1Click() {}
void TForm1::TntUpDown1Click() {}
void TForm1::TntCheckBox2Click() {}
void TForm1::TrackBar1Change() {}
void TForm1::TrackBar2Change() {}
void TForm1::TntCheckBox3Click() {}
void TForm1::TntCheckBox4Click() {}
void TForm1::TntCheckBox5Click() {}
void TForm1::TntCheckBox6Click() {}
void TForm1::TntCheckBox7Click() {}
void TForm1::TntCheckBox8Click() {}
void TForm1::TntCheckBox9Click() {}
void TForm1::TntCheckBox10Click() {}
void TForm1::TntCheckBox11Click() {}
void TForm1::ComboBox1Change() {}
void TForm1::CSpinEdit1Change() {}
void TForm1::TntCheckBox12Click() {}
void TForm1::TntUpDown2Click() {}
void TForm1::VrSpinner3UpClick() {}
void TForm1::VrSpinner3DownClick() {}
void TForm1::tpPaint(QPainter &) {}
void TForm1::OnMapSensorSetting(std::uint32_t) {}
void TForm1::OnRpmPinSetting(std::uint32_t) {}
void TForm1::OnRpmDividerSetting(std::uint32_t) {}
void TForm1::OnTankVoltage(std::uint32_t) {}
void TForm1::OnTankHighSetting(std::uint32_t) {}
void TForm1::OnTankLowSetting(std::uint32_t) {}
void TForm1::OnInjectorEnables(std::uint32_t) {}
void TForm1::OnInjectorProtectionSetting(std::uint32_t) {}
void TForm1::OnSlaveEcuPresence(std::uint32_t) {}
void TForm1::OnChangeOverRpmSetting(std::uint32_t) {}
void TForm1::OnFastChangeSetting(std::uint32_t) {}
void TForm1::OnMinGasPressureSetting(std::uint32_t) {}
