// Start-up, port selection, the port menu, demo mode and shutdown of the
// main window, driven through a recording fake port (no hardware).

#include "tests/common/pcframes.h"
#include "tests/common/testfiles.h"
#include "tests/common/fakeport.h"

#include "ecu/clock.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"
#include "widgets/mapchart.h"

#include <QAction>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The release command (code 6) as it travels on the wire.

#ifdef Q_OS_WIN
const QString kCom12Device = QStringLiteral("COM12");
#else
const QString kCom12Device = QStringLiteral("ttyS11"); // COM12 is /dev/ttyS11 here
#endif

// Matches the port name kept in the item's data, not the caption. The result is null when the menu
// has no such port, so a test that triggers it directly must have put the port in m_present before
// building the window.
QAction *portItem(TForm1 &w, const QString &portName)
{
    const auto items = w.comport->actions();
    for (QAction *item : items) {
        if (item->data().toString() == portName)
            return item;
    }
    return nullptr;
}

// Gives every checked item in menu order instead of the first one, so comparing with a one-element
// list also catches a second item left checked.
QStringList checkedPortItems(TForm1 &w)
{
    QStringList names;
    const auto items = w.comport->actions();
    for (QAction *item : items) {
        if (item->isChecked())
            names << item->data().toString();
    }
    return names;
}

} // namespace

// Each test sets up the fake surroundings, builds a TForm1 and compares what the window shows with
// what the fake port recorded. m_present, m_log->openable and m_chooserAnswer have to be filled
// before makeWindow(), because the start-up port is chosen and opened before the constructor
// returns. The window is local to each test and is destroyed before cleanup() removes the
// directory with its INI file.
class TestUiStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portNumberRule_data();
    void portNumberRule();
    void startupPort_data();
    void startupPort();
    void startupChecksThePresentPortItem();
    void windowAtStart();
    void portSwitch_data();
    void portSwitch();
    void switchFromDemoToDevice();
    void shortcuts_data();
    void shortcuts();
    void demoLinkComesUp_data();
    void demoLinkComesUp();
    void shutdownReleasesTheEcu();
    void shutdownWithClosedPortSendsNothing();
    void shutdownWaitsForThePortToReportClosed_data();
    void shutdownWaitsForThePortToReportClosed();
    void closingClosesWhicheverWay_data();
    void closingClosesWhicheverWay();
    void settingsFileThatCannotBeWritten_data();
    void settingsFileThatCannotBeWritten();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &portOverride = QString());
    TForm1::Options windowOptions(const QString &portOverride = QString());

    // Holds the INI file of the current row; resetting it deletes the directory and its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    // Shared with the ports the window creates, so what was sent can still be read after the
    // window has dropped its port.
    std::shared_ptr<FakePortLog> m_log;
    // Handed out by the port lister, which reads it at the time of the call.
    QStringList m_present;
    // An empty answer stands for a cancelled choice.
    QString m_chooserAnswer;
    int m_chooserCalls = 0;
};

// Runs before every test function and again before every data row, so no port, file or chooser
// count carries over from one row to the next.
void TestUiStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    m_log = std::make_shared<FakePortLog>();
    m_present.clear();
    m_chooserAnswer.clear();
    m_chooserCalls = 0;
}

void TestUiStartup::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiStartup::makeWindow(const QString &portOverride)
{
    return std::make_unique<TForm1>(windowOptions(portOverride));
}

// The port factory holds its own reference to the current log, while the lister and the chooser
// reach back into this object. A window made from these options must therefore not outlive the
// test object. The chooser answers at once and counts its calls, so no dialog waits for a user.
TForm1::Options TestUiStartup::windowOptions(const QString &portOverride)
{
    TForm1::Options o;
    o.iniPath = m_ini;
    o.portOverride = portOverride;
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    o.portLister = [this] { return m_present; };
    o.portChooser = [this] {
        ++m_chooserCalls;
        return m_chooserAnswer;
    };
    return o;
}

