// pellamor-cli's settings commands against ecusim over pseudo-terminals:
// the files they write, the settings they leave in the ECU, their exit codes.

#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/testfiles.h"
#include "ecu/settingsrecord.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool runOk(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool isRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

class TestTransferEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveThenUploadCopiesTheSettings();
    void storeAndRecall();
    void invalidFileIsRefusedBeforeThePortIsOpened_data();
    void invalidFileIsRefusedBeforeThePortIsOpened();
    void saveIntoAReadOnlyFolderKeepsTheOldFile();
    void saveOnAFullDiskKeepsTheOldFile();
    void pulledCableEndsTheUploadAtOnce();
    void silentEcuEndsTheUploadWithAnError();
    void noLinkWithinTheTimeout();

private:
    EcuSimProcess m_sim1, m_sim2;
    QTemporaryDir m_dir;
};

void TestTransferEndToEnd::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
}

void TestTransferEndToEnd::cleanup()
{
    m_sim1.stop();
    m_sim2.stop();
}

void TestTransferEndToEnd::saveThenUploadCopiesTheSettings()
{
    const QString first = m_sim1.startSim({"--other-fitting"});
    const QString second = m_sim2.startSim();
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    const QString a = m_dir.filePath("first.ECU");
    const QString before = m_dir.filePath("second-before"); // saved as .DEF
    CliResult r = runCli({"save", "--port", first, a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = runCli({"save", "--port", second, before});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(before + ".DEF"));
    QCOMPARE(SettingsRecord::Validate(readAll(a)), SettingsRecord::Validity::Valid);
    QVERIFY(readAll(a) != readAll(before + ".DEF")); // two different fittings

    r = runCli({"upload", "--port", second, a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out.count(QStringLiteral("progress ")), 32);
    QVERIFY(r.out.contains(QStringLiteral("progress 32/32")));
    QVERIFY(r.out.contains(QStringLiteral("upload done in ")));
    qInfo().noquote() << r.out.split('\n').filter("upload done").value(0);

    const QString after = m_dir.filePath("second-after.ECU");
    r = runCli({"save", "--port", second, after});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(readAll(after), readAll(a));

    r = runCli({"show", after});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("BaseCorrection 71\n")));
    QVERIFY(r.out.contains(QStringLiteral("CorrectionMap 40 38 36 34 33 32 31 30 29 28 27 26\n")));
    r = runCli({"show", "--json", after});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("TankHigh").toInt(), 777);
    QCOMPARE(o.value("CorrectionMap").toArray().size(), 12);
}

void TestTransferEndToEnd::storeAndRecall()
{
    const QString source = m_sim1.startSim({"--other-fitting"});
    const QString ecu = m_sim2.startSim();
    QVERIFY(!source.isEmpty() && !ecu.isEmpty());
    const QString other = m_dir.filePath("other.ECU");
    const QString original = m_dir.filePath("original.ECU");
    QCOMPARE(runCli({"save", "--port", source, other}).exitCode, 0);
    QCOMPARE(runCli({"save", "--port", ecu, original}).exitCode, 0);

    // Recall after an upload brings back what was stored before it.
    QCOMPARE(runCli({"upload", "--port", ecu, other}).exitCode, 0);
    CliResult r = runCli({"recall", "--port", ecu});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString recalled = m_dir.filePath("recalled.ECU");
    QCOMPARE(runCli({"save", "--port", ecu, recalled}).exitCode, 0);
    QCOMPARE(readAll(recalled), readAll(original));

    // Stored after an upload, the new settings survive a recall.
    QCOMPARE(runCli({"upload", "--port", ecu, other}).exitCode, 0);
    r = runCli({"store", "--port", ecu});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(runCli({"recall", "--port", ecu}).exitCode, 0);
    QCOMPARE(runCli({"save", "--port", ecu, recalled}).exitCode, 0);
    QCOMPARE(readAll(recalled), readAll(other));
}

void TestTransferEndToEnd::invalidFileIsRefusedBeforeThePortIsOpened_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << 0 << "Error..Unable to read the File";
    QTest::newRow("wrong signature") << 1 << "File corrupted OR A Wrong file Loaded!";
    QTest::newRow("bad checksum") << 2 << "File corrupted OR Settings of File unable to Load!";
    QTest::newRow("short") << 3 << "File corrupted OR Settings of File unable to Load!";
}

void TestTransferEndToEnd::invalidFileIsRefusedBeforeThePortIsOpened()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("bad%1.ECU").arg(kind));
    QByteArray r = SettingsRecord::Encode(EcuSettings{});
    if (kind == 1)
        r[0] = 'r';
    else if (kind == 2)
        r[150] = static_cast<char>(r.at(150) + 1);
    else if (kind == 3)
        r.truncate(120);
    if (kind != 0)
        QVERIFY(writeAll(path, r));
    // An absent port: only a check made before opening it can give exit 5.
    for (const QString &command : {QStringLiteral("upload"), QStringLiteral("show")}) {
        const CliResult res = runCli({command, "--port", "/dev/pellamor-no-such-port", path});
        QCOMPARE(res.exitCode, 5);
        QVERIFY2(res.err.contains(message), qPrintable(res.err));
    }
}

