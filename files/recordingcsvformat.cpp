/*
 * Turns samples into the lines of a recording and names the columns above them. columns() and
 * values() each spell out the same order by hand, so a column added, moved or removed in one needs
 * the same change in the other. header() joins the names, and row() puts the time in front of
 * values() and a line end behind.
 */
#include "recordingcsvformat.h"

#include "units.h"

namespace {

// Fixed-point, always with a dot: a spreadsheet in any locale reads it the
// same once told the separator, and no thousands grouping gets in the way.
QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// 523 becomes "5.23"; two decimals show every hundredth, so nothing is rounded away.
QString ms(std::int32_t hundredths)
{
    return fixed(hundredths / 100.0, 2);
}

} // namespace

namespace RecordingCsvFormat {

QString gasMs(int cylinder)
{
    return QStringLiteral("gas_ms_%1").arg(cylinder);
}

// Points count from 1 in steps of 500 rpm: point 3 is "map_1500rpm".
QString mapPoint(int point)
{
    return QStringLiteral("map_%1rpm").arg(point * 500);
}

QStringList columns()
{
    QStringList c{kTime, kRpm, kPetrolMs};
    for (int k = 1; k <= 8; ++k)
        c << gasMs(k);
    c << kLambda << kPressure << kReducer << kFuel << QStringLiteral("cylinders_on_gas") << QStringLiteral("tank_v")
      << kLink << kBaseCorrection;
    for (int k = 1; k <= 12; ++k)
        c << mapPoint(k);
    c << QStringLiteral("change_over_rpm_item") << kChangeOverC
      << QStringLiteral("min_pressure_bar") << QStringLiteral("rpm_divider") << QStringLiteral("rpm_pin")
      << QStringLiteral("map_sensor") << QStringLiteral("fast_change") << kInjectorEnables << kInjectorsOnPetrol
      << QStringLiteral("injector_protection") << QStringLiteral("tank_high_v") << QStringLiteral("tank_low_v")
      << kSlaveEcu;
    return c;
}

// Latin-1 is enough because the names are plain ASCII.
QByteArray header()
{
    return columns().join(QLatin1Char(',')).toLatin1() + "\r\n";
}

QString values(const Sample &s)
{
    // The ECU reports one time per cylinder: the petrol time while the car
    // runs on petrol (cylinder 1 stands for all), the gas times on gas.
    const bool gas = s.onGas;
    QStringList v;
    v.reserve(47);
    // The petrol cell and the eight gas cells are always written, with the unused ones empty. Each
    // row thus keeps 43 values, 44 cells with the time, which RecordingCsv::next() insists on.
    v << QString::number(s.rpm) << (gas ? QString() : ms(s.injection[0]));
    for (std::size_t k = 0; k < 8; ++k)
        v << (gas ? ms(s.injection[k]) : QString());
    v << fixed(s.lambda * EcuUnits::kVoltPerLambdaCount, 3) << fixed(s.pressure * EcuUnits::kBarPerPressureCount, 3)
      << fixed(s.temperature / 100.0, 2) << (gas ? QString(kGas) : QString(kPetrol))
      << QString::number(s.cylindersOnGas) << fixed(s.tankVoltage * EcuUnits::kVoltPerTankCount, 3)
      << QString::number(s.linkUp ? 1 : 0) << QString::number(s.baseCorrection);
    // QString::number() takes the byte as an integer, so 65 is written as "65" and not as a
    // letter.
    for (std::uint8_t p : s.map)
        v << QString::number(p);
    v << QString::number(s.changeOverRpm) << QString::number(s.changeOverTemp)
      << fixed(s.minGasPressure * EcuUnits::kBarPerPressureCount, 3) << QString::number(s.rpmDivider)
      << QString::number(s.rpmPin) << QString::number(s.mapSensor) << QString::number(s.fastChange)
      << QString::number(s.injectorEnables) << QString::number(s.injectorsOnPetrol)
      << QString::number(s.injectorProtection) << fixed(s.tankHigh * EcuUnits::kVoltPerTankCount, 3)
      << fixed(s.tankLow * EcuUnits::kVoltPerTankCount, 3) << QString::number(s.slavePresent);
    return v.join(QLatin1Char(','));
}

// The time is divided as a double to keep the milliseconds: 1234 gives "1.234".
QByteArray row(qint64 ms, const Sample &s)
{
    QByteArray out = fixed(ms / 1000.0, 3).toLatin1();
    out += ',';
    out += values(s).toLatin1();
    out += "\r\n";
    return out;
}

} // namespace RecordingCsvFormat