// The text must start with upper-case "COM"; the ASCII digits that follow are read up to the first
// other character, so "COM7x9" gives 7. Everything else gives 0, which means no port number.
void TestUiStartup::portNumberRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("COM3") << "COM3" << 3;
    QTest::newRow("COM12") << "COM12" << 12;
    QTest::newRow("digits then letters") << "COM7x9" << 7;
    QTest::newRow("bare COM") << "COM" << 0;
    QTest::newRow("COMx") << "COMx" << 0;
    QTest::newRow("lower case") << "com3" << 0;
    QTest::newRow("leading blank") << " COM3" << 0;
    QTest::newRow("not COM") << "USB1" << 0;
    // U+0663 is the Arabic-Indic digit three. A Unicode-aware digit test would accept it, so this
    // row holds the rule to 0 to 9.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("COM\u0663") << 0;
    // The number does not fit a 32-bit int, and the expected result is 0, not a wrapped or cut-off
    // value.
    QTest::newRow("too large for a port") << "COM99999999999" << 0;
}

void TestUiStartup::portNumberRule()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(TForm1::PortNumberFromText(text), number);
}

// "COM ---" in panel 0 means that no port is open. The COM number is kept apart from that: a
// failed COM1 still reports 1, while a port known only by its device name reports 0.
void TestUiStartup::startupPort_data()
{
    QTest::addColumn<QByteArray>("ini");           // empty: no INI file
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("openable");
    QTest::addColumn<QString>("chooserAnswer");
    QTest::addColumn<QString>("panel0");
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<int>("chooserCalls");

    QTest::newRow("no INI opens COM1")
        << QByteArray() << QStringList() << QStringList{"COM1"} << "" << "COM1" << 1 << 0;
    QTest::newRow("no INI, COM1 absent")
        << QByteArray() << QStringList() << QStringList() << "" << "COM ---" << 1 << 0;
    QTest::newRow("COM12") << QByteArray("[Main]\nComport=COM12\n") << QStringList() << QStringList{"COM12"}
                           << "" << "COM12" << 12 << 0;
    QTest::newRow("blanks around the value")
        << QByteArray("[Main]\nComport=   COM4   \n") << QStringList() << QStringList{"COM4"} << "" << "COM4"
        << 4 << 0;
    // COM1 could be opened here, so the closed result shows that cancelling the choice does not
    // fall back to the default port.
    QTest::newRow("USB1 asks, cancelled") << QByteArray("[Main]\nComport=USB1\n") << QStringList()
                                          << QStringList{"COM1"} << "" << "COM ---" << 0 << 1;
    QTest::newRow("bare COM asks, cancelled") << QByteArray("[Main]\nComport=COM\n") << QStringList()
                                              << QStringList{"COM1"} << "" << "COM ---" << 0 << 1;
    QTest::newRow("lower-case com asks") << QByteArray("[Main]\nComport=com3\n") << QStringList()
                                         << QStringList{"COM3"} << "" << "COM ---" << 0 << 1;
    QTest::newRow("USB1 asks, ttyUSB0 chosen")
        << QByteArray("[Main]\nComport=USB1\n") << QStringList{"ttyUSB0"} << QStringList{"ttyUSB0"}
        << "ttyUSB0" << "ttyUSB0" << 0 << 1;
    // The name has no COM number, but it is among the present ports, so it is opened without
    // asking. In the next row the open fails, and even then the chooser stays out of it.
    QTest::newRow("device name opens that device")
        << QByteArray("[Main]\nComport=ttyUSB3\n") << QStringList{"ttyUSB3"} << QStringList{"ttyUSB3"} << ""
        << "ttyUSB3" << 0 << 0;
    QTest::newRow("present device that cannot be opened")
        << QByteArray("[Main]\nComport=ttyUSB3\n") << QStringList{"ttyUSB3"} << QStringList() << ""
        << "COM ---" << 0 << 0;
}

