// The settings record (encoder, validator, file writing) and the upload
// sequence, on a fake port with the sequence's clock driven by hand.

#include "tests/common/golden.h"
#include "tests/common/mounts.h"
#include "tests/common/oddpaths.h"
#include "tests/common/pcframes.h"
#include "tests/common/testfiles.h"
#include "answeringecu.h"
#include "ecutestkit.h"

#include "files/settingsrecord.h"
#include "ecu/uploadsequence.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace SettingsRecord;

namespace {

// Tests the 160-byte settings record and the upload that sends such settings to the ECU. Records
// are encoded or built by hand, altered at chosen bytes, and then judged by the validator, the
// decoder and the file functions. The upload tests run an UploadSequence on a simulated rig
// through DrivenUpload, which moves its own clock by the delay the sequence asks for, lets the
// test interfere, wakes the sequence and logs each frame with that time. Seconds of pacing are
// thus checked to the millisecond without waiting; the last test alone uses real timers. Tests
// that depend on POSIX features or mounts skip where these are not to be had.
EcuSettings sampleSettings()
{
    EcuSettings s;
    s.BaseCorrection = 57;
    s.InjectorEnableMask = 0x0F;
    s.RpmPin = 1;
    s.MapSensor = 1;
    s.FastChange = 0;
    s.InjectorProtection = 12;
    s.RpmDivider = 2;
    s.ChangeOverTemp = 40;
    s.ChangeOverRpm = 5;
    // More than 255, so both low bytes matter: 300 is stored as 2C 01.
    s.MinGasPressure = 300;
    s.TankHigh = 880;
    s.TankLow = 120;
    // Consecutive values make a shifted or swapped map point show up, and 127 is the top of the
    // allowed range.
    s.CorrectionMap = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 127};
    return s;
}

std::uint32_t le32(const QByteArray &r, int at)
{
    // Lowest byte first: 2C 01 00 00 gives 300. The cast to an unsigned byte matters, since a
    // signed char of 0x80 or more would spread its sign over the upper bits.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<std::uint8_t>(r.at(at + i))) << (8 * i);
    return v;
}