void TestTransferEndToEnd::saveIntoAReadOnlyFolderKeepsTheOldFile()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString sub = m_dir.filePath("ro");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + "/kept.ECU";
    QVERIFY(writeAll(path, "an older file"));
    bool mounted = false;
    if (isRoot()) {
        if (!runOk("mount", {"--bind", sub, sub}) || !runOk("mount", {"-o", "remount,bind,ro", sub, sub})) {
            runOk("umount", {sub});
            QSKIP("cannot make a read-only mount here");
        }
        mounted = true;
    } else {
        QVERIFY(::chmod(QFile::encodeName(sub).constData(), 0555) == 0);
    }
    const CliResult r = runCli({"save", "--port", port, path});
    const CliResult rNew = runCli({"save", "--port", port, sub + "/new"});
    if (mounted)
        runOk("umount", {sub});
    else
        ::chmod(QFile::encodeName(sub).constData(), 0755);
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("Error..File unable to write"), qPrintable(r.err));
    QCOMPARE(rNew.exitCode, 7);
    QCOMPARE(readAll(path), QByteArray("an older file"));
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"kept.ECU"});
}

void TestTransferEndToEnd::saveOnAFullDiskKeepsTheOldFile()
{
    if (!isRoot())
        QSKIP("mounting a small tmpfs needs root");
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString mnt = m_dir.filePath("small");
    QVERIFY(QDir().mkpath(mnt));
    if (!runOk("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt}))
        QSKIP("cannot mount a tmpfs here");
    const QString path = mnt + "/kept.ECU";
    const bool wrote = writeAll(path, "an older file");
    {
        QFile filler(mnt + "/filler");
        if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
    }
    const CliResult r = runCli({"save", "--port", port, path});
    const QByteArray after = readAll(path);
    const QStringList files = QDir(mnt).entryList(QDir::Files);
    runOk("umount", {mnt});
    QVERIFY(wrote);
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("Error..File unable to write"), qPrintable(r.err));
    QCOMPARE(after, QByteArray("an older file"));
    QCOMPARE(files, (QStringList{"filler", "kept.ECU"}));
}

void TestTransferEndToEnd::pulledCableEndsTheUploadAtOnce()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString file = m_dir.filePath("pull.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(EcuSettings{})));
    QProcess up;
    up.start(QStringLiteral(CLI_PATH), {"upload", "--port", port, file});
    QVERIFY(up.waitForStarted(5000));
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(up.readAllStandardOutput())).contains("progress 5/"),
                             20000);
    QElapsedTimer sincePull;
    sincePull.start();
    m_sim1.kill(); // the device vanishes mid-way
    QVERIFY(up.waitForFinished(20000));
    const qint64 ms = sincePull.elapsed();
    QCOMPARE(up.exitCode(), 6);
    const QString err = QString::fromLocal8Bit(up.readAllStandardError());
    QVERIFY2(err.contains("ECU Communication Error"), qPrintable(err));
    out += QString::fromLocal8Bit(up.readAllStandardOutput());
    QVERIFY(!out.contains("upload done"));
    // Well before the link watchdog (2.5 s) would have noticed.
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
}

void TestTransferEndToEnd::silentEcuEndsTheUploadWithAnError()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString file = m_dir.filePath("silent.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(EcuSettings{})));
    QProcess up;
    up.start(QStringLiteral(CLI_PATH), {"upload", "--port", port, file});
    QVERIFY(up.waitForStarted(5000));
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(up.readAllStandardOutput())).contains("progress 3/"),
                             20000);
#ifdef Q_OS_UNIX
    ::kill(static_cast<pid_t>(m_sim1.processId()), SIGUSR1); // the ECU falls silent
#endif
    QVERIFY(up.waitForFinished(30000));
    QCOMPARE(up.exitCode(), 6);
    const QString err = QString::fromLocal8Bit(up.readAllStandardError());
    QVERIFY2(err.contains("ECU Communication Error"), qPrintable(err));
}

void TestTransferEndToEnd::noLinkWithinTheTimeout()
{
    const QString port = m_sim1.startSim({"--fault", "silence"});
    QVERIFY(!port.isEmpty());
    const QString path = m_dir.filePath("never.ECU");
    const CliResult r = runCli({"save", "--port", port, "--timeout", "1.5", path});
    QCOMPARE(r.exitCode, 3);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(runCli({"store", "--port", "/dev/pellamor-no-such-port"}).exitCode, 3);
}

QTEST_GUILESS_MAIN(TestTransferEndToEnd)
#include "test_transfer_e2e.moc"
