/*
 * Turns a set of ECU settings into a fixed-size binary record, with a signature in front and a
 * checksum inside, and moves that record to and from disk. Saving runs from FromImage(), which
 * takes the values out of the ECU image, through Encode() to WriteFile(). Loading goes the other
 * way: ReadFile() fetches the bytes, Validate() judges them and Decode() unpacks them. Decode()
 * looks at the length alone, so Validate() has to come first.
 */
#include "settingsrecord.h"

#include "ecuclass_k8.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace SettingsRecord {

namespace {

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12. The four
// bytes from `at` must already lie inside the record.
void put32(QByteArray &r, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const QByteArray &r, int at)
{
    std::uint32_t v = 0;
    // The cast to an unsigned byte comes before the widening; where char is signed, 0x80 would
    // otherwise spread ones over the higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<std::uint8_t>(r.at(at + i))) << (8 * i);
    return v;
}

std::uint8_t get8(const QByteArray &r, int at)
{
    return static_cast<std::uint8_t>(r.at(at));
}

} // namespace

QByteArray Encode(const EcuSettings &s)
{
    QByteArray r(kSize, '\0');
    std::memcpy(r.data(), kSignature, sizeof(kSignature)); // with its zero byte
    put32(r, kBaseCorrectionOffset, s.BaseCorrection);
    put32(r, kInjectorEnableMaskOffset, s.InjectorEnableMask);
    r[kRpmPinOffset] = static_cast<char>(s.RpmPin);
    r[kMapSensorOffset] = static_cast<char>(s.MapSensor);
    r[kFastChangeOffset] = static_cast<char>(s.FastChange);
    put32(r, kInjectorProtectionOffset, s.InjectorProtection);
    put32(r, kRpmDividerOffset, s.RpmDivider);
    put32(r, kChangeOverTempOffset, s.ChangeOverTemp);
    put32(r, kChangeOverRpmOffset, s.ChangeOverRpm);
    put32(r, kMinGasPressureOffset, s.MinGasPressure);
    put32(r, kTankHighOffset, s.TankHigh);
    put32(r, kTankLowOffset, s.TankLow);
    put32(r, kConstantOffset, kConstantValue);
    for (int i = 0; i < 12; ++i)
        r[kCorrectionMapOffset + i] = static_cast<char>(s.CorrectionMap[static_cast<std::size_t>(i)]);
    // Last, because the sum covers every other byte of the record.
    put32(r, kChecksumOffset, Checksum(r));
    return r;
}

std::uint32_t Checksum(const QByteArray &record)
{
    std::uint32_t sum = 0;
    const int n = std::min<int>(static_cast<int>(record.size()), kSize);
    for (int i = 0; i < n; ++i) {
        // The stored sum is left out of itself, so the result is the same before Encode() writes
        // it and when Validate() recomputes it.
        if (i >= kChecksumOffset && i < kChecksumOffset + 4)
            continue;
        // Bytes count as 0 to 255: 0xFF adds 255, not -1.
        sum += static_cast<std::uint8_t>(record.at(i));
    }
    return sum;
}

// Signature first, length second: an empty file is a wrong signature, while a file cut short after
// a good signature counts as a bad checksum.
Validity Validate(const QByteArray &bytes)
{
    if (bytes.size() < kSignatureSize
        || std::memcmp(bytes.constData(), kSignature, kSignatureSize) != 0)
        return Validity::WrongSignature;
    if (bytes.size() < kSize)
        return Validity::BadChecksum;
    return get32(bytes, kChecksumOffset) == Checksum(bytes) ? Validity::Valid : Validity::BadChecksum;
}

EcuSettings Decode(const QByteArray &r)
{
    EcuSettings s;
    // Too short a record gives default settings, with no sign of it to the caller.
    if (r.size() < kSize)
        return s;
    s.BaseCorrection = get32(r, kBaseCorrectionOffset);
    s.InjectorEnableMask = get32(r, kInjectorEnableMaskOffset);
    s.RpmPin = get8(r, kRpmPinOffset);
    s.MapSensor = get8(r, kMapSensorOffset);
    s.FastChange = get8(r, kFastChangeOffset);
    s.InjectorProtection = get32(r, kInjectorProtectionOffset);
    s.RpmDivider = get32(r, kRpmDividerOffset);
    s.ChangeOverTemp = get32(r, kChangeOverTempOffset);
    s.ChangeOverRpm = get32(r, kChangeOverRpmOffset);
    s.MinGasPressure = get32(r, kMinGasPressureOffset);
    s.TankHigh = get32(r, kTankHighOffset);
    s.TankLow = get32(r, kTankLowOffset);
    for (int i = 0; i < 12; ++i)
        s.CorrectionMap[static_cast<std::size_t>(i)] = get8(r, kCorrectionMapOffset + i);
    return s;
}

QString EnglishMessage(int index)
{
    switch (index) {
    case kMsgCannotWrite: return QStringLiteral("Error..File unable to write");
    case kMsgCannotRead: return QStringLiteral("Error..Unable to read the File");
    case kMsgWrongSignature: return QStringLiteral("File corrupted OR A Wrong file Loaded!");
    case kMsgBadChecksum: return QStringLiteral("File corrupted OR Settings of File unable to Load!");
    case kMsgCommunicationError: return QStringLiteral("ECU Communication Error");
    default: return {};
    }
}

int MessageIndex(Validity v)
{
    switch (v) {
    case Validity::WrongSignature: return kMsgWrongSignature;
    case Validity::BadChecksum: return kMsgBadChecksum;
    case Validity::Valid: break;
    }
    return 0;
}

// "car" becomes "car.DEF"; "car.bak" keeps its own suffix, and an empty path stays empty.
QString WithDefaultExtension(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".DEF");
}

bool WriteFile(const QString &path, const QByteArray &record, QString *error)
{
    QSaveFile file(path);
    // Some directories let us replace a file but not create the temporary
    // one beside it; writing straight through would then risk a half file,
    // so such a directory counts as unwritable.
    file.setDirectWriteFallback(false);
    // Unbuffered: a buffered write that fails only when the file is closed
    // inside commit() is not always reported, and the empty temporary file
    // then replaces the old one (seen on a full tmpfs). Writing straight
    // through makes write() itself report the full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A short write counts as a failure too. The error text is taken before cancelWriting(), and
    // the old file at `path` stays as it was.
    if (file.write(record) != record.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Ok means only that the file opened. At most kSize bytes are read, so a longer file loses its
// tail here and a shorter one gives a short record for Validate() to reject.
ReadResult ReadFile(const QString &path, QByteArray *record)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    *record = file.read(kSize);
    return ReadResult::Ok;
}

} // namespace SettingsRecord

// Filled field by field: a setting added to EcuSettings needs a line here, in Encode() and in
// Decode() to survive a save and a load.
EcuSettings EcuSettings::FromImage(const Tecu &ecu)
{
    EcuSettings s;
    s.BaseCorrection = ecu.BaseCorrection;
    s.InjectorEnableMask = ecu.InjectorEnableMask;
    s.RpmPin = ecu.RpmPin;
    s.MapSensor = ecu.MapSensor;
    s.FastChange = ecu.FastChange;
    s.InjectorProtection = ecu.InjectorProtection;
    s.RpmDivider = ecu.RpmDivider;
    s.ChangeOverTemp = ecu.ChangeOverTemp;
    s.ChangeOverRpm = ecu.ChangeOverRpm;
    s.MinGasPressure = ecu.MinGasPressure;
    s.TankHigh = ecu.TankHigh;
    s.TankLow = ecu.TankLow;
    s.CorrectionMap = ecu.CorrectionMap;
    return s;
}
