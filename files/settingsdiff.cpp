/*
 * Flattens two EcuSettings into rows that pair the values of each field, so callers can walk the
 * settings without knowing the struct. rows() builds the complete list and changedRows() filters
 * it, so both share names and order.
 */
#include "files/settingsdiff.h"

namespace SettingsDiff {

QList<Row> rows(const EcuSettings &a, const EcuSettings &b)
{
    QList<Row> out;
    // Values of different widths are widened to 32 bits here, so one row type serves them all.
    auto add = [&out](Field f, const char *name, std::uint32_t va, std::uint32_t vb) {
        Row r;
        r.field = f;
        r.name = QString::fromLatin1(name);
        r.a = va;
        r.b = vb;
        out.append(r);
    };
    add(Field::BaseCorrection, "BaseCorrection", a.BaseCorrection, b.BaseCorrection);
    add(Field::InjectorEnableMask, "InjectorEnableMask", a.InjectorEnableMask, b.InjectorEnableMask);
    add(Field::RpmPin, "RpmPin", a.RpmPin, b.RpmPin);
    add(Field::MapSensor, "MapSensor", a.MapSensor, b.MapSensor);
    add(Field::FastChange, "FastChange", a.FastChange, b.FastChange);
    add(Field::InjectorProtection, "InjectorProtection", a.InjectorProtection, b.InjectorProtection);
    add(Field::RpmDivider, "RpmDivider", a.RpmDivider, b.RpmDivider);
    add(Field::ChangeOverTemp, "ChangeOverTemp", a.ChangeOverTemp, b.ChangeOverTemp);
    add(Field::ChangeOverRpm, "ChangeOverRpm", a.ChangeOverRpm, b.ChangeOverRpm);
    add(Field::MinGasPressure, "MinGasPressure", a.MinGasPressure, b.MinGasPressure);
    add(Field::TankHigh, "TankHigh", a.TankHigh, b.TankHigh);
    add(Field::TankLow, "TankLow", a.TankLow, b.TankLow);
    // The array counts from 0 but points count from 1: CorrectionMap[0] becomes "CorrectionMap1"
    // with point 1. RangeOf() accepts the same names.
    for (int i = 0; i < 12; ++i) {
        Row r;
        r.field = Field::MapPoint;
        r.point = i + 1;
        r.name = QStringLiteral("CorrectionMap%1").arg(i + 1);
        r.a = a.CorrectionMap[std::size_t(i)];
        r.b = b.CorrectionMap[std::size_t(i)];
        out.append(r);
    }
    return out;
}

// Equal settings give an empty list.
QList<Row> changedRows(const EcuSettings &a, const EcuSettings &b)
{
    QList<Row> out;
    for (const Row &r : rows(a, b)) {
        if (r.changed())
            out.append(r);
    }
    return out;
}

} // namespace SettingsDiff