void TestUiStartup::startupPort()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, present);
    QFETCH(QStringList, openable);
    QFETCH(QString, chooserAnswer);
    QFETCH(QString, panel0);
    QFETCH(int, comNumber);
    QFETCH(int, chooserCalls);

    if (!ini.isEmpty())
        writeFile(m_ini, ini);
    m_present = present;
    m_log->openable = openable;
    m_chooserAnswer = chooserAnswer;

    auto w = makeWindow();
    QCOMPARE(w->sbPanel(0), panel0);
    QCOMPARE(int(w->Ecu->GetComNumber()), comNumber);
    QCOMPARE(m_chooserCalls, chooserCalls);
    // The expected state is derived from the panel text, which ties the two together: any name in
    // the panel requires an open port.
    QCOMPARE(w->Ecu->IsPortOpen(), panel0 != QLatin1String("COM ---"));
    // Start-up reads the settings and never writes them.
    QCOMPARE(readAll(m_ini), ini);
    // Comparing contents alone could not tell a missing file from an empty one; this catches a
    // start-up that creates the INI file.
    QCOMPARE(QFile::exists(m_ini), !ini.isEmpty());
}

void TestUiStartup::startupChecksThePresentPortItem()
{
    writeFile(m_ini, "[Main]\nComport=COM12\n");
    // The INI file and the fake port say COM12, while the port list uses the system's name, ttyS11
    // outside Windows. The window has to see both as the same port to check the right item.
    m_present = {QStringLiteral("ttyUSB0"), kCom12Device};
    m_log->openable = {QStringLiteral("COM12")};
    auto w = makeWindow();
    QCOMPARE(checkedPortItems(*w), QStringList{kCom12Device});
    // Only present ports are listed, plus the simulated ECU; the design-time items are gone.
    // After them, below a separator, comes "Play back a recording…".
    QStringList listed;
    for (QAction *item : w->comport->actions()) {
        if (!item->isSeparator() && item != w->playbackItem)
            listed << item->data().toString();
    }
    QCOMPARE(listed, (QStringList{QStringLiteral("ttyUSB0"), kCom12Device, QStringLiteral("DEMO")}));
    QCOMPARE(w->comport->actions().constLast(), w->playbackItem);
}

void TestUiStartup::windowAtStart()
{
    m_log->openable = {QStringLiteral("COM1")};
    auto w = makeWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Pellamor ECU SETUP 1.09 "));

    w->show();
    w->resize(400, 300);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The window system may apply the resize later, hence the retry. The request for 400 x 300 has
    // to end at no less than 800 x 600.
    QTRY_VERIFY(w->width() >= 800 && w->height() >= 600);

    // The three timers stay off until a handler starts them.
    const QList<QPair<ClockTimer *, int>> timers = {{w->leveltimer, 300}, {w->Timer1, 500}, {w->tt, 1000}};
    for (const auto &[timer, interval] : timers) {
        QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
        QCOMPARE(timer->interval(), interval);
    }

    // The engine map's twelve points: X 0..11, "-" at odd points, the rpm at even ones.
    QCOMPARE(w->ch->pointCount(), 12);
    for (int i = 0; i < 12; ++i) {
        const int point = i + 1;
        // Points count from 1: i = 0 is point 1 and shows "-", i = 1 is point 2 and shows 1000,
        // and i = 11 is point 12 and shows 6000.
        QCOMPARE(w->ch->pointLabel(i), point % 2 ? QStringLiteral("-") : QString::number(point * 500));
    }
    QVERIFY(w->Ecu->EventsEnabled);
}

void TestUiStartup::portSwitch_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("panel0");

    QTest::newRow("to a device that opens") << "ttyUSB0" << true << "ttyUSB0";
    // ttyUSB1 is listed as present but is not openable, so the menu offers it and the open fails.
    QTest::newRow("to a device that fails") << "ttyUSB1" << false << "COM1";
    QTest::newRow("to the demo ECU") << "DEMO" << true << "DEMO";
}