void setChecksum(QByteArray &r)
{
    // Call this after the last edit of a record; a later edit would make the stored sum stale and
    // the test would see a checksum error instead of the fault it means to check.
    const std::uint32_t sum = Checksum(r);
    for (int i = 0; i < 4; ++i)
        r[kChecksumOffset + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

// A record built byte by byte, independent of the encoder: a plausible
// fitting with every field in range, and its checksum summed here.
QByteArray craftedRecord(const QList<QPair<int, QPair<int, std::uint32_t>>> &fields = {})
{
    // Starting from zeros leaves the reserved bytes clear and also supplies the zero at offset 23
    // that ends the 23-character signature.
    QByteArray r(160, '\0');
    const QByteArray signature("Ravik Ecu Settings File");
    r.replace(0, signature.size(), signature);
    // Writes the lowest `size` bytes, low byte first; anything above them is dropped, so a
    // one-byte field can hold 0..255.
    auto put = [&r](int at, int size, std::uint32_t v) {
        for (int i = 0; i < size; ++i)
            r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(104, 4, 40);   // base correction
    put(108, 4, 0x0F); // injector enables
    put(112, 1, 1);    // rpm pin
    put(116, 4, 3);    // injector protection
    put(120, 4, 2);    // divider
    put(124, 4, 35);   // change-over temperature
    put(128, 4, 4);    // change-over speed item
    put(132, 4, 250);  // minimum pressure
    put(136, 4, 900);  // tank high
    put(140, 4, 100);  // tank low
    put(144, 4, 4);
    for (int i = 0; i < 12; ++i)
        put(148 + i, 1, 32);
    // Overrides go in after the defaults and before the sum, so the checksum fits the altered
    // record and the range check alone can refuse it.
    for (const auto &f : fields)
        put(f.first, f.second.first, f.second.second);
    std::uint32_t sum = 0;
    // The sum leaves out its own four bytes, 100..103; otherwise storing it would change it.
    for (int i = 0; i < 160; ++i) {
        if (i < 100 || i >= 104)
            sum += static_cast<std::uint8_t>(r.at(i));
    }
    put(100, 4, sum);
    return r;
}


// A frame the driven sequence wrote, with the driven time it left at.
struct Sent {
    qint64 ms;
    // The first byte is the command code, the rest its arguments.
    QByteArray payload;
};

// Runs a sequence on the rig by its own clock. `onWake` sees the time
// before each wake-up (to feed ECU packets or pull the plug). `sent` holds
// the 18 steps' frames; `readBack` what went out after them.
struct DrivenUpload {
    EcuRig rig;
    AnsweringEcu far;
    std::unique_ptr<UploadSequence> seq;
    QList<Sent> sent;
    QList<Sent> readBack;
    QList<int> progress;
    qint64 now = 0;
    qint64 endMs = -1;
    qint64 stepsEndMs = -1;
    std::function<void(DrivenUpload &)> onWake;

    void run(const EcuSettings &s, qint64 limitMs = 60000)
    {
        rig.bringUp(far.status);
        rig.port->takeWritten();
        seq = std::make_unique<UploadSequence>(rig.ecu, s); // on the rig's driven clock
        QObject::connect(seq.get(), &UploadSequence::progressChanged, [this](int n) { progress << n; });
        QObject::connect(seq.get(), &UploadSequence::stepsSent, [this] { stepsEndMs = now; });
        seq->start();
        collect();
        while (seq->isRunning() && now < limitMs) {
            const int wait = seq->nextDelayMs();
            if (wait < 0)
                break;
            now = rig.clock.nowMs() + wait;
            far.answer(rig.ecu);
            if (onWake)
                onWake(*this);
            rig.clock.advance(wait);
            collect();
        }
        endMs = now;
    }
    void collect()
    {
        for (const QByteArray &p : pcPayloads(rig.port->takeWritten())) {
            (stepsEndMs < 0 ? sent : readBack) << Sent{now, p};
            far.hear(p);
        }
    }
    static QList<int> codesOf(const QList<Sent> &frames)
    {
        QList<int> c;
        for (const Sent &s : frames)
            c << static_cast<std::uint8_t>(s.payload.at(0));
        return c;
    }
    QList<int> codes() const { return codesOf(sent); }
};

// Codes in sending order. 15 goes out twice with the same value, 13 once for each tank level, and
// 11 carries the whole map. Filling in the map points sends nothing, so 18 steps make 17 frames.
// Tests of a broken-off upload compare with the first part of this list.
const QList<int> kAllCodes{6, 15, 15, 18, 19, 17, 14, 7, 9, 8, 13, 13, 21, 23, 11, 12, 5};

} // namespace

class TestSettingsTransfer : public QObject {
    Q_OBJECT

private slots:
    // ---- record ----
    void startValuesMakeAValidRecord();
    void fieldsSitAtTheirOffsets();
    void handWrittenFileReadsAndWritesBack();
    void signatureMustMatchExactly_data();
    void signatureMustMatchExactly();
    void anyChangedByteBreaksTheChecksum();
    void reservedBytesWithAdjustedChecksumLoad();
    void shortFiles_data();
    void shortFiles();
    void bytesBeyond160AreIgnored();
    void defaultExtension_data();
    void defaultExtension();
    // ---- files ----
    void writeAndReadBack();
    void unreadableFileCannotBeOpened();
    void fieldRanges_data();
    void fieldRanges();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void readOnlyDirectoryKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();
    // ---- upload ----
    void uploadSendsEighteenStepsPaced();
    void uploadWaitsWhileBusy();
    void uploadStopsAfterTenSecondsBusy();
    void rejectedValueSendsNothingAndGoesOn_data();
    void rejectedValueSendsNothingAndGoesOn();
    void uploadFailsWhenThePortCloses();
    void uploadFailsWhenTheLinkIsLost();
    void uploadRunsOnRealTimers();
    void doneOnlyWhenTheEcuReportsTheFile_data();
    void doneOnlyWhenTheEcuReportsTheFile();
    void mapPacketsDuringThePointCopyLeaveTheFilesMap();
};

void TestSettingsTransfer::startValuesMakeAValidRecord()
{
    // A fresh image holds the start values, so no link or port is needed.
    Tecu ecu;
    const QByteArray r = Encode(SettingsFromImage(ecu));
    QCOMPARE(r.size(), 160);
    // Comparing with a file not made by the encoder catches a layout error that the encoder and
    // the validator might share.
    QCOMPARE(r, golden("start.ECU")); // written by hand from the format
    QCOMPARE(Validate(r), Validity::Valid);
    const EcuSettings s = Decode(r);
    QCOMPARE(s.BaseCorrection, 0u);
    QCOMPARE(s.RpmDivider, 1u);
    QCOMPARE(s.TankHigh, 1000u);
    QCOMPARE(s.TankLow, 10u);
    for (auto p : s.CorrectionMap)
        QCOMPARE(int(p), 32);
}

// A file written by hand from the format (tests/common/golden.h): read,
// every field is what its bytes say; written again, the same bytes.
void TestSettingsTransfer::handWrittenFileReadsAndWritesBack()
{
    const QByteArray file = golden("fitting.ECU");
    QCOMPARE(file.size(), 160);
    QCOMPARE(Validate(file), Validity::Valid);
    const EcuSettings fitted = goldenFittingSettings();
    // Reading and writing are each checked against the file itself. A plain round trip would hide
    // a wrong offset used in both directions.
    QCOMPARE(Decode(file), fitted);
    QCOMPARE(Encode(fitted), file);
}

void TestSettingsTransfer::fieldsSitAtTheirOffsets()
{
    const QByteArray r = Encode(sampleSettings());
    // The explicit length of 24 takes in the terminating zero of the literal, which belongs to the
    // signature.
    QCOMPARE(r.left(24), QByteArray("Ravik Ecu Settings File", 24)); // with the zero byte
    QCOMPARE(r.at(23), '\0');
    // The reserved area, offsets 24 to 99, must be written as zeros.
    QCOMPARE(r.mid(24, 76), QByteArray(76, '\0'));
    // Summed here by hand over all bytes but 100..103, so the stored value is not checked with the
    // encoder's own function.
    std::uint32_t sum = 0;
    for (int i = 0; i < 160; ++i)
        if (i < 100 || i >= 104)
            sum += static_cast<std::uint8_t>(r.at(i));
    QCOMPARE(le32(r, 100), sum);
    QCOMPARE(le32(r, 104), 57u);
    QCOMPARE(le32(r, 108), 0x0Fu);
    QCOMPARE(int(r.at(112)), 1);
    QCOMPARE(int(r.at(113)), 1);
    QCOMPARE(int(r.at(114)), 0);
    QCOMPARE(int(r.at(115)), 0);
    QCOMPARE(le32(r, 116), 12u);
    QCOMPARE(le32(r, 120), 2u);
    QCOMPARE(le32(r, 124), 40u);
    QCOMPARE(le32(r, 128), 5u);
    QCOMPARE(le32(r, 132), 300u);
    QCOMPARE(le32(r, 136), 880u);
    QCOMPARE(le32(r, 140), 120u);
    QCOMPARE(le32(r, 144), 4u);
    // The map is one byte per point: 1e is 30, 28 is 40 and 7f is 127.
    QCOMPARE(r.mid(148, 12), QByteArray::fromHex("1e1f202122232425262728" "7f"));
    QCOMPARE(Decode(r), sampleSettings());
}

void TestSettingsTransfer::signatureMustMatchExactly_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<char>("byte");
    QTest::newRow("lower-case r") << 0 << 'r';
    QTest::newRow("upper-case E of Ecu") << 7 << 'E';
    QTest::newRow("upper-case FILE") << 20 << 'I';
    QTest::newRow("no zero after the text") << 23 << ' ';
}

void TestSettingsTransfer::signatureMustMatchExactly()
{
    QFETCH(int, at);
    QFETCH(char, byte);
    QByteArray r = Encode(sampleSettings());
    r[at] = byte;
    setChecksum(r); // the signature alone decides
    QCOMPARE(Validate(r), Validity::WrongSignature);
    // Message 21 stands for a wrong signature; damaged or out-of-range records get 22.
    QCOMPARE(MessageIndex(Validate(r)), 21);
}

void TestSettingsTransfer::anyChangedByteBreaksTheChecksum()
{
    const QByteArray good = Encode(sampleSettings());
    // Starts at 24 because a change in the signature would be reported as WrongSignature instead.
    for (int at = 24; at < 160; ++at) {
        QByteArray r = good;
        // Flipping the lowest bit moves the sum by exactly one, or alters the stored checksum
        // itself, so the two can no longer agree. Some flips also push a field out of range: bit 0
        // of byte 105 turns base correction 57 into 313. BadChecksum is still expected, so the
        // checksum has to be judged before the ranges.
        r[at] = static_cast<char>(r.at(at) ^ 0x01);
        QVERIFY2(Validate(r) == Validity::BadChecksum, qPrintable(QString("byte %1").arg(at)));
    }
    QCOMPARE(MessageIndex(Validity::BadChecksum), 22);
}

void TestSettingsTransfer::reservedBytesWithAdjustedChecksumLoad()
{
    QByteArray r = Encode(sampleSettings());
    // Each reserved byte gets its own offset as value, 24 to 99, so none of them stays zero.
    // Decoding must give the same settings as before.
    for (int at = 24; at < 100; ++at)
        r[at] = static_cast<char>(at);
    setChecksum(r);
    QCOMPARE(Validate(r), Validity::Valid);
    QCOMPARE(Decode(r), sampleSettings());
}

void TestSettingsTransfer::shortFiles_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("signatureIntact");
    QTest::addColumn<int>("message");
    // The dividing line is 24 bytes: below it the signature is incomplete and the answer is 21,
    // from 24 to 159 the signature is there but the record is not, which gives 22.
    QTest::newRow("empty") << 0 << true << 21;
    QTest::newRow("half the signature") << 12 << true << 21;
    QTest::newRow("signature without its zero") << 23 << true << 21;
    QTest::newRow("signature only") << 24 << true << 22;
    QTest::newRow("up to the checksum") << 102 << true << 22;
    QTest::newRow("one byte short") << 159 << true << 22;
    // The signature is judged before the length, so a short file with a wrong one gets 21 and not
    // 22.
    QTest::newRow("short with a wrong signature") << 100 << false << 21;
}

