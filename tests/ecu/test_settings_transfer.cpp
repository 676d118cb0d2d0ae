// The settings record (encoder, validator, file writing) and the upload
// sequence, on a fake port with the sequence's clock driven by hand.

#include "tests/common/golden.h"
#include "tests/common/mounts.h"
#include "tests/common/pcframes.h"
#include "tests/common/testfiles.h"
#include "ecutestkit.h"

#include "ecu/settingsrecord.h"
#include "ecu/uploadsequence.h"

#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace SettingsRecord;

namespace {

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
    s.MinGasPressure = 300;
    s.TankHigh = 880;
    s.TankLow = 120;
    s.CorrectionMap = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 127};
    return s;
}

std::uint32_t le32(const QByteArray &r, int at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<std::uint8_t>(r.at(at + i))) << (8 * i);
    return v;
}

void setChecksum(QByteArray &r)
{
    const std::uint32_t sum = Checksum(r);
    for (int i = 0; i < 4; ++i)
        r[kChecksumOffset + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

// A frame the driven sequence wrote, with the driven time it left at.
struct Sent {
    qint64 ms;
    QByteArray payload;
};

// Runs a sequence on the rig by its own clock. `onWake` sees the time
// before each wake-up (to feed ECU packets or pull the plug).
struct DrivenUpload {
    EcuRig rig;
    std::unique_ptr<UploadSequence> seq;
    QList<Sent> sent;
    QList<int> progress;
    qint64 now = 0;
    qint64 endMs = -1;
    std::function<void(DrivenUpload &)> onWake;

    void run(const EcuSettings &s, qint64 limitMs = 60000)
    {
        rig.bringUp();
        rig.port->takeWritten();
        seq = std::make_unique<UploadSequence>(rig.ecu, s);
        seq->setManualTiming(true);
        QObject::connect(seq.get(), &UploadSequence::progressChanged, [this](int n) { progress << n; });
        seq->start();
        collect();
        while (seq->isRunning() && now < limitMs) {
            now += seq->nextDelayMs();
            if (onWake)
                onWake(*this);
            seq->wake();
            collect();
        }
        endMs = now;
    }
    void collect()
    {
        for (const QByteArray &p : pcPayloads(rig.port->takeWritten()))
            sent << Sent{now, p};
    }
    QList<int> codes() const
    {
        QList<int> c;
        for (const Sent &s : sent)
            c << static_cast<std::uint8_t>(s.payload.at(0));
        return c;
    }
};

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
};

void TestSettingsTransfer::startValuesMakeAValidRecord()
{
    Tecu ecu;
    const QByteArray r = Encode(EcuSettings::FromImage(ecu));
    QCOMPARE(r.size(), 160);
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
    EcuSettings fitted;
    fitted.BaseCorrection = 66;
    fitted.InjectorEnableMask = 0x07;
    fitted.RpmPin = 1;
    fitted.MapSensor = 1;
    fitted.FastChange = 1;
    fitted.InjectorProtection = 5;
    fitted.RpmDivider = 3;
    fitted.ChangeOverTemp = 31;
    fitted.ChangeOverRpm = 4;
    fitted.MinGasPressure = 200;
    fitted.TankHigh = 800;
    fitted.TankLow = 150;
    fitted.CorrectionMap = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
    QCOMPARE(Decode(file), fitted);
    QCOMPARE(Encode(fitted), file);
}

void TestSettingsTransfer::fieldsSitAtTheirOffsets()
{
    const QByteArray r = Encode(sampleSettings());
    QCOMPARE(r.left(24), QByteArray("Ravik Ecu Settings File", 24)); // with the zero byte
    QCOMPARE(r.at(23), '\0');
    QCOMPARE(r.mid(24, 76), QByteArray(76, '\0'));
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
    QCOMPARE(MessageIndex(Validate(r)), 21);
}

void TestSettingsTransfer::anyChangedByteBreaksTheChecksum()
{
    const QByteArray good = Encode(sampleSettings());
    for (int at = 24; at < 160; ++at) {
        QByteArray r = good;
        r[at] = static_cast<char>(r.at(at) ^ 0x01);
        QVERIFY2(Validate(r) == Validity::BadChecksum, qPrintable(QString("byte %1").arg(at)));
    }
    QCOMPARE(MessageIndex(Validity::BadChecksum), 22);
}

void TestSettingsTransfer::reservedBytesWithAdjustedChecksumLoad()
{
    QByteArray r = Encode(sampleSettings());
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
    QTest::newRow("empty") << 0 << true << 21;
    QTest::newRow("half the signature") << 12 << true << 21;
    QTest::newRow("signature without its zero") << 23 << true << 21;
    QTest::newRow("signature only") << 24 << true << 22;
    QTest::newRow("up to the checksum") << 102 << true << 22;
    QTest::newRow("one byte short") << 159 << true << 22;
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
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Encode(sampleSettings()) + QByteArray(500, '\xAA'));
    }
    QByteArray r;
    QCOMPARE(ReadFile(path, &r), ReadResult::Ok);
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
    QVERIFY(WriteFile(path, old));
    WriteBlocker readOnly;
    if (!readOnly.makeReadOnly(sub))
        QSKIP("cannot make a read-only folder here");
    QString error;
    const bool ok = WriteFile(path, Encode(sampleSettings()), &error);
    const bool okNew = WriteFile(sub + "/new.ECU", Encode(sampleSettings()));
    readOnly.release();
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QVERIFY(!okNew);
    QCOMPARE(readAll(path), old);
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
    const bool wroteOld = WriteFile(path, old);
    {
        QFile filler(mnt + "/filler");
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    QString error;
    const bool ok = WriteFile(path, Encode(sampleSettings()), &error);
    const QByteArray after = readAll(path);
    const QStringList files = QDir(mnt).entryList(QDir::Files);
    small.release();
    QVERIFY(wroteOld);
    QVERIFY(!ok);
    QCOMPARE(after, old);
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
    QCOMPARE(u.endMs, 3000);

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
    // Tank levels travel with the image's other level (1000 / 10 at start).
    QCOMPARE(u.sent[10].payload, bytes({13, 880 & 0xFF, 880 >> 8, 10, 0}));
    QCOMPARE(u.sent[11].payload, bytes({13, 1000 & 0xFF, 1000 >> 8, 120, 0}));
    QCOMPARE(u.sent[12].payload, bytes({21, 1}));
    QCOMPARE(u.sent[13].payload, bytes({23, 0}));
    QCOMPARE(u.sent[14].payload,
             bytes({11, 97, 96, 95, 94, 93, 92, 91, 90, 89, 88, 87, 0}));
    QCOMPARE(u.rig.ecu.CorrectionMap, sampleSettings().CorrectionMap);

    // 32 steps of progress, never starting over.
    QCOMPARE(u.progress.size(), 32);
    for (int i = 0; i < 32; ++i)
        QCOMPARE(u.progress[i], i + 1);
}

