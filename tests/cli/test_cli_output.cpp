// The monitor's line output: buffered per event-loop pass, yet every line
// whole and in order, out at once on link state changes and on exit. In
// process against a file, and from outside through the real program's
// stdout pipe against ecusim on a pseudo-terminal.

#include "cli/linebuffer.h"
#include "tests/common/ecusimprocess.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// A real event loop: it waits for events, as the monitor's does.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray linesText(int from, int count)
{
    QByteArray text;
    for (int i = from; i < from + count; ++i)
        text += "OnRpm " + QByteArray::number(i) + '\n';
    return text;
}

} // namespace

class TestCliOutput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onePassIsOneWriteInOrder();
    void flushWritesAtOnceAndDestructionFlushes();
    void aFullBufferGoesOutBeforeThePassEnds();

    void monitorStartupLinesAllOutOnQuickExit();
    void monitorLinkLossShowsWhileRunning();

private:
    QString readBack() const;
    QString startSim();

    QTemporaryFile m_file;
    std::unique_ptr<std::FILE, FileCloser> m_out;
    EcuSimProcess m_sim;
};

void TestCliOutput::init()
{
    QVERIFY(m_file.open());
    m_file.resize(0);
    m_out.reset(std::fopen(QFile::encodeName(m_file.fileName()).constData(), "wb"));
    QVERIFY(m_out);
}

void TestCliOutput::cleanup()
{
    m_out.reset();
    m_file.close();
    m_sim.stop();
}

QString TestCliOutput::readBack() const
{
    QFile f(m_file.fileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

void TestCliOutput::onePassIsOneWriteInOrder()
{
    LineBuffer lines(m_out.get());
    for (int i = 0; i < 2000; ++i)
        lines.append(QStringLiteral("OnRpm %1").arg(i));
    // Nothing reaches the file while the pass still runs.
    QCOMPARE(readBack(), QString());
    QCOMPARE(lines.writeCount(), 0);

    // The loop goes idle: the whole pass in one write, every line in order.
    runLoop(50);
    QCOMPARE(readBack(), QString::fromLatin1(linesText(0, 2000)));
    QCOMPARE(lines.writeCount(), 1);

    // Lines from timers of later passes append after it, each pass at once.
    QTimer::singleShot(0, this, [&] { lines.append(QStringLiteral("OnLinkLost")); });
    QTimer::singleShot(20, this, [&] {
        lines.append(QStringLiteral("OnLinkUp 1.9"));
        lines.append(QStringLiteral("OnRpm 850"));
    });
    runLoop(100);
    QCOMPARE(readBack(), QString::fromLatin1(linesText(0, 2000) + "OnLinkLost\nOnLinkUp 1.9\nOnRpm 850\n"));
    QCOMPARE(lines.writeCount(), 3);
}

void TestCliOutput::flushWritesAtOnceAndDestructionFlushes()
{
    {
        LineBuffer lines(m_out.get());
        lines.append(QStringLiteral("OnRpm 800"));
        lines.append(QStringLiteral("OnLinkUp 1.9"));
        lines.flush(); // as on a link state change: no event loop needed
        QCOMPARE(readBack(), QStringLiteral("OnRpm 800\nOnLinkUp 1.9\n"));
        lines.flush(); // nothing pending: no empty write
        QCOMPARE(lines.writeCount(), 1);
        lines.append(QStringLiteral("OnTemperature -1250"));
        lines.append(QStringLiteral("Ünïcode ° line"));
    }
    QCOMPARE(readBack(), QStringLiteral("OnRpm 800\nOnLinkUp 1.9\nOnTemperature -1250\nÜnïcode ° line\n"));
}

void TestCliOutput::aFullBufferGoesOutBeforeThePassEnds()
{
    LineBuffer lines(m_out.get());
    int n = 0;
    while (lines.writeCount() == 0)
        lines.append(QStringLiteral("OnRpm %1").arg(n++));
    // Cut at a line's end, the rest still pending.
    const QString written = readBack();
    QVERIFY(written.endsWith(QLatin1Char('\n')));
    QVERIFY(written.size() >= LineBuffer::kMaxPendingBytes);
    QCOMPARE(lines.pendingBytes(), 0);
    lines.append(QStringLiteral("last"));
    lines.flush();
    QCOMPARE(readBack(), QString::fromLatin1(linesText(0, n) + "last\n"));
}

QString TestCliOutput::startSim()
{
#if defined(ECUSIM_PATH)
    return m_sim.startSim({QStringLiteral("--seed"), QStringLiteral("3")});
#else
    return {};
#endif
}

// Every line as the monitor prints it: an event name and numbers.
static void verifyWholeLines(const QByteArray &out)
{
    QVERIFY2(out.endsWith('\n'), out.right(80).constData());
    static const QRegularExpression line(QStringLiteral("^On[A-Za-z0-9]+( -?[0-9]+(\\.[0-9]+)?)*$"));
    const QList<QByteArray> lines = out.left(out.size() - 1).split('\n');
    for (const QByteArray &l : lines)
        QVERIFY2(line.match(QString::fromUtf8(l)).hasMatch(), l.constData());
}

void TestCliOutput::monitorStartupLinesAllOutOnQuickExit()
{
#if defined(ECUSIM_PATH) && defined(CLI_PATH) && defined(Q_OS_UNIX)
    const QString path = startSim();
    QVERIFY(path.startsWith(QLatin1String("/dev/")));
    // Gone a moment after start: the start-up announcement is all there is,
    // and all of it must have left the process before it ended.
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                         QStringLiteral("--duration"), QStringLiteral("0.001")});
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray out = cli.readAllStandardOutput();
    verifyWholeLines(out);
    const QList<QByteArray> lines = out.split('\n');
    // The constructed image, announced once: the map first-to-last point, the
    // temperature last of the settings that come with it.
    QCOMPARE(lines.count("OnCorrectionMapChanged 32 32 32 32 32 32 32 32 32 32 32 32"), 1);
    QVERIFY2(lines.size() >= 20, out.constData());
    for (const char *name : {"OnRpm ", "OnInjectionTime ", "OnGasPressure ", "OnTemperature ", "OnFuelMode ",
                             "OnMapSensorSetting ", "OnChangeOverRpmSetting "}) {
        const auto hits = std::count_if(lines.cbegin(), lines.cend(),
                                        [name](const QByteArray &l) { return l.startsWith(name); });
        QVERIFY2(hits == 1, name);
    }
#else
    QSKIP("needs ecusim, pellamor-cli and pseudo-terminals");
#endif
}