// Starts on COM1 and picks another port from the menu. By then the old port has been given up
// whatever becomes of the new one, so a failed switch leaves no port open and no item checked,
// though panel 0 still reads COM1. Only a successful switch is written to the INI file.
void TestUiStartup::portSwitch()
{
    QFETCH(QString, target);
    QFETCH(bool, succeeds);
    QFETCH(QString, panel0);

    m_present = {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")};
    m_log->openable = {QStringLiteral("COM1"), QStringLiteral("ttyUSB0")};
    auto w = makeWindow();
    QCOMPARE(w->sbPanel(0), QStringLiteral("COM1"));
    QVERIFY(!QFile::exists(m_ini));
    // Marks the end of the start-up traffic, so that only frames sent after this point are
    // counted.
    const qsizetype before = m_log->bytes.size();

    QAction *item = portItem(*w, target);
    QVERIFY(item);
    item->trigger();

    // The old port is released and closed first.
    QCOMPARE(m_log->frameTimes(kReleaseFrame, before).size(), 1);
    QVERIFY(m_log->closedMs >= 0);
    QCOMPARE(w->Ecu->EventsEnabled, std::uint8_t(0));
    QCOMPARE(w->sbPanel(0), panel0);
    QCOMPARE(item->isChecked(), succeeds);
    QCOMPARE(checkedPortItems(*w), succeeds ? QStringList{target} : QStringList());
    if (succeeds) {
        QSettings ini(m_ini, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Main/Comport")).toString(), target);
    } else {
        QVERIFY(!QFile::exists(m_ini));
        QVERIFY(!w->Ecu->IsPortOpen());
    }
}

// The log must hold exactly one open call, for ttyUSB0. That shows both that the demo start
// touched no device and that the switch went back to the device port factory.
void TestUiStartup::switchFromDemoToDevice()
{
    m_present = {QStringLiteral("ttyUSB0")};
    m_log->openable = {QStringLiteral("ttyUSB0")};
    auto w = makeWindow(QStringLiteral("DEMO"));
    QCOMPARE(w->sbPanel(0), QStringLiteral("DEMO"));
    portItem(*w, QStringLiteral("ttyUSB0"))->trigger();
    // The device is opened on a device port again, not on the simulator.
    QCOMPARE(m_log->openCalls, QStringList{QStringLiteral("ttyUSB0")});
    QCOMPARE(w->sbPanel(0), QStringLiteral("ttyUSB0"));
    QCOMPARE(checkedPortItems(*w), QStringList{QStringLiteral("ttyUSB0")});
    QSettings ini(m_ini, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Main/Comport")).toString(), QStringLiteral("ttyUSB0"));
}

void TestUiStartup::shortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::newRow("F1 fuel") << "asivic" << int(Qt::Key_F1);
    QTest::newRow("F5 save to ECU") << "aecuyekaydet" << int(Qt::Key_F5);
    QTest::newRow("F7 down") << "asagi" << int(Qt::Key_F7);
    QTest::newRow("F8 up") << "yukari" << int(Qt::Key_F8);
}

void TestUiStartup::shortcuts()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    m_log->openable = {QStringLiteral("COM1")};
    auto w = makeWindow();
    w->show();
    w->activateWindow();
    // Keyboard shortcuts are delivered only in the active window, so a key sent earlier could be
    // lost.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->OnLinkUp(); // F1 and F5 act only once the ECU has spoken
    auto *target = w->findChild<QAction *>(action);
    QVERIFY(target);
    QSignalSpy triggered(target, &QAction::triggered);
    // From whichever page is shown.
    w->tab1->setCurrentIndex(5);
    // The key goes to the page, not to the window, so the shortcut has to work from a child
    // widget. A count of one also rules out an action that fires twice.
    QTest::keyClick(w->tab1->currentWidget(), Qt::Key(key));
    QCOMPARE(triggered.size(), 1);
}

// The first row keeps COM1 in the INI file to show that the override wins over it. The second has
// no override and gets the demo ECU from the file alone.
void TestUiStartup::demoLinkComesUp_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("portOverride");
    QTest::newRow("--demo") << QByteArray("[Main]\nComport=COM1\n") << "DEMO";
    QTest::newRow("Comport=DEMO") << QByteArray("[Main]\nComport=DEMO\n") << "";
}