void TestSettingsTransfer::shortFiles()
{
    QFETCH(int, length);
    QFETCH(bool, signatureIntact);
    QFETCH(int, message);
    QByteArray full = Encode(EcuSettings{});
    if (!signatureIntact)
        full[3] = 'X';
    // A copy of exactly `length` bytes, so a read past the end would be a
    // real out-of-bounds read under the sanitizers.
    const QByteArray r(full.constData(), length);
    QCOMPARE(MessageIndex(Validate(r)), message);
}

void TestSettingsTransfer::bytesBeyond160AreIgnored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.ECU");
    {
        // The inner block closes the file, and so flushes it, before it is read back.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Encode(sampleSettings()) + QByteArray(500, '\xAA'));
    }
    QByteArray r;
    QCOMPARE(ReadFile(path, &r), ReadResult::Ok);
    // ReadFile cuts the 660 bytes down to the record. The last check hands Validate all 660, which
    // must ignore the tail by itself.
    QCOMPARE(r.size(), 160);
    QCOMPARE(Validate(r), Validity::Valid);
    QCOMPARE(Validate(readAll(path)), Validity::Valid);
}

void TestSettingsTransfer::defaultExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("used");
    QTest::newRow("no extension") << "/tmp/golf" << "/tmp/golf.DEF";
    QTest::newRow("ECU") << "/tmp/golf.ECU" << "/tmp/golf.ECU";
    QTest::newRow("other extension") << "/tmp/golf.bak" << "/tmp/golf.bak";
    // Only a dot in the last part of the path counts as an extension; the one in cars.v2 must not
    // stop .DEF from being added.
    QTest::newRow("dot in a folder only") << "/tmp/cars.v2/golf" << "/tmp/cars.v2/golf.DEF";
}