void TestCliOutput::monitorLinkLossShowsWhileRunning()
{
#if defined(ECUSIM_PATH) && defined(CLI_PATH) && defined(Q_OS_UNIX)
    const QString path = startSim();
    QVERIFY(path.startsWith(QLatin1String("/dev/")));
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("OnLinkUp 1.9\n"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count("OnRpm ") > 20, 10000);

    // The ECU falls silent: the loss reaches the reader while the monitor runs.
    const qsizetype before = out.size();
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).indexOf("OnLinkLost\n", before) >= 0, 10000);
    QCOMPARE(cli.state(), QProcess::Running);
    // And speaks again: the link comes back, then the settings are announced.
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).indexOf("OnLinkUp 1.9\n", before) >= 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).indexOf("OnCorrectionMapChanged", out.lastIndexOf("OnLinkUp")) >= 0, 5000);

    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(5000));
    out += cli.readAllStandardOutput();
    QCOMPARE(cli.exitCode(), 0);
    verifyWholeLines(out);

    // In order: loss, up, loss, up, and live values only while the link is up.
    const QList<QByteArray> lines = out.split('\n');
    QList<QByteArray> links;
    for (const QByteArray &l : lines)
        if (l.startsWith("OnLinkUp") || l == "OnLinkLost")
            links << l;
    QCOMPARE(links, (QList<QByteArray>{"OnLinkLost", "OnLinkUp 1.9", "OnLinkLost", "OnLinkUp 1.9"}));
    const auto lost = lines.lastIndexOf("OnLinkLost");
    const auto up = lines.lastIndexOf("OnLinkUp 1.9");
    for (auto i = lost + 1; i < up; ++i)
        QVERIFY2(!lines[i].startsWith("OnRpm"), lines[i].constData());
#else
    QSKIP("needs ecusim, pellamor-cli and pseudo-terminals");
#endif
}

QTEST_GUILESS_MAIN(TestCliOutput)
#include "test_cli_output.moc"
