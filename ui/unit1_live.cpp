// Live status handlers.

#include "Unit1.h"

// Live reports, link changes and scope sample requests end in empty bodies, so a sample request
// leaves the caller's value as it was; only the number formatter computes a result.
void TForm1::OnRpm(std::uint32_t) {}
void TForm1::OnInjectionTime(std::uint32_t) {}
void TForm1::OnGasPressure(std::uint32_t) {}
void TForm1::OnLambda(std::uint32_t) {}
void TForm1::OnTemperature(std::int32_t) {}
void TForm1::OnChangeOverTempSetting(std::uint32_t) {}
void TForm1::OnFuelMode(std::uint32_t) {}
void TForm1::OnLinkUp() {}
void TForm1::OnLinkLost() {}
void TForm1::asivicExecute() {}
void TForm1::leveltimerTimer() {}
void TForm1::regpresaNeedData(int &) {}
void TForm1::VrScope1NeedData(int &) {}

QString TForm1::FormatNumber(double value, int decimals)
{
    // Fixed notation keeps trailing zeros: 12.5 with 2 decimals gives "12.50".
    return QString::number(value, 'f', decimals);
}
