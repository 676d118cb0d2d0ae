/*
 * Turns a settings set into its fixed 160-byte record and back, and moves that record to and from
 * disk. Encode() lays out the fields and adds the checksum last; WriteFile() puts such bytes in
 * place through a temporary file. The other way, LoadFile() chains ReadFile() and Parse(), and
 * Parse() goes on to Decode() only once signature, length and checksum have passed. Ranges are
 * tested on the decoded values, against the same table that RangeOf() answers from.
 */
#include "files/settingsrecord.h"

#include "files/diagnosticlog.h"
#include "files/filelog.h"
#include "files/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstring>
#include <iterator>

namespace SettingsRecord {

namespace {

// Stores v low byte first, whatever the machine's own byte order: 1022 (0x3FE) becomes FE 03 00
// 00. The four bytes from `at` must already lie inside the array.
void put32(QByteArray &r, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reverse of put32(). It does not check the length itself, so Parse() and Decode() compare the
// size with kSize before calling it.
std::uint32_t get32(const QByteArray &r, int at)
{
    std::uint32_t v = 0;
    // char may be signed, so each byte passes through uint8_t first; otherwise 0xFE would widen to
    // 0xFFFFFFFE and overwrite the higher bytes with ones.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<std::uint8_t>(r.at(at + i))) << (8 * i);
    return v;
}

std::uint8_t get8(const QByteArray &r, int at)
{
    return static_cast<std::uint8_t>(r.at(at));
}

// The name is both the key RangeOf() looks up and the text a RangeFault reports, so renaming an
// entry changes both.
struct NamedRange {
    const char *name;
    FieldRange range;
};

// What the ECU's status and map packets can carry, narrowed to what its
// commands take: the change-over speed is an index into a list of twelve,
// the divider goes out only as 1..8, a tank point only as 1..1022, the
// flags as 0 or 1. The change-over temperature may be 0: the ECU reports
// it so before it is set, and the upload leaves the ECU's own value then.
constexpr NamedRange kRanges[] = {
    {"BaseCorrection", {0, 127}},
    {"InjectorEnableMask", {0, 255}},
    {"RpmPin", {0, 1}},
    {"MapSensor", {0, 1}},
    {"FastChange", {0, 1}},
    {"InjectorProtection", {0, 255}},
    {"RpmDivider", {1, 8}},
    {"ChangeOverTemp", {0, 255}},
    {"ChangeOverRpm", {0, 11}},
    {"MinGasPressure", {0, 65535}},
    {"TankHigh", {1, 1022}},
    {"TankLow", {1, 1022}},
};
// One range for all twelve points. A point fills a whole byte of the record, so 128..255 can be
// stored but counts as a fault.
constexpr FieldRange kMapPointRange{0, 127};


} // namespace

FieldRange RangeOf(const QString &field)
{
    for (const NamedRange &r : kRanges) {
        if (field == QLatin1String(r.name))
            return r.range;
    }
    if (field.startsWith(QLatin1String("CorrectionMap"))) {
        bool ok = false;
        // 13 is the length of "CorrectionMap": "CorrectionMap3" leaves "3" and gets the map range,
        // while "CorrectionMap13" or the bare prefix falls through to {0, 0}.
        const int point = field.mid(13).toInt(&ok);
        if (ok && point >= 1 && point <= 12)
            return kMapPointRange;
    }
    return {0, 0};
}

QList<RangeFault> OutOfRangeFields(const EcuSettings &s)
{
    // Must keep the order of kRanges, because the two are paired by index. Swapped entries would
    // be tested against each other's limits and reported under the wrong name.
    const std::uint32_t values[] = {s.BaseCorrection, s.InjectorEnableMask, s.RpmPin,
                                    s.MapSensor,      s.FastChange,         s.InjectorProtection,
                                    s.RpmDivider,     s.ChangeOverTemp,     s.ChangeOverRpm,
                                    s.MinGasPressure, s.TankHigh,           s.TankLow};
    // Stops the build when a field is added to one list only. It compares lengths, not order.
    static_assert(std::size(values) == std::size(kRanges));
    QList<RangeFault> faults;
    for (std::size_t i = 0; i < std::size(kRanges); ++i) {
        const FieldRange r = kRanges[i].range;
        if (values[i] < r.min || values[i] > r.max)
            faults.append({QString::fromLatin1(kRanges[i].name), values[i], r.min, r.max});
    }
    for (std::size_t i = 0; i < s.CorrectionMap.size(); ++i) {
        const std::uint32_t v = s.CorrectionMap[i];
        if (v < kMapPointRange.min || v > kMapPointRange.max)
            faults.append({QStringLiteral("CorrectionMap%1").arg(i + 1), v, kMapPointRange.min, kMapPointRange.max});
    }
    return faults;
}

QString DescribeFault(const RangeFault &f)
{
    return QStringLiteral("%1 %2 is outside %3..%4").arg(f.field).arg(f.value).arg(f.min).arg(f.max);
}

QByteArray Encode(const EcuSettings &s)
{
    // The zero fill matters: bytes that no field covers, such as 24..99 and 115, are part of the
    // sum, and equal settings must give equal records.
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
    // Decode() skips this value, but its bytes count in the checksum, so it has to be in place
    // before the sum is taken.
    put32(r, kConstantOffset, kConstantValue);
    for (int i = 0; i < 12; ++i)
        r[kCorrectionMapOffset + i] = static_cast<char>(s.CorrectionMap[static_cast<std::size_t>(i)]);
    // Has to stay last: a field changed after this would no longer match the stored sum.
    put32(r, kChecksumOffset, Checksum(r));
    return r;
}

std::uint32_t Checksum(const QByteArray &record)
{
    std::uint32_t sum = 0;
    const int n = std::min<int>(static_cast<int>(record.size()), kSize);
    for (int i = 0; i < n; ++i) {
        // Leaving out bytes 100..103 gives the same sum before and after the checksum is stored,
        // so Encode() and Parse() can share this function. At most 156 bytes of 255 are added,
        // 39780, so the sum cannot wrap.
        if (i >= kChecksumOffset && i < kChecksumOffset + 4)
            continue;
        sum += static_cast<std::uint8_t>(record.at(i));
    }
    return sum;
}

// Runs the whole of Parse() and drops the fields, so both give the same verdict, OutOfRange
// included.
Validity Validate(const QByteArray &bytes)
{
    EcuSettings ignored;
    return Parse(bytes, &ignored);
}

Validity Parse(const QByteArray &bytes, EcuSettings *settings, QString *why, QList<RangeFault> *faults)
{
    auto say = [why](const QString &text) {
        if (why)
            *why = text;
    };
    // The size test guards memcmp() against short input. The closing zero is compared too, so a
    // longer text that merely begins the same way is refused.
    if (bytes.size() < kSignatureSize
        || std::memcmp(bytes.constData(), kSignature, kSignatureSize) != 0) {
        say(QStringLiteral("not a settings file (no \"%1\" signature)").arg(QLatin1String(kSignature)));
        return Validity::WrongSignature;
    }
    // Must come before get32(), which would read past the end of a record cut off before its
    // checksum.
    if (bytes.size() < kSize) {
        say(QStringLiteral("only %1 of %2 bytes").arg(bytes.size()).arg(kSize));
        return Validity::BadChecksum;
    }
    const std::uint32_t stored = get32(bytes, kChecksumOffset);
    const std::uint32_t computed = Checksum(bytes);
    if (stored != computed) {
        say(QStringLiteral("checksum %1, the bytes add up to %2").arg(stored).arg(computed));
        return Validity::BadChecksum;
    }
    const EcuSettings s = Decode(bytes);
    const QList<RangeFault> found = OutOfRangeFields(s);
    // Filled before the range verdict, so that an OutOfRange caller still gets the values.
    // `*faults` is replaced as well, with an empty list when nothing is wrong.
    if (settings)
        *settings = s;
    if (faults)
        *faults = found;
    if (!found.isEmpty()) {
        QStringList parts;
        for (const RangeFault &f : found)
            parts << DescribeFault(f);
        say(parts.join(QStringLiteral(", ")));
        return Validity::OutOfRange;
    }
    return Validity::Valid;
}

EcuSettings Decode(const QByteArray &r)
{
    EcuSettings s;
    // A short record yields the defaults of EcuSettings, such as divider 1 and TankHigh 1000, with
    // no sign of failure. Signature and checksum are not looked at here.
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

// Only Valid may map to 0, since Loaded::ok() tests for exactly that. A bad checksum and a bad
// range share one message; the detail text tells them apart.
int MessageIndex(Validity v)
{
    switch (v) {
    case Validity::WrongSignature: return kMsgWrongSignature;
    case Validity::BadChecksum:
    case Validity::OutOfRange: return kMsgBadChecksum;
    case Validity::Valid: break;
    }
    return 0;
}

QString WithDefaultExtension(const QString &path)
{
    // Only the last part of the path counts: "tune" becomes "tune.DEF", while "tune.v2" already
    // has a suffix and stays as it is.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".DEF");
}

namespace {

bool writeRecord(const QString &path, const QByteArray &record, QString *error)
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
    // A short write is a failure too. The error text is copied before cancelWriting() gives up the
    // temporary file, and the target has not been touched yet.
    if (file.write(record) != record.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only here does the new file take the old one's place.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool WriteFile(const QString &path, const QByteArray &record, QString *error)
{
    // A local reason, so the log has it even when the caller passes no `error`.
    QString why;
    if (writeRecord(path, record, &why)) {
        qCInfo(lcFiles).noquote() << "settings file" << DiagnosticLog::Name(path) << "written";
        return true;
    }
    qCWarning(lcFiles).noquote() << "settings file" << DiagnosticLog::Name(path)
                                 << "not written, an old one is kept:" << why;
    if (error)
        *error = why;
    return false;
}

// A file shorter than the record is still Ok here; Parse() judges the length. `*record` is
// assigned only on success and must not be null.
ReadResult ReadFile(const QString &path, QByteArray *record, QString *why)
{
    QFile file;
    if (!RegularFile::open(file, path, 0, why))
        return ReadResult::CannotOpen;
    // Only the record's length: a huge or sparse file costs nothing more.
    const QByteArray bytes = file.read(kSize);
    // read() returns no bytes both for an empty file and for a failed read; the error state tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return ReadResult::CannotOpen;
    }
    *record = bytes;
    return ReadResult::Ok;
}

Loaded LoadFile(const QString &path)
{
    Loaded result;
    QByteArray bytes;
    QString why;
    if (ReadFile(path, &bytes, &why) != ReadResult::Ok) {
        // `validity` keeps its default Valid on this path, so callers must go by ok() or
        // `message`.
        result.message = kMsgCannotRead;
        // Both texts go in with one arg() call, so a "%2" inside the path is not taken for a place
        // marker.
        result.detail = QStringLiteral("%1: %2").arg(path, why);
        qCWarning(lcFiles).noquote() << "settings file" << DiagnosticLog::Name(path) << "cannot be read:" << why;
        return result;
    }
    result.validity = Parse(bytes, &result.settings, &why, &result.faults);
    if (result.validity != Validity::Valid) {
        result.message = MessageIndex(result.validity);
        result.detail = QStringLiteral("%1: %2").arg(path, why);
        qCWarning(lcFiles).noquote() << "settings file" << DiagnosticLog::Name(path) << "refused:" << why;
    } else {
        qCInfo(lcFiles).noquote() << "settings file" << DiagnosticLog::Name(path) << "read and valid";
    }
    return result;
}

} // namespace SettingsRecord