void TestSettingsTransfer::uploadWaitsWhileBusy()
{
    DrivenUpload u;
    // The ECU reports busy right after the map and clears 450 ms later.
    qint64 busySince = -1;
    u.onWake = [&busySince](DrivenUpload &d) {
        if (busySince < 0 && !d.sent.isEmpty() && d.sent.last().payload.at(0) == 11) {
            feed(d.rig.ecu, ecuFrame(bytes({4})));
            busySince = d.now;
        } else if (busySince >= 0 && d.now >= busySince + 450 && d.rig.ecu.EcuBusy) {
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
    QVERIFY(u.seq->succeeded());
    QList<int> expected = kAllCodes;
    expected.removeAt(expected.indexOf(missingCode)); // one frame less, only that one
    QCOMPARE(u.codes(), expected);
    QCOMPARE(u.endMs, 3000); // the rejected step still waits its 100 ms
    QCOMPARE(u.progress.size(), 32);
}

void TestSettingsTransfer::uploadFailsWhenThePortCloses()
{
    DrivenUpload u;
    u.onWake = [](DrivenUpload &d) {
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
        if (d.sent.size() == 8 && d.rig.ecu.IsLinkUp()) {
            d.rig.ecu.LinkWatchdog = 0; // the ECU has been silent too long
            d.rig.tick();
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
    UploadSequence seq(rig.ecu, sampleSettings());
    QSignalSpy done(&seq, &UploadSequence::finished);
    QElapsedTimer clock;
    clock.start();
    seq.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(clock.elapsed() >= 3000); // never faster than the pacing
    QCOMPARE(pcPayloads(rig.port->takeWritten()).size(), 17);
}

QTEST_GUILESS_MAIN(TestSettingsTransfer)
#include "test_settings_transfer.moc"