void TestSettingsTransfer::defaultExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, used);
    QCOMPARE(WithDefaultExtension(chosen), used);
}

void TestSettingsTransfer::writeAndReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ECU");
    // WriteFile takes any bytes and does not check for a valid record, which lets the test put
    // something plainly different there first.
    QVERIFY(WriteFile(path, QByteArray("old content")));
    const QByteArray record = Encode(sampleSettings());
    QVERIFY(WriteFile(path, record)); // an existing file is replaced
    QCOMPARE(readAll(path), record);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ECU"}); // no temporary left
}

void TestSettingsTransfer::unreadableFileCannotBeOpened()
{
    QTemporaryDir dir;
    QByteArray r;
    QCOMPARE(ReadFile(dir.filePath("missing.ECU"), &r), ReadResult::CannotOpen);
    QCOMPARE(ReadFile(dir.path(), &r), ReadResult::CannotOpen); // a folder
}

void TestSettingsTransfer::fieldRanges_data()
{
    // Offset, size and value go to craftedRecord as they are. The value is a qint64 because
    // 0xFFFFFFFF does not fit an int.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("fault"); // empty: the file is valid

    // Refused: values the ECU never reports, which the upload would clamp,
    // wrap, send out of range or silently skip.
    QTest::newRow("map point 200") << 149 << 1 << qint64(200) << "CorrectionMap2 200 is outside 0..127";
    // Map points are counted from 1 in the message: offset 159 is 148 + 11, hence CorrectionMap12.
    QTest::newRow("map point 128") << 159 << 1 << qint64(128) << "CorrectionMap12 128 is outside 0..127";
    QTest::newRow("base correction 999") << 104 << 4 << qint64(999) << "BaseCorrection 999 is outside 0..127";
    QTest::newRow("base correction 128") << 104 << 4 << qint64(128) << "BaseCorrection 128 is outside 0..127";
    QTest::newRow("change-over speed item 99") << 128 << 4 << qint64(99) << "ChangeOverRpm 99 is outside 0..11";
    QTest::newRow("change-over speed item 12") << 128 << 4 << qint64(12) << "ChangeOverRpm 12 is outside 0..11";
    // The message is in decimal, so 0x12345 appears as 74565.
    QTest::newRow("enable mask 0x12345") << 108 << 4 << qint64(0x12345) << "InjectorEnableMask 74565 is outside 0..255";
    QTest::newRow("protection 256") << 116 << 4 << qint64(256) << "InjectorProtection 256 is outside 0..255";
    QTest::newRow("divider 0") << 120 << 4 << qint64(0) << "RpmDivider 0 is outside 1..8";
    QTest::newRow("divider 9") << 120 << 4 << qint64(9) << "RpmDivider 9 is outside 1..8";
    QTest::newRow("change-over temperature 300") << 124 << 4 << qint64(300) << "ChangeOverTemp 300 is outside 0..255";
    QTest::newRow("tank high 0") << 136 << 4 << qint64(0) << "TankHigh 0 is outside 1..1022";
    QTest::newRow("tank low 0") << 140 << 4 << qint64(0) << "TankLow 0 is outside 1..1022";
    QTest::newRow("tank high 1023") << 136 << 4 << qint64(1023) << "TankHigh 1023 is outside 1..1022";
    // The field must be read as unsigned; as a signed number it would be -1 and the message would
    // differ.
    QTest::newRow("min pressure 0xFFFFFFFF") << 132 << 4 << qint64(0xFFFFFFFF)
                                             << "MinGasPressure 4294967295 is outside 0..65535";
    QTest::newRow("min pressure 65536") << 132 << 4 << qint64(65536) << "MinGasPressure 65536 is outside 0..65535";
    QTest::newRow("rpm pin 2") << 112 << 1 << qint64(2) << "RpmPin 2 is outside 0..1";
    QTest::newRow("map sensor 255") << 113 << 1 << qint64(255) << "MapSensor 255 is outside 0..1";
    QTest::newRow("fast change 7") << 114 << 1 << qint64(7) << "FastChange 7 is outside 0..1";

    // Accepted: the edges of what the ECU reports, and the bytes nobody reads.
    QTest::newRow("untouched") << 104 << 4 << qint64(40) << "";
    QTest::newRow("map point 127") << 148 << 1 << qint64(127) << "";
    QTest::newRow("map point 0") << 148 << 1 << qint64(0) << "";
    QTest::newRow("base correction 127") << 104 << 4 << qint64(127) << "";
    QTest::newRow("enable mask 255") << 108 << 4 << qint64(255) << "";
    QTest::newRow("divider 8") << 120 << 4 << qint64(8) << "";
    QTest::newRow("divider 1") << 120 << 4 << qint64(1) << "";
    QTest::newRow("change-over speed item 11") << 128 << 4 << qint64(11) << "";
    QTest::newRow("change-over temperature 0") << 124 << 4 << qint64(0) << "";
    QTest::newRow("min pressure 65535") << 132 << 4 << qint64(65535) << "";
    QTest::newRow("tank high 1022") << 136 << 4 << qint64(1022) << "";
    QTest::newRow("tank low 1") << 140 << 4 << qint64(1) << "";
    QTest::newRow("reserved byte 115") << 115 << 1 << qint64(0xAA) << "";
    QTest::newRow("constant not 4") << 144 << 4 << qint64(0xFFFFFFFF) << "";
}

