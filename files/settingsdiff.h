#pragma once

// SettingsDiff: two settings sets side by side, one row per field of the
// settings record and one per map point, for the history window, the
// check before an upload and `pellamor-cli diff`. QtCore only.

#include "files/settingsrecord.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace SettingsDiff {

enum class Field {
    BaseCorrection,
    InjectorEnableMask,
    RpmPin,
    MapSensor,
    FastChange,
    InjectorProtection,
    RpmDivider,
    ChangeOverTemp,
    ChangeOverRpm,
    MinGasPressure,
    TankHigh,
    TankLow,
    MapPoint, // one row per point, `point` 1..12
};

struct Row {
    Field field = Field::BaseCorrection;
    int point = 0;  // 1..12 for map points, else 0
    QString name;   // "BaseCorrection", ..., "CorrectionMap1".."CorrectionMap12"
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool changed() const { return a != b; }
};

// Every field then the twelve map points, in the record's order.
QList<Row> rows(const EcuSettings &a, const EcuSettings &b);
// Only the rows whose values differ.
QList<Row> changedRows(const EcuSettings &a, const EcuSettings &b);

} // namespace SettingsDiff