void TestUiStartup::demoLinkComesUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, portOverride);
    writeFile(m_ini, ini);
    auto w = makeWindow(portOverride);
    QCOMPARE(w->sbPanel(0), QStringLiteral("DEMO"));
    QCOMPARE(checkedPortItems(*w), QStringList{QStringLiteral("DEMO")});
    QVERIFY(m_log->openCalls.isEmpty()); // no device was touched
    // The simulated ECU answers the link supervision like a real one.
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 15000);
    QCOMPARE(readAll(m_ini), ini);
}

// Follows one close request to its end on the real clock. close() is refused at first while the
// window stays visible, two release frames go out with a gap between them, the port closes, and
// the window then hides without a second request. As the time is real, the gap is checked against
// a range.
void TestUiStartup::shutdownReleasesTheEcu()
{
    m_log->openable = {QStringLiteral("COM1")};
    auto w = makeWindow();
    QVERIFY(w->Ecu->IsPortOpen());
    w->show();
    const qsizetype before = m_log->bytes.size();

    QVERIFY(!w->close()); // refused until the release frames are out
    QVERIFY(w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 3000);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Ecu);

    const QVector<qint64> times = m_log->frameTimes(kReleaseFrame, before);
    QCOMPARE(times.size(), 2);
    const qint64 gap = times.at(1) - times.at(0);
    QVERIFY2(gap >= kReleaseGapMinMs && gap <= kReleaseGapMaxMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    // The second frame is the last thing sent before the port closes.
    QVERIFY(m_log->bytes.endsWith(kReleaseFrame));
    QVERIFY(m_log->closedMs >= times.at(1));
}

// With no open port there is no ECU to release, so the log has to stay empty through start-up and
// shutdown alike.
void TestUiStartup::shutdownWithClosedPortSendsNothing()
{
    m_log->openable = {};
    auto w = makeWindow();
    QCOMPARE(w->sbPanel(0), QStringLiteral("COM ---"));
    w->show();
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 3000);
    QVERIFY(m_log->bytes.isEmpty());
}

namespace {

// A device whose close is reported only `lateMs` after it was asked for
// (-1: never), on the window's clock.
class LateClosingPort : public FakePort {
public:
    LateClosingPort(std::shared_ptr<FakePortLog> log, Clock &clock, int lateMs)
        : FakePort(std::move(log)), m_clock(clock), m_lateMs(lateMs)
    {
    }
    // A close still waiting on the clock would run on a destroyed port. The clock is held by
    // reference and must outlive the port, which is why the test declares it before the window.
    ~LateClosingPort() override { m_clock.cancel(m_closing); }

    // Notes when the close was asked for, then closes at once for 0, later for a positive delay
    // and not at all for a negative one. While a delayed close is pending further calls are
    // ignored, so they can neither schedule a second one nor move askedMs.
    void close() override
    {
        if (!opened || m_closing)
            return;
        askedMs = m_clock.nowMs();
        if (m_lateMs == 0)
            FakePort::close();
        else if (m_lateMs > 0)
            m_closing = m_clock.schedule(m_lateMs, [this] { FakePort::close(); });
    }

    // Stays -1 until close() is called on the open port.
    qint64 askedMs = -1;

private:
    Clock &m_clock;
    int m_lateMs;
    // Zero means that no delayed close has been scheduled.
    Clock::Id m_closing = 0;
};

} // namespace