void TestSettingsTransfer::fieldRanges()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(qint64, value);
    QFETCH(QString, fault);
    const QByteArray r = craftedRecord({{offset, {size, std::uint32_t(value)}}});
    EcuSettings s;
    s.BaseCorrection = 12345; // a marker: Parse must overwrite it
    QString why;
    QList<RangeFault> faults;
    const Validity v = Parse(r, &s, &why, &faults);
    // Validate and Parse have to give the same verdict, for refused and for accepted records.
    QCOMPARE(Validate(r), v); // the one check, whichever way it is asked
    if (fault.isEmpty()) {
        QCOMPARE(v, Validity::Valid);
        QVERIFY(faults.isEmpty());
        QCOMPARE(Decode(r), s);
        return;
    }
    QCOMPARE(v, Validity::OutOfRange);
    // The same message as for a bad checksum; the detail text is what tells the user which field
    // is wrong.
    QCOMPARE(MessageIndex(v), 22);
    QCOMPARE(why, fault);
    // One altered field must give one fault, which also shows that the defaults of craftedRecord
    // are all in range.
    QCOMPARE(faults.size(), 1);
    QCOMPARE(qint64(faults.first().value), value);
    // The fields as read, for a listing that marks the faulty one.
    QCOMPARE(s, Decode(r));

    // Read from disk the same way, the message names the path.
    QTemporaryDir dir;
    const QString path = dir.filePath("crafted.ECU");
    QVERIFY(writeAll(path, r));
    const Loaded file = LoadFile(path);
    QCOMPARE(file.message, 22);
    // LoadFile puts the path and a colon before the text that Parse gives.
    QCOMPARE(file.detail, path + ": " + fault);
}

void TestSettingsTransfer::onlyRegularFilesAreRead_data()
{
    // Names how the path is made. An empty reason means that the file must be read successfully.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "no such file";
    QTest::newRow("directory") << "folder" << "it is a folder";
    QTest::newRow("FIFO without a writer") << "fifo" << "a FIFO";
    QTest::newRow("character device") << "device" << "a device";
    QTest::newRow("symbolic link loop") << "loop" << "a loop of symbolic links";
    QTest::newRow("path through a file") << "under a file" << "not a folder";
    QTest::newRow("no read permission") << "no-permission" << "permission denied";
    QTest::newRow("huge sparse file") << "huge" << "";
}

void TestSettingsTransfer::onlyRegularFilesAreRead()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs, devices and symbolic links are POSIX");
#else
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("settings.ECU");
    // Kinds known to the shared helper are made there; an empty path means that it failed, with
    // the cause in `why`. The other two branches make their files here.
    if (const auto odd = oddPathNamed(kind)) {
        QString why;
        path = makeOddPath(dir.path(), "settings.ECU", *odd, &why);
        QVERIFY2(!path.isEmpty(), qPrintable(why));
    } else if (kind == "no-permission") {
        // Root may read a file of mode 0, so the expected refusal would not come.
        if (runsAsRoot())
            QSKIP("permissions do not stop root");
        QVERIFY(writeAll(path, Encode(sampleSettings())));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    } else if (kind == "huge") {
        // Only the first 160 bytes are ever read, however big the file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(Encode(sampleSettings())) == kSize);
        // Extends the file to 1 GiB after the record is written, leaving the first 160 bytes as
        // they are.
        QVERIFY(f.resize(qint64(1) << 30));
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray r;
    QString why;
    const ReadResult result = ReadFile(path, &r, &why);
    // A FIFO without a writer would block an ordinary open() for ever.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    if (reason.isEmpty()) {
        QCOMPARE(result, ReadResult::Ok);
        QCOMPARE(r, Encode(sampleSettings()));
        return;
    }
    QCOMPARE(result, ReadResult::CannotOpen);
    QVERIFY2(why.contains(reason), qPrintable(why));
    const Loaded file = LoadFile(path);
    // Message 20 is the one for a file that cannot be opened, and the detail must begin with the
    // path.
    QCOMPARE(file.message, 20);
    QVERIFY2(file.detail.startsWith(path + ": ") && file.detail.contains(reason), qPrintable(file.detail));
#endif
}

void TestSettingsTransfer::readOnlyDirectoryKeepsTheOldFile()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permissions");
#else
    QTemporaryDir dir;
    const QString sub = dir.filePath("ro");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + "/old.ECU";
    const QByteArray old = Encode(EcuSettings{});
    // Written while the folder still allows it; this is the content that must survive the failed
    // write.
    QVERIFY(WriteFile(path, old));
    WriteBlocker readOnly;
    if (!readOnly.makeReadOnly(sub))
        QSKIP("cannot make a read-only folder here");
    QString error;
    const bool ok = WriteFile(path, Encode(sampleSettings()), &error);
    const bool okNew = WriteFile(sub + "/new.ECU", Encode(sampleSettings()));
    // Released before the checks, because a failed check returns from the test at once and the
    // temporary folder has to be removable.
    readOnly.release();
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QVERIFY(!okNew);
    QCOMPARE(readAll(path), old);
    // Shows that neither new.ECU nor a temporary file was left behind.
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"old.ECU"});
#endif
}

