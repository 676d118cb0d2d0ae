#pragma once

// The recording's CSV, defined once: its columns (names and order) and how
// each value is written. The recorder writes rows with it; every reader
// (plot, adapt, the drive viewer) finds its columns by these names. The
// format itself is described in docs/recording-csv-format.md.
//
// A row is written from a Sample: the raw counts of the ECU image as the
// link holds them, so a caller sees whether anything changed by comparing
// two samples, without writing either. Samples that compare equal give the
// same row, and two that differ give different rows: a value the row does
// not show (the other cylinders' times on petrol) is left out of the sample.
//
// QtCore only.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace RecordingCsvFormat {

// Names of the columns that readers look up.
inline constexpr QLatin1StringView kTime{"time_s"};
inline constexpr QLatin1StringView kRpm{"rpm"};
inline constexpr QLatin1StringView kPetrolMs{"petrol_ms"};
inline constexpr QLatin1StringView kLambda{"lambda_v"};
inline constexpr QLatin1StringView kPressure{"pressure_bar"};
inline constexpr QLatin1StringView kReducer{"reducer_c"};
inline constexpr QLatin1StringView kFuel{"fuel"};
inline constexpr QLatin1StringView kLink{"link"};
inline constexpr QLatin1StringView kBaseCorrection{"base_correction"};
inline constexpr QLatin1StringView kChangeOverC{"change_over_c"};
inline constexpr QLatin1StringView kInjectorEnables{"injector_enables"};
inline constexpr QLatin1StringView kInjectorsOnPetrol{"injectors_on_petrol"};
inline constexpr QLatin1StringView kSlaveEcu{"slave_ecu"};
// "gas_ms_1" .. "gas_ms_8".
QString gasMs(int cylinder);
// "map_500rpm" .. "map_6000rpm", point 1 .. 12.
QString mapPoint(int point);
// Cell values of the fuel column.
inline constexpr QLatin1StringView kGas{"gas"};
inline constexpr QLatin1StringView kPetrol{"petrol"};

// All 44 columns in file order, time_s first.
QStringList columns();
// The header line, with its line end.
QByteArray header();

// One row's values, as raw as the ECU sends them.
struct Sample {
    std::uint32_t rpm = 0;
    bool onGas = false;
    // On petrol only cylinder 1's time is shown (it stands for all), so
    // only that one is kept; on gas all eight.
    std::array<std::int32_t, 8> injection{}; // 0.01 ms
    std::uint16_t lambda = 0;                // 1/186 V counts
    std::uint16_t pressure = 0;              // pressure counts
    std::int16_t temperature = 0;            // 0.01 degC
    std::uint8_t cylindersOnGas = 0;
    std::uint16_t tankVoltage = 0;           // tank counts
    bool linkUp = false;
    std::uint8_t baseCorrection = 0;
    std::array<std::uint8_t, 12> map{};
    std::uint8_t changeOverRpm = 0;
    std::uint8_t changeOverTemp = 0;
    std::uint16_t minGasPressure = 0;
    std::uint8_t rpmDivider = 0;
    std::uint8_t rpmPin = 0;
    std::uint8_t mapSensor = 0;
    std::uint8_t fastChange = 0;
    std::uint8_t injectorEnables = 0;
    std::uint8_t injectorsOnPetrol = 0;
    std::uint8_t injectorProtection = 0;
    std::uint16_t tankHigh = 0;
    std::uint16_t tankLow = 0;
    std::uint8_t slavePresent = 0;

    bool operator==(const Sample &) const = default;
};

// The row's values without time_s and without a line end.
QString values(const Sample &s);
// A whole row: time_s (milliseconds written as seconds, three decimals),
// the values, CR LF.
QByteArray row(qint64 ms, const Sample &s);

} // namespace RecordingCsvFormat