void TestUiStartup::shutdownWaitsForThePortToReportClosed_data()
{
    QTest::addColumn<int>("lateMs");  // the port reports closed this long after the close
    QTest::addColumn<int>("doneMs");  // the window is shut down by then, not before
    QTest::newRow("closed at once") << 0 << 0;
    QTest::newRow("closed 300 ms late") << 300 << 300;
    // The window stops waiting after a second and goes all the same.
    QTest::newRow("never reports closed") << -1 << 1000;
}

// Runs on a driven clock that moves only through advance(), so the moment of shutdown can be
// checked to one poll without real waiting.
void TestUiStartup::shutdownWaitsForThePortToReportClosed()
{
    QFETCH(int, lateMs);
    QFETCH(int, doneMs);
    constexpr int kPollMs = 10; // the window looks this often
    m_log->openable = {QStringLiteral("COM1")};
    DrivenClock clock;
    LateClosingPort *port = nullptr;
    TForm1::Options o = windowOptions();
    o.devicePortFactory = [&] {
        auto p = std::make_unique<LateClosingPort>(m_log, clock, lateMs);
        // The window owns the port; this pointer is only for looking and is read before the window
        // is allowed to finish shutting down.
        port = p.get();
        return p;
    };
    auto w = std::make_unique<TForm1>(o, clock);
    QVERIFY(w->Ecu->IsPortOpen());
    w->show();
    const qsizetype before = m_log->bytes.size();

    QVERIFY(!w->close());
    clock.advance(EcuSession::kReleaseGapMs); // the second release and the close
    QCOMPARE(m_log->frameTimes(kReleaseFrame, before).size(), 2);
    QVERIFY(port);
    // The clock stood at zero until the release gap was advanced, so the port was asked to close
    // at the moment of the second release.
    QCOMPARE(port->askedMs, qint64(EcuSession::kReleaseGapMs));
    if (doneMs > 0) {
        // Stops one poll short of the expected end. For a port 300 ms late that is 290, with the
        // window still there, and the next 10 ms finish it; for one that never reports, the steps
        // are 990 and 1000.
        clock.advance(doneMs - kPollMs);
        QVERIFY2(!w->isShutDown(), "gone before the port reported closed");
        QVERIFY(w->isVisible());
    }
    // In the row that closes at once this is the only step after the close, giving the window one
    // poll in which to notice it.
    clock.advance(kPollMs);
    QVERIFY(w->isShutDown());
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Ecu);
    // Nothing after the second release, however long the port took.
    QVERIFY2(m_log->bytes.endsWith(kReleaseFrame),
             m_log->bytes.mid(m_log->bytes.lastIndexOf(kReleaseFrame)).toHex(' ').constData());
}

// Two port states and three ways of closing give six rows, each named after its pair.
void TestUiStartup::closingClosesWhicheverWay_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("how");
    for (bool open : {false, true}) {
        const char *state = open ? "port open" : "no port (COM ---)";
        for (const char *how : {"close() from code", "window manager", "Program > Close"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(state), QLatin1String(how))))
                << open << QString::fromLatin1(how);
    }
}