void TestSettingsTransfer::fullDiskKeepsTheOldFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a small tmpfs");
#else
    QTemporaryDir dir;
    const QString mnt = dir.filePath("small");
    QVERIFY(QDir().mkpath(mnt));
    WriteBlocker small;
    if (!small.mountTmpfs(mnt, 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString path = mnt + "/old.ECU";
    const QByteArray old = Encode(EcuSettings{});
    // The result is kept and checked after the mount is released, so that a failure cannot leave
    // the function with the disk still mounted.
    const bool wroteOld = WriteFile(path, old);
    {
        QFile filler(mnt + "/filler");
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            // Without flush() the data could sit in QFile's buffer and the full disk would go
            // unnoticed. The loop ends at the first short write or failed flush.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    QString error;
    const bool ok = WriteFile(path, Encode(sampleSettings()), &error);
    // Content and listing are fetched while the disk is mounted; after release() they would no
    // longer be found under this path.
    const QByteArray after = readAll(path);
    const QStringList files = QDir(mnt).entryList(QDir::Files);
    small.release();
    QVERIFY(wroteOld);
    QVERIFY(!ok);
    QCOMPARE(after, old);
    // The listing is sorted by name, and a half-written temporary file would appear as a third
    // entry.
    QCOMPARE(files, (QStringList{"filler", "old.ECU"}));
#endif
}

void TestSettingsTransfer::uploadSendsEighteenStepsPaced()
{
    DrivenUpload u;
    u.run(sampleSettings());
    QVERIFY(u.seq->succeeded());
    QCOMPARE(u.codes(), kAllCodes);

    // Steps 1..14 100 ms apart, the map points fill 1.3 s, then 16..18.
    const QList<qint64> expectedMs{0, 100, 200, 300, 400, 500, 600, 700, 800, 900,
                                   1000, 1100, 1200, 1300, 2700, 2800, 2900};
    QList<qint64> times;
    for (const Sent &s : u.sent)
        times << s.ms;
    QCOMPARE(times, expectedMs);
    QCOMPARE(u.stepsEndMs, 3000);

    // Values as the commands encode them.
    QCOMPARE(u.sent[1].payload, bytes({15, 127 - 57}));
    QCOMPARE(u.sent[2].payload, bytes({15, 127 - 57}));
    QCOMPARE(u.sent[3].payload, bytes({18, 0x0F}));
    QCOMPARE(u.sent[4].payload, bytes({19, 1}));
    QCOMPARE(u.sent[5].payload, bytes({17, 12}));
    QCOMPARE(u.sent[6].payload, bytes({14, 2}));
    QCOMPARE(u.sent[7].payload, bytes({7, 40}));
    QCOMPARE(u.sent[8].payload, bytes({9, 5}));
    QCOMPARE(u.sent[9].payload, bytes({8, 300 & 0xFF, 300 >> 8}));
    // Both tank commands carry the file's own pair, not the image's other
    // level (1000 / 10 at start), which the ECU may not have reported yet.
    QCOMPARE(u.sent[10].payload, bytes({13, 880 & 0xFF, 880 >> 8, 120, 0}));
    QCOMPARE(u.sent[11].payload, bytes({13, 880 & 0xFF, 880 >> 8, 120, 0}));
    QCOMPARE(u.sent[12].payload, bytes({21, 1}));
    QCOMPARE(u.sent[13].payload, bytes({23, 0}));
    QCOMPARE(u.sent[14].payload,
             bytes({11, 97, 96, 95, 94, 93, 92, 91, 90, 89, 88, 87, 0}));
    QCOMPARE(u.rig.ecu.CorrectionMap, sampleSettings().CorrectionMap);

    // 32 steps of progress, never starting over.
    QCOMPARE(u.progress.size(), 32);
    for (int i = 0; i < 32; ++i)
        QCOMPARE(u.progress[i], i + 1);

    // Then the map is asked for once more, and done waits for the answer.
    QCOMPARE(DrivenUpload::codesOf(u.readBack), (QList<int>{12}));
    QCOMPARE(u.readBack[0].ms, 3000);
    QCOMPARE(u.endMs, 3000 + UploadSequence::kVerifyPollMs);
}

void TestSettingsTransfer::uploadWaitsWhileBusy()
{
    DrivenUpload u;
    // The ECU reports busy right after the map and clears 450 ms later.
    qint64 busySince = -1;
    u.onWake = [&busySince](DrivenUpload &d) {
        // True at the first wake-up after the map command, at 2800 ms. The hook runs before
        // wake(), so the sequence already finds the ECU busy when it would send the next command.
        if (busySince < 0 && !d.sent.isEmpty() && d.sent.last().payload.at(0) == 11) {
            feed(d.rig.ecu, ecuFrame(bytes({4})));
            busySince = d.now;
        } else if (busySince >= 0 && d.now >= busySince + 450 && d.rig.ecu.EcuBusy) {
            // An ordinary status packet clears the busy flag.
            feed(d.rig.ecu, ecuFrame(statusPacket()));
        }
    };
    u.run(sampleSettings());
    QVERIFY(u.seq->succeeded());
    QCOMPARE(u.codes(), kAllCodes);
    // Step 17 waits until the busy poll sees the flag clear (10 ms polls).
    const qint64 requestMs = u.sent[15].ms;
    QVERIFY2(requestMs >= u.sent[14].ms + 100 + 400, qPrintable(QString::number(requestMs)));
    QVERIFY(requestMs <= u.sent[14].ms + 100 + 450 + 10);
    QCOMPARE(requestMs % 10, 0);
}

void TestSettingsTransfer::uploadStopsAfterTenSecondsBusy()
{
    DrivenUpload u;
    // Busy from the fourth command on, for good.
    u.onWake = [](DrivenUpload &d) {
        // Fed again at every wake-up from here on, so the flag cannot clear in between.
        if (d.sent.size() >= 4)
            feed(d.rig.ecu, ecuFrame(bytes({4})));
    };
    u.run(sampleSettings());
    QVERIFY(u.seq->isDone());
    QVERIFY(!u.seq->succeeded());
    QCOMPARE(u.seq->failure(), UploadSequence::Failure::BusyTimeout);
    QCOMPARE(u.codes(), kAllCodes.mid(0, 4)); // nothing after the busy command
    // 100 ms pacing, then 1000 polls of 10 ms seen busy, failing on the 1001st.
    QCOMPARE(u.endMs, u.sent[3].ms + 100 + 1000 * 10);
}

void TestSettingsTransfer::rejectedValueSendsNothingAndGoesOn_data()
{
    // An index into the switch of the test below, which puts the value into that field.
    QTest::addColumn<int>("field");
    QTest::addColumn<std::uint32_t>("value");
    QTest::addColumn<int>("missingCode");
    QTest::newRow("rpm divider 0") << 0 << 0u << 14;
    QTest::newRow("rpm divider 9") << 0 << 9u << 14;
    QTest::newRow("change-over temp 0") << 1 << 0u << 7;
    QTest::newRow("tank high 1023") << 2 << 1023u << 13;
    QTest::newRow("tank low 0") << 3 << 0u << 13;
}

void TestSettingsTransfer::rejectedValueSendsNothingAndGoesOn()
{
    QFETCH(int, field);
    QFETCH(std::uint32_t, value);
    QFETCH(int, missingCode);
    EcuSettings s = sampleSettings();
    switch (field) {
    case 0: s.RpmDivider = value; break;
    case 1: s.ChangeOverTemp = value; break;
    case 2: s.TankHigh = value; break;
    case 3: s.TankLow = value; break;
    }
    DrivenUpload u;
    u.run(s);
    QList<int> expected = kAllCodes;
    expected.removeAt(expected.indexOf(missingCode)); // one frame less, only that one
    QCOMPARE(u.codes(), expected);
    QCOMPARE(u.stepsEndMs, 3000); // the rejected step still waits its 100 ms
    QCOMPARE(u.progress.size(), 32);
    // The ECU kept its own value for that field: the upload is not done,
    // and says which field (the second attempt sends nothing either).
    QCOMPARE(u.seq->failure(), UploadSequence::Failure::NotVerified);
    QCOMPARE(u.seq->differences().size(), 1);
    const QString name = QStringList{"RpmDivider", "ChangeOverTemp", "TankHigh", "TankLow"}.at(field);
    QCOMPARE(u.seq->differences().at(0).field, name);
    QCOMPARE(u.seq->differences().at(0).file, value);
}

void TestSettingsTransfer::uploadFailsWhenThePortCloses()
{
    DrivenUpload u;
    u.onWake = [](DrivenUpload &d) {
        // The fifth frame leaves at 400 ms, so the port is closed just before the wake-up at 500
        // ms.
        if (d.sent.size() == 5)
            d.rig.port->opened = false; // cable pulled: the port has closed itself
    };
    u.run(sampleSettings());
    QCOMPARE(u.seq->failure(), UploadSequence::Failure::PortClosed);
    QCOMPARE(u.codes(), kAllCodes.mid(0, 5));
    QCOMPARE(u.endMs, 500); // at the next wake-up, not after a watchdog
}

void TestSettingsTransfer::uploadFailsWhenTheLinkIsLost()
{
    DrivenUpload u;
    u.onWake = [](DrivenUpload &d) {
        // Asking for the link as well makes this happen once; after the tick it is down and the
        // branch is not entered again.
        if (d.sent.size() == 8 && d.rig.ecu.IsLinkUp()) {
            d.rig.ecu.LinkWatchdog = 0; // the ECU has been silent too long
            d.rig.tick();
            // Taken out before collect() runs, or the frame would be counted among those of the
            // upload.
            d.rig.port->takeWritten(); // the link's own request, not the upload's
        }
    };
    u.run(sampleSettings());
    QCOMPARE(u.seq->failure(), UploadSequence::Failure::LinkLost);
    QCOMPARE(u.codes(), kAllCodes.mid(0, 8));
}

void TestSettingsTransfer::uploadRunsOnRealTimers()
{
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    AnsweringEcu far;
    UploadSequence seq(rig.ecu, sampleSettings(), Clock::system()); // not the rig's driven clock
    QSignalSpy done(&seq, &UploadSequence::finished);
    int frames = 0, framesBeforeReadBack = -1;
    QObject::connect(&seq, &UploadSequence::stepsSent, [&] { framesBeforeReadBack = frames; });
    QTimer line; // the far end hears and answers every few ms
    QObject::connect(&line, &QTimer::timeout, [&] {
        for (const QByteArray &p : pcPayloads(rig.port->takeWritten())) {
            ++frames;
            far.hear(p);
        }
        far.answer(rig.ecu);
    });
    line.start(5);
    QElapsedTimer clock;
    clock.start();
    seq.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(clock.elapsed() >= 3000); // never faster than the pacing
    QCOMPARE(framesBeforeReadBack, 17);
}

void TestSettingsTransfer::doneOnlyWhenTheEcuReportsTheFile_data()
{
    // Frames the far end does not hear: by their place in the upload
    // (0 = the release) or, for good, by their code.
    QTest::addColumn<QList<int>>("lostFrames");
    QTest::addColumn<int>("neverHears");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("resent");
    QTest::addColumn<QList<int>>("readBack");
    QTest::addColumn<QStringList>("stillDiffering");
    const int ok = int(UploadSequence::Failure::None);
    QTest::newRow("all heard") << QList<int>{} << -1 << ok << QStringList{} << QList<int>{12} << QStringList{};
    // A line quiet during the tank commands: both sent again, then verified.
    QTest::newRow("tank commands lost") << QList<int>{10, 11} << -1 << ok << QStringList{"TankHigh", "TankLow"}
                                        << QList<int>{12, 13, 13, 12} << QStringList{};
    QTest::newRow("map lost") << QList<int>{14} << -1 << ok << QStringList{"CorrectionMap"} << QList<int>{12, 11, 12}
                              << QStringList{};
    QTest::newRow("divider and change-over speed lost")
        << QList<int>{6, 8} << -1 << ok << QStringList{"RpmDivider", "ChangeOverRpm"} << QList<int>{12, 14, 9, 12}
        << QStringList{};
    // An ECU that never takes the base correction: one more try, then the
    // failure names the field.
    QTest::newRow("base correction refused") << QList<int>{} << 15 << int(UploadSequence::Failure::NotVerified)
                                             << QStringList{"BaseCorrection"} << QList<int>{12, 15, 12}
                                             << QStringList{"BaseCorrection"};
    // Deaf from the map on: no report comes; asked again each second.
    QTest::newRow("deaf from the map on")
        << QList<int>{14, 15, 16, 17, 18, 19, 20, 21, 22} << -1 << int(UploadSequence::Failure::NoReport)
        << QStringList{} << QList<int>{12, 12, 5, 12, 5} << QStringList{};
}

void TestSettingsTransfer::doneOnlyWhenTheEcuReportsTheFile()
{
    QFETCH(QList<int>, lostFrames);
    QFETCH(int, neverHears);
    QFETCH(int, failure);
    QFETCH(QStringList, resent);
    QFETCH(QList<int>, readBack);
    QFETCH(QStringList, stillDiffering);

    DrivenUpload u;
    u.far.status.baseCorrection = 40; // the far end holds other settings at first
    u.far.lostFrames = lostFrames;
    u.far.refuse = neverHears;
    u.run(sampleSettings());

    QCOMPARE(int(u.seq->failure()), failure);
    QCOMPARE(u.codes(), kAllCodes);
    QCOMPARE(u.stepsEndMs, 3000);
    QCOMPARE(u.seq->resentFields(), resent);
    QCOMPARE(DrivenUpload::codesOf(u.readBack), readBack);
    QStringList differing;
    for (const auto &d : u.seq->differences())
        differing << d.field;
    QCOMPARE(differing, stillDiffering);
    if (failure == int(UploadSequence::Failure::NoReport))
        QCOMPARE(u.endMs, u.stepsEndMs + UploadSequence::kVerifyTimeoutMs);
    if (failure == int(UploadSequence::Failure::None)) {
        // What the far end holds is the file, field by field.
        QCOMPARE(u.far.status.baseCorrection, 57);
        QCOMPARE(u.far.status.tankHigh, 880);
        QCOMPARE(u.far.status.tankLow, 120);
        QCOMPARE(u.far.status.divider, 2);
        QCOMPARE(u.far.status.changeOverTemp, 40);
        QCOMPARE(u.far.map, (std::array<int, 12>{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 127}));
    }
}

void TestSettingsTransfer::mapPacketsDuringThePointCopyLeaveTheFilesMap()
{
    // The ECU reports its old map every wake-up while the points are
    // copied into the image (an ECU reporting every 0.5 s does this).
    DrivenUpload u;
    const std::array<int, 12> old{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
    u.far.map = old;
    u.onWake = [&old](DrivenUpload &d) {
        if (d.seq->currentStep() == 15)
            feed(d.rig.ecu, ecuFrame(mapPacket(old)));
    };
    u.run(sampleSettings());
    QVERIFY(u.seq->succeeded());
    QCOMPARE(u.sent[14].payload, bytes({11, 97, 96, 95, 94, 93, 92, 91, 90, 89, 88, 87, 0}));
    QCOMPARE(u.far.map, (std::array<int, 12>{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 127}));
    // Twelve points still take twelve steps 100 ms apart before the map goes out.
    QCOMPARE(u.sent[14].ms - u.sent[13].ms, 1400);
}

// Starts a QCoreApplication, which gives the timers an event loop without needing a display. The
// moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsTransfer)
#include "test_settings_transfer.moc"
