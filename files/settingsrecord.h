#pragma once

// The settings file: one fixed 160-byte little-endian record holding a text
// signature, a byte-sum checksum, the ECU's option settings and the twelve
// points of the engine correction map. Encoder, validator and the file
// operations, shared by the window and pellamor-cli. QtCore only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>


// One settings set as the record carries it: every field at the width it
// has in the file, so a file's values reach the upload unchanged.
struct EcuSettings {
    std::uint32_t BaseCorrection = 0;
    std::uint32_t InjectorEnableMask = 0;
    std::uint8_t RpmPin = 0;
    std::uint8_t MapSensor = 0;
    std::uint8_t FastChange = 0;
    std::uint32_t InjectorProtection = 0;
    std::uint32_t RpmDivider = 1;
    std::uint32_t ChangeOverTemp = 0;
    std::uint32_t ChangeOverRpm = 0;
    std::uint32_t MinGasPressure = 0;
    std::uint32_t TankHigh = 1000;
    std::uint32_t TankLow = 10;
    std::array<std::uint8_t, 12> CorrectionMap{};

    bool operator==(const EcuSettings &) const = default;

};

namespace SettingsRecord {

constexpr int kSize = 160;
constexpr int kSignatureSize = 24;
constexpr const char kSignature[] = "Ravik Ecu Settings File"; // 23 characters + the zero
constexpr int kChecksumOffset = 100;
constexpr int kBaseCorrectionOffset = 104;
constexpr int kInjectorEnableMaskOffset = 108;
constexpr int kRpmPinOffset = 112;
constexpr int kMapSensorOffset = 113;
constexpr int kFastChangeOffset = 114;
constexpr int kInjectorProtectionOffset = 116;
constexpr int kRpmDividerOffset = 120;
constexpr int kChangeOverTempOffset = 124;
constexpr int kChangeOverRpmOffset = 128;
constexpr int kMinGasPressureOffset = 132;
constexpr int kTankHighOffset = 136;
constexpr int kTankLowOffset = 140;
constexpr int kConstantOffset = 144; // always 4, not read back
constexpr std::uint32_t kConstantValue = 4;
constexpr int kCorrectionMapOffset = 148;

// Language-table messages of the file and transfer errors.
constexpr int kMsgCannotWrite = 19;
constexpr int kMsgCannotRead = 20;
constexpr int kMsgWrongSignature = 21;
constexpr int kMsgBadChecksum = 22;
constexpr int kMsgCommunicationError = 49;
constexpr int kMsgFinish = 70; // the button caption of each of them

enum class Validity {
    Valid,
    WrongSignature, // message 21
    BadChecksum,    // message 22
    OutOfRange,     // message 22: a field the ECU could never have reported
};

// A field whose value lies outside what the ECU reports and accepts.
// `field` is the name pellamor-cli prints ("BaseCorrection",
// "CorrectionMap3" for map point 3).
struct RangeFault {
    QString field;
    std::uint32_t value = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

// The range of one setting: what the ECU's reports can hold, narrowed to
// what its commands accept, so a file that passes never has a value that
// the upload would clamp, wrap or skip.
struct FieldRange {
    std::uint32_t min;
    std::uint32_t max;
};
FieldRange RangeOf(const QString &field); // {0, 0} for an unknown name

// Every field of `settings` outside its range, in record order.
QList<RangeFault> OutOfRangeFields(const EcuSettings &settings);
// "BaseCorrection 999 is outside 0..127"
QString DescribeFault(const RangeFault &fault);

// The 160 bytes of a settings set, checksum included.
QByteArray Encode(const EcuSettings &settings);

// Sum of all bytes of the first 160, each unsigned, with the checksum field
// counted as zero. Bytes missing from a short record count as zero.
std::uint32_t Checksum(const QByteArray &record);

// Checks the signature (exactly, case included), the checksum of a file's
// first 160 bytes and then the range of every field; later bytes are
// ignored. A short file fails: WrongSignature when its first 24 bytes are
// not the whole signature, BadChecksum otherwise. Never reads past the end
// of `bytes`.
Validity Validate(const QByteArray &bytes);

// The one check of a settings file's bytes, shared by the window, the
// command line and the fuzz target: Validate(), then the fields. On Valid
// `*settings` holds the record; on OutOfRange it holds the fields as read
// (for a listing that marks the faulty ones) and `*faults` lists them; on
// the other results `*settings` is left alone. `*why` (optional) says in
// English what is wrong. Any bytes at all are safe to pass.
Validity Parse(const QByteArray &bytes, EcuSettings *settings, QString *why = nullptr,
               QList<RangeFault> *faults = nullptr);

// The fields of a record Validate() accepted.
EcuSettings Decode(const QByteArray &record);

// English texts of the messages above, for the command line.
QString EnglishMessage(int index);
int MessageIndex(Validity v);

// A chosen name without an extension gets ".DEF".
QString WithDefaultExtension(const QString &path);

// Writes the record atomically: the file appears only once all its bytes
// are on disk, and an existing file survives any failure unchanged.
bool WriteFile(const QString &path, const QByteArray &record, QString *error = nullptr);

enum class ReadResult { Ok, CannotOpen };
// Reads at most the first 160 bytes of a regular file. Anything else (a
// FIFO, a device, a directory, a socket) is refused without being opened
// for long, and the open never waits on a peer. `*why` (optional) says in
// English why a file cannot be read: "no such file", "a directory"...
ReadResult ReadFile(const QString &path, QByteArray *record, QString *why = nullptr);

// A settings file read and checked: the message to show (0 when the file
// can be used, else 20, 21 or 22) and, for after the message line, the
// path and what is wrong with it.
struct Loaded {
    int message = 0;
    QString detail; // "PATH: reason"; empty when valid
    Validity validity = Validity::Valid;
    EcuSettings settings; // valid, or as read when only ranges failed
    QList<RangeFault> faults;
    bool ok() const { return message == 0; }
};
// `path` is used as given (apply WithDefaultExtension first).
Loaded LoadFile(const QString &path);

} // namespace SettingsRecord