void TestUiStartup::closingClosesWhicheverWay()
{
    QFETCH(bool, portOpen);
    QFETCH(QString, how);
    m_log->openable = portOpen ? QStringList{QStringLiteral("COM1")} : QStringList();
    auto w = makeWindow();
    QCOMPARE(w->sbPanel(0), portOpen ? QStringLiteral("COM1") : QStringLiteral("COM ---"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    if (how == QLatin1String("close() from code")) {
        w->close();
    } else if (how == QLatin1String("window manager")) {
        // The native window handle exists only once the window has been created on screen, so it
        // is checked before use.
        QVERIFY(w->windowHandle());
        w->windowHandle()->close(); // the way the close button's request arrives
    } else {
        w->Programdank1->trigger();
    }
    // One request is enough: with nothing to send at once, else once the
    // release frames are out.
    if (!portOpen)
        QVERIFY(!w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
    QVERIFY(w->isShutDown());
    QVERIFY(!w->Ecu);
    // Counts from the start of the log, so a release frame sent during start-up would fail here
    // too.
    QCOMPARE(m_log->frameTimes(kReleaseFrame).size(), portOpen ? 2 : 0);

    // Nothing may reach the destroyed Ecu afterwards: not F1, not the
    // menu, not a second close.
    QTest::keyClick(w.get(), Qt::Key_F1);
    // The window object still exists and its actions can still be triggered, but Ecu is null by
    // now. Each handler reached from here has to cope with that.
    w->asivic->trigger();
    for (QAction *item : w->comport->actions())
        item->trigger();
    // Unlike the first request with an open port, this one is accepted at once, since nothing is
    // left to send.
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Ecu);
}

void TestUiStartup::settingsFileThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("where"); // how the INI path is made unwritable
    QTest::newRow("writable (control)") << "file";
    QTest::newRow("a folder in the way") << "folder";
    QTest::newRow("parent is a file") << "under a file";
#ifdef Q_OS_LINUX
    QTest::newRow("under /proc") << "proc";
#endif
}

// The two writes, a language change and a port switch, are tried on each kind of path. A failed
// write must neither undo the change nor stop the program; it only puts a note in panel 3. The
// control row shows that the note stays away when writing works.
void TestUiStartup::settingsFileThatCannotBeWritten()
{
    QFETCH(QString, where);
    if (where == QLatin1String("folder")) {
        // Makes a directory with the INI file's own name, so no file can be opened there. Like the
        // other two obstacles it does not rely on permission bits, which root would bypass.
        QVERIFY(QDir().mkpath(m_ini));
    } else if (where == QLatin1String("under a file")) {
        writeFile(m_dir->filePath(QStringLiteral("plain")), "x");
        // A plain file stands where the parent folder should be, so that folder cannot be created
        // either.
        m_ini = m_dir->filePath(QStringLiteral("plain/PellamorSetup.ini"));
    } else if (where == QLatin1String("proc")) {
        m_ini = QStringLiteral("/proc/pellamor-test/PellamorSetup.ini");
    }
    const bool writable = where == QLatin1String("file");
    m_present = {QStringLiteral("ttyUSB0")};
    m_log->openable = {QStringLiteral("COM1"), QStringLiteral("ttyUSB0")};
    auto w = makeWindow();
    QCOMPARE(w->sbPanel(0), QStringLiteral("COM1"));
    const QString note = w->LangMsg(19); // "Error..File unable to write"
    QVERIFY(!note.trimmed().isEmpty());
    // Panel 3 also tells what the link is doing; the note comes first.
    QVERIFY(!w->sbPanel(3).contains(note));

    // A language change: shown at once, kept for this run; the fitter is
    // told when it cannot be kept for the next.
    w->Deutsch1->trigger();
    QVERIFY(w->Deutsch1->isChecked());
    // Message texts follow the current language, so the note has to be fetched again after the
    // switch to German.
    const QString germanNote = w->LangMsg(19);
    if (writable) {
        QVERIFY(!w->sbPanel(3).contains(germanNote));
        QSettings ini(m_ini, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Main/Language")).toString(), QStringLiteral("DE"));
    } else {
        QVERIFY2(w->sbPanel(3).startsWith(germanNote), qPrintable(w->sbPanel(3)));
        QVERIFY(w->sbPanel(3).contains(QFileInfo(m_ini).fileName()));
    }

    // A port switch: the port is used all the same, the note stays.
    portItem(*w, QStringLiteral("ttyUSB0"))->trigger();
    QCOMPARE(w->sbPanel(0), QStringLiteral("ttyUSB0"));
    QVERIFY(w->Ecu->IsPortOpen());
    // The negation makes the two sides agree: a writable file needs a panel without the note, any
    // other row needs the note still there after the second write.
    QCOMPARE(!w->sbPanel(3).contains(germanNote), writable);

    // And the program keeps running and closes normally.
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 3000);
}

// This test needs nothing set before the application starts, so the standard main is enough.
QTEST_MAIN(TestUiStartup)
#include "test_ui_startup.moc"
