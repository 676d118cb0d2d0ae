// What a fitter sees of ports and of the link: the port menu follows the
// devices present, the status bar says which set-up step the ECU has
// reached or why the port did not open, values kept from before a link
// loss look stale, right-to-left texts keep units and arrows in order, the
// engine-speed bar shows its red zone.

#include "tests/common/testwindow.h"
#include "ui/window/Unit1.h"
#include "ui/controls/accessibility.h"
#include "ui/text/extratexts.h"
#include "ui/controls/panel.h"
#include "ui/text/linkstatus.h"
#include "ui/platform/portlist.h"
#include "ui/controls/readoutlabel.h"
#include "ui/text/rtlmarks.h"
#include "ui/controls/stalelook.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/serialbyteport.h"
#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/slider.h"
#include "widgets/statuslight.h"
#include "widgets/scope.h"

#include "tests/common/fakeport.h"
#include "tests/common/ecusimprocess.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

// Reads the menu as it was last built and emits no aboutToShow, so a caller that wants a fresh
// listing must emit that first. Names come back in menu order, which means the comparisons below
// check the order of the entries too.
QStringList portItemNames(TForm1 &w)
{
    QStringList names;
    for (QAction *item : w.comport->actions()) {
        if (item->data().isValid()) // ports only, not the playback item
            names << item->data().toString();
    }
    return names;
}

// Looks up an expected text in the same table the window uses, so the tests compare which message
// is shown and don't break when its wording changes. Texts with a port name still hold %1, which
// the caller fills with arg().
QString extra(const char *id, const char *code = "EN")
{
    return ExtraTexts::text(id, QString::fromLatin1(code));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test function and each data row. A slot ending in _data only fills the table for the
// slot of the same name. Most window tests go through makeWindow(), where m_present plays the
// system's device list and m_log holds what the fake port may open and what it was sent. Tests
// change these two while a window lives to act out plugging and unplugging. The serial port and
// simulator tests build their options through windowOptions() instead.
class TestUiFitter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portMenuFollowsTheDevicesPresent();
    void portListListsInAWorkerAndCatchesUp();
    void portCaption_data();
    void portCaption();

    void linkStatusText_data();
    void linkStatusText();
    void openErrorClassified_data();
    void openErrorClassified();
    void openErrorsOfRealDevices();
    void statusBarNamesAMissingPort();
    void everyExtraTextInEveryLanguage();

    void nothingLooksLiveBeforeTheEcuSpoke();
    void staleOnLossRestoredOnLinkUp();

    void rightToLeftTextsCarryMarks();
    void engineSpeedBarHasARedZone();
    void pressureBaseLineOnlyOnceKnown();
    void everyControlTellsItsNameAndValue();

#ifdef Q_OS_UNIX
    void setUpStepsAndStaleLookAgainstEcusim_data();
    void setUpStepsAndStaleLookAgainstEcusim();
#endif

private:
    // The default name is one that init() puts both in the device list and in the openable set, so
    // a plain makeWindow() starts with its port open. Pass a name that is in neither to get a
    // window without a port.
    std::unique_ptr<TForm1> makeWindow(const QString &portOverride = QStringLiteral("fake0"));
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the FakePort objects the factory makes, so a test can extend openable or read
    // bytes while the window still owns its port.
    std::shared_ptr<FakePortLog> m_log;
    // The devices that the window's port lister reports. It is read at each listing, so a change
    // shows up when the window next asks.
    QStringList m_present;
};

// A new directory and log for every row, so no settings file, open port or sent byte carries over
// from the test before.
void TestUiFitter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = std::make_shared<FakePortLog>();
    m_log->openable = {QStringLiteral("fake0")};
    m_present = {QStringLiteral("fake0")};
}

// Windows are locals of the test functions, and a failing QVERIFY returns from the function.
// Either way they are destroyed before the directory with their ini file goes.
void TestUiFitter::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiFitter::makeWindow(const QString &portOverride)
{
    TForm1::Options o;
    o.iniPath = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    o.portOverride = portOverride;
    // The log is captured by value, so each factory holds its own share of it. The lister captures
    // this instead and reads m_present when called, which is what lets a test change the devices
    // after the window is built.
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    o.portLister = [this] { return m_present; };
    // An empty answer stands for a cancelled chooser. It also keeps a dialog from opening and
    // blocking an unattended run.
    o.portChooser = [] { return QString(); };
    return std::make_unique<TForm1>(o);
}

// ---- Ports ----------------------------------------------------------------------

void TestUiFitter::portMenuFollowsTheDevicesPresent()
{
    auto w = makeWindow();
    QCOMPARE(portItemNames(*w), (QStringList{"fake0", "DEMO"}));
    QVERIFY(w->comport->actions().first()->isChecked());

    // An adapter plugged in after start: there the next time the menu opens.
    m_present << QStringLiteral("ttyUSB4");
    // Changing the device list alone must leave the menu as it is. The signal emitted next stands
    // in for a user opening the menu, which is the moment the entries are rebuilt.
    QCOMPARE(portItemNames(*w), (QStringList{"fake0", "DEMO"}));
    emit w->comport->aboutToShow();
    QCOMPARE(portItemNames(*w), (QStringList{"fake0", "ttyUSB4", "DEMO"}));
    // The open port keeps its check mark through the rebuild.
    QVERIFY(w->comport->actions().first()->isChecked());
    // The new device sits between the open port and DEMO. Being listed must not make it look
    // chosen.
    QVERIFY(!w->comport->actions().at(1)->isChecked());

    // Pulled out again: gone from the menu.
    m_present.removeAll(QStringLiteral("ttyUSB4"));
    emit w->comport->aboutToShow();
    QCOMPARE(portItemNames(*w), (QStringList{"fake0", "DEMO"}));

    // The simulated ECU's caption follows the language.
    QVERIFY(w->ShowLanguage(QStringLiteral("DE")));
    emit w->comport->aboutToShow();
    // Looked up by object name after the rebuild, so the test depends neither on the position of
    // the entry nor on an action from before aboutToShow.
    const auto demo = w->comport->findChild<QAction *>(QStringLiteral("port_DEMO"));
    QVERIFY(demo);
    QCOMPARE(menuCaption(demo->text()), extra(ExtraTexts::kDemoEcu, "DE"));
}

void TestUiFitter::portListListsInAWorkerAndCatchesUp()
{
    // The lister below runs on another thread while the test thread reads and sets these values,
    // hence atomics.
    std::atomic<int> calls{0};
    std::atomic<int> devices{1};
    std::atomic<bool> onOtherThread{false};
    QThread *const ui = QThread::currentThread();
    PortList list(
        [&] {
            ++calls;
            if (QThread::currentThread() != ui)
                onOtherThread = true;
            // The delay gives both timing checks their window: hasListed() must still be false
            // right after the first refresh(), and the later pair of refresh() calls must overlap.
            QThread::msleep(50); // a slow system
            QList<PortEntry> ports;
            for (int i = 0; i < devices; ++i)
                ports << PortEntry{QStringLiteral("ttyUSB%1").arg(i), QStringLiteral("ttyUSB%1").arg(i), {}};
            return ports;
        },
        true);
    QSignalSpy updated(&list, &PortList::updated);
    list.refresh();
    QVERIFY(!list.hasListed()); // refresh() did not wait for the system
    QTRY_VERIFY_WITH_TIMEOUT(list.hasListed(), 10000);
    QVERIFY(onOtherThread);
    QCOMPARE(list.ports().size(), 1);
    QCOMPARE(updated.count(), 1);

    // A device plugged in while a listing runs is caught by a second one.
    list.refresh();
    // Set between the two calls, so the listing already running may see one device or two. The one
    // that follows must see two. With the first listing of this test that makes three calls in
    // all: a refresh() during a run is neither dropped nor run in parallel unnoticed.
    devices = 2;
    list.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(list.ports().size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 3, 10000);
    // The list has to be idle before the next part, otherwise its refresh() would join a run in
    // progress and the signal count taken there could still move.
    QTRY_VERIFY_WITH_TIMEOUT(!list.isListing(), 10000);

    // The same list again announces nothing.
    const int before = updated.count();
    list.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!list.isListing(), 10000);
    // Delivers signals still queued from the worker. Without it a wrong updated() could arrive
    // after the count was compared and go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(updated.count(), before);
}

void TestUiFitter::portCaption_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("caption");
    // The full form is name, en dash, description, then maker and serial in brackets. The rows
    // after it take parts away: a maker already named in the description is not repeated, empty
    // brackets are left out, and with nothing known the bare name stands without a dash.
    QTest::newRow("everything") << "ttyUSB0" << "FT232R USB UART" << "FTDI" << "A5069RR4"
                                << QString::fromUtf8("ttyUSB0 \u2013 FT232R USB UART (FTDI, A5069RR4)");
    QTest::newRow("maker already in the description")
        << "ttyUSB1" << "Prolific USB-Serial Controller" << "Prolific" << ""
        << QString::fromUtf8("ttyUSB1 \u2013 Prolific USB-Serial Controller");
    QTest::newRow("nothing known") << "ttyS0" << "" << "" << "" << "ttyS0";
    QTest::newRow("Windows, serial only") << "COM3" << "USB Serial Port" << "" << "7&1F"
                                          << QString::fromUtf8("COM3 \u2013 USB Serial Port (7&1F)");
}

void TestUiFitter::portCaption()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, serial);
    QFETCH(QString, caption);
    QCOMPARE(PortList::captionFor(name, description, manufacturer, serial), caption);
}

// ---- Link status ---------------------------------------------------------------------

void TestUiFitter::linkStatusText_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("gone");
    // The error travels through the table as an int and is cast back to the enum in
    // linkStatusText().
    QTest::addColumn<int>("openError");
    QTest::addColumn<int>("linkState");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("id");
    using E = BytePort::OpenError;
    // Neighbouring rows differ in as little as possible, so that each shows which field decides.
    // Without an open port the link state plays no part and the error picks the text.
    QTest::newRow("no port chosen") << false << false << false << int(E::None) << 0 << false << ExtraTexts::kNoPort;
    QTest::newRow("absent") << true << false << false << int(E::NotFound) << 0 << false << ExtraTexts::kPortNotFound;
    QTest::newRow("in use") << true << false << false << int(E::InUse) << 0 << false << ExtraTexts::kPortInUse;
    QTest::newRow("no permission") << true << false << false << int(E::NoPermission) << 0 << false
                                   << ExtraTexts::kPortNoPermission;
    QTest::newRow("other") << true << false << false << int(E::Other) << 0 << false << ExtraTexts::kPortFailed;
    // Same error as the row above, but reconnecting is set: a port lost while in use is reported
    // as gone, whatever the open error says.
    QTest::newRow("vanished") << true << false << true << int(E::Other) << 0 << false << ExtraTexts::kPortGone;
    QTest::newRow("waiting") << true << true << false << int(E::None) << 0 << false << ExtraTexts::kWaitingForEcu;
    // Differs from the waiting row only in the busy flag, so at link state 0 a busy answer takes
    // the place of the waiting text.
    QTest::newRow("busy") << true << true << false << int(E::None) << 0 << true << ExtraTexts::kEcuBusy;
    QTest::newRow("map") << true << true << false << int(E::None) << 1 << false << ExtraTexts::kMapReceived;
    QTest::newRow("version") << true << true << false << int(E::None) << 2 << false << ExtraTexts::kVersionReceived;
    QTest::newRow("status") << true << true << false << int(E::None) << 3 << false << ExtraTexts::kSettingsReceived;
    QTest::newRow("first live data") << true << true << false << int(E::None) << 4 << false << ExtraTexts::kLiveData;
    // States 4 and 5 share one text: to the fitter, the first live data already counts as live.
    QTest::newRow("live") << true << true << false << int(E::None) << 5 << false << ExtraTexts::kLiveData;
}

void TestUiFitter::linkStatusText()
{
    QFETCH(bool, chosen);
    QFETCH(bool, open);
    QFETCH(bool, gone);
    QFETCH(int, openError);
    QFETCH(int, linkState);
    QFETCH(bool, busy);
    QFETCH(QString, id);
    LinkStatus::State s;
    s.portChosen = chosen;
    s.portOpen = open;
    s.reconnecting = gone;
    s.openError = static_cast<BytePort::OpenError>(openError);
    s.portName = QStringLiteral("ttyUSB9");
    s.linkState = static_cast<std::uint32_t>(linkState);
    s.ecuBusy = busy;
    for (const char *code : {"EN", "AR", "TH"}) {
        QString expected = ExtraTexts::text(id.toLatin1().constData(), QString::fromLatin1(code));
        // Only some texts name the port. Calling arg() on a text without a placeholder makes Qt
        // print a warning, so those are left alone.
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(QStringLiteral("ttyUSB9"));
        QCOMPARE(LinkStatus::text(s, QString::fromLatin1(code)), expected);
    }
}

void TestUiFitter::openErrorClassified_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<int>("expected");
    using E = BytePort::OpenError;
    QTest::newRow("no device") << int(QSerialPort::DeviceNotFoundError) << false << true << int(E::NotFound);
    // Here the error code only says that opening failed. The missing device file is what turns it
    // into NotFound.
    QTest::newRow("vanished before open") << int(QSerialPort::OpenError) << false << true << int(E::NotFound);
    // This row and the next have the same error and differ only in access rights: without them the
    // user lacks permission, with them someone else must be holding the port.
    QTest::newRow("group lacks") << int(QSerialPort::PermissionError) << true << false << int(E::NoPermission);
    QTest::newRow("held elsewhere") << int(QSerialPort::PermissionError) << true << true << int(E::InUse);
    QTest::newRow("anything else") << int(QSerialPort::UnknownError) << true << true << int(E::Other);
}

void TestUiFitter::openErrorClassified()
{
    QFETCH(int, error);
    QFETCH(bool, exists);
    QFETCH(bool, accessible);
    QFETCH(int, expected);
    QCOMPARE(int(SerialBytePort::classifyOpenError(error, exists, accessible)), expected);
}

void TestUiFitter::openErrorsOfRealDevices()
{
    SerialBytePort absent;
    // A path inside the fresh temporary directory, so it cannot name a device that happens to
    // exist on the test machine.
    absent.setPortName(m_dir->filePath(QStringLiteral("ttyNONE")));
    QVERIFY(!absent.open());
    QCOMPARE(absent.lastOpenError(), BytePort::OpenError::NotFound);
#ifdef Q_OS_LINUX
    // A pseudo-terminal another program holds (QSerialPort opens exclusively).
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    // The slave side cannot be opened until both calls have succeeded on the master.
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // ptsname() returns a pointer to a static buffer, so the name is copied at once. The master
    // stays open until the end of the test because the slave device lives only as long as it does.
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    SerialBytePort holder;
    holder.setPortName(slave);
    QVERIFY(holder.open());
    QCOMPARE(holder.lastOpenError(), BytePort::OpenError::None);
    SerialBytePort second;
    second.setPortName(slave);
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenError(), BytePort::OpenError::InUse);
    holder.close();
    // The same object that was refused tries again, so this also shows that a successful open
    // clears the earlier error.
    QVERIFY(second.open());
    QCOMPARE(second.lastOpenError(), BytePort::OpenError::None);
    second.close();

    // Two names of the one device (a link, as udev makes them, and the
    // device's own name), in either order: the second is refused.
    const QString link = m_dir->filePath(QStringLiteral("ttyECU"));
    QVERIFY(QFile::link(slave, link));
    // Both orders are tried because an exclusion that compares names as given would see two
    // different ports here. It has to hold for the device behind the names.
    for (const auto &[firstName, secondName] : {std::pair{link, slave}, std::pair{slave, link}}) {
        SerialBytePort first;
        first.setPortName(firstName);
        QVERIFY2(first.open(), qPrintable(firstName));
        SerialBytePort other;
        other.setPortName(secondName);
        QVERIFY2(!other.open(), qPrintable(QStringLiteral("%1 opened while %2 is open").arg(secondName, firstName)));
        QCOMPARE(other.lastOpenError(), BytePort::OpenError::InUse);
        // Closing under one name must free the device for the other name too, or the next open
        // fails.
        first.close();
        QVERIFY(other.open());
        other.close();
    }
    ::close(master);
#endif
}

void TestUiFitter::statusBarNamesAMissingPort()
{
    // The real serial port, on a device the port list still shows but that
    // is gone when it is opened (unplugged meanwhile): named as given.
    const QString missing = m_dir->filePath(QStringLiteral("ttyUSB77"));
    // The path is given both as the wanted port and as the one listed device. Being listed is what
    // lets the window try it without asking, hence the zero count of chooser calls below.
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), missing, {missing});
    int asked = 0;
    o.portChooser = [&asked] {
        ++asked;
        return QString();
    };
    {
        TForm1 gone(o);
        QVERIFY(!gone.Ecu->IsPortOpen());
        QCOMPARE(asked, 0);
        QCOMPARE(gone.sbPanel(0), QStringLiteral("COM ---"));
        QCOMPARE(gone.sbPanel(3), extra(ExtraTexts::kPortNotFound).arg(missing));
    }
    // Not listed and not there: nothing usable, so the chooser is asked.
    o.portLister = [] { return QStringList(); };
    {
        TForm1 unknown(o);
        QVERIFY(!unknown.Ecu->IsPortOpen());
        // The counter is shared by reference across all windows of this test, so 1 means that this
        // window asked exactly once.
        QCOMPARE(asked, 1);
        QCOMPARE(unknown.sbPanel(3), extra(ExtraTexts::kNoPort));
    }
    // A COM number whose device is not there.
    o.portOverride = QStringLiteral("COM99");
    TForm1 w(o);
    QCOMPARE(w.sbPanel(0), QStringLiteral("COM ---"));
    // COM99 is no more listed than the path above, yet it is named as missing instead of leading
    // to "no port": a COM number is recognised as a port name by its form.
    QVERIFY2(w.sbPanel(3).contains(extra(ExtraTexts::kPortNotFound).arg(QStringLiteral("COM99"))), qPrintable(w.sbPanel(3)));
    // The chooser cancelled: nothing chosen, said so.
    TForm1::Options none = o;
    none.portOverride = QStringLiteral("nothing-here");
    TForm1 w2(none);
    QCOMPARE(w2.sbPanel(3), extra(ExtraTexts::kNoPort));
    // And in the window's language.
    QVERIFY(w2.ShowLanguage(QStringLiteral("TH")));
    // The status text is refreshed by hand, so the check does not depend on when the window would
    // next do so itself.
    w2.refreshLinkStatus();
    QCOMPARE(w2.sbPanel(3), extra(ExtraTexts::kNoPort, "TH"));
}

void TestUiFitter::everyExtraTextInEveryLanguage()
{
    const QStringList codes{"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"};
    for (const QString &id : ExtraTexts::ids()) {
        // Kept in a local because the lookups below use its constData(), which is valid only while
        // the array lives.
        const QByteArray key = id.toLatin1();
        const QString english = ExtraTexts::text(key.constData(), QStringLiteral("EN"));
        QVERIFY2(!english.isEmpty(), key.constData());
        for (const QString &code : codes) {
            const QString text = ExtraTexts::text(key.constData(), code);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(id + QLatin1Char(' ') + code));
            // A text equal to the English one counts as untranslated. Anyone adding a text must
            // therefore give it a different wording in each of the seven other languages, even
            // where the English word would do.
            if (code != QLatin1String("EN"))
                QVERIFY2(text != english, qPrintable(id + QStringLiteral(" untranslated in ") + code));
            // The port name is filled in with arg(). A translation that lost its %1 would drop the
            // name, and one with an extra %1 would be filled in twice.
            QCOMPARE(text.count(QLatin1String("%1")), english.count(QLatin1String("%1")));
        }
    }
}

// ---- Stale values ---------------------------------------------------------------------

void TestUiFitter::nothingLooksLiveBeforeTheEcuSpoke()
{
    // The first port opens, the second is neither listed nor openable and the chooser returns
    // nothing. Both must look the same, since an open port does not yet mean that an ECU has
    // answered.
    for (const QString &port : {QStringLiteral("fake0"), QStringLiteral("nothing-here")}) {
        auto w = makeWindow(port);
        QVERIFY(w->isLiveStale());
        for (QWidget *widget : w->liveWidgets())
            QVERIFY2(StaleLook::isStale(widget), qPrintable(widget->objectName()));
        QVERIFY(w->TntLabel17->isStale());
        QVERIFY(!w->asivic->isEnabled());
        QVERIFY(!w->TntButton1->isEnabled());
        QVERIFY(!w->aecuyekaydet->isEnabled());
        QVERIFY(w->adosyayayaz->isEnabled()); // saving to a file needs no ECU
        // No green "Poor" lamp for an engine nobody has heard from.
        QVERIFY(w->lambda->text() != w->LangMsg(14));
        QCOMPARE(w->TntLabel4->text(), QStringLiteral("-"));
        // F1 sends nothing.
        const QByteArray before = m_log->bytes;
        QTest::keyClick(w.get(), Qt::Key_F1);
        QCOMPARE(m_log->bytes, before);
    }
}

void TestUiFitter::staleOnLossRestoredOnLinkUp()
{
    auto w = makeWindow();
    // Size and exposure are settled before the first grab, because the images are later compared
    // pixel for pixel and a change of layout in between would make them differ.
    w->resize(1024, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QImage staleLook = w->TntLabel17->grab().toImage();

    // The link handlers are called directly here, so the test steps through loss and return
    // without waiting for a watchdog.
    w->OnLinkUp();
    QVERIFY(!w->isLiveStale());
    for (QWidget *widget : w->liveWidgets())
        QVERIFY2(!StaleLook::isStale(widget) && !widget->graphicsEffect(), qPrintable(widget->objectName()));
    QVERIFY(!w->TntLabel17->isStale());
    QVERIFY(w->asivic->isEnabled());
    const QImage liveLook = w->TntLabel17->grab().toImage();
    QVERIFY(liveLook != staleLook);
    // Once the ECU has spoken the lamp tells rich from poor.
    w->OnLambda(100);
    QCOMPARE(w->lambda->text(), w->LangMsg(14));

    w->OnLinkLost();
    QVERIFY(w->isLiveStale());
    for (QWidget *widget : w->liveWidgets())
        QVERIFY2(StaleLook::isStale(widget), qPrintable(widget->objectName()));
    // Equal to the picture taken before any link: the look after a loss is the same as the look at
    // start.
    QCOMPARE(w->TntLabel17->grab().toImage(), staleLook);
    // Repeated once a second while the link stays down: nothing changes.
    w->OnLinkLost();
    QVERIFY(w->isLiveStale());
    // One link-up follows two losses and must bring back the exact live picture. If repeated
    // losses stacked their effect, the label would stay partly faded.
    w->OnLinkUp();
    QCOMPARE(w->TntLabel17->grab().toImage(), liveLook);

    // Another port: what is on screen came from the old one.
    m_present << QStringLiteral("fake1");
    // The port must be known in two places: in m_present for the menu to list it, and in openable
    // for the fake port to open under that name.
    m_log->openable << QStringLiteral("fake1");
    emit w->comport->aboutToShow();
    // The menu now reads fake0, fake1, DEMO, so index 1 is the new port.
    w->comport->actions().at(1)->trigger();
    QCOMPARE(w->sbPanel(0), QStringLiteral("fake1"));
    QVERIFY(w->isLiveStale());
    QVERIFY(!w->Ecu->IsLinkUp() || w->Ecu->EventsEnabled == 0);
    w->refreshLinkStatus();
    QCOMPARE(w->sbPanel(3), extra(ExtraTexts::kWaitingForEcu));
}

// ---- Right to left, instruments ------------------------------------------------------

void TestUiFitter::rightToLeftTextsCarryMarks()
{
    const QChar lrm(RtlMarks::kLrm);
    auto w = makeWindow();
    w->OnLinkUp();
    for (const char *code : {"AR", "FA"}) {
        QVERIFY(w->ShowLanguage(QString::fromLatin1(code)));
        // The layout direction belongs to the whole application, not to this window.
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        // -550 is shown as -5 whole degrees. A negative value is the telling case: without the
        // marks, right-to-left layout can move the minus sign to the other side of the number.
        w->OnTemperature(-550);
        QCOMPARE(w->TntLabel11->text(), lrm + QStringLiteral("-5 \u00B0C") + lrm);
        QCOMPARE(w->TntLabel19->text(), w->TntLabel11->text());
        w->OnGasPressure(1023);
        QVERIFY(w->TntLabel6->text().startsWith(lrm) && w->TntLabel6->text().endsWith(QStringLiteral(" bar") + lrm));
        // Every caption with a degree sign ties it to the "C" after it.
        const QString caption = w->Label39->text();
        QVERIFY2(caption.contains(lrm + QStringLiteral("\u00B0C")), qPrintable(caption));
        // Counting all degree signs against those with a mark directly before them finds a single
        // missed one, which contains() above would let through.
        QCOMPARE(caption.count(QChar(u'\u00B0')), caption.count(lrm + QStringLiteral("\u00B0")));
        for (int i = 1; i < w->LangTable.size(); ++i) {
            const QString line = w->LangMsg(i);
            QCOMPARE(line.count(QChar(u'\u00B0')), line.count(lrm + QStringLiteral("\u00B0")));
        }
        // "Gas -> Petrol" laid out left to right as a whole.
        const QString arrow = w->TntGroupBox8->title();
        // The opening and closing characters must come as a pair, since an embedding left open
        // would run on into whatever text follows it.
        QVERIFY(arrow.startsWith(QChar(RtlMarks::kLre)) && arrow.endsWith(QChar(RtlMarks::kPdf)));
        QVERIFY(arrow.contains(w->LangMsg(11) + QStringLiteral(" -> ") + w->LangMsg(12)));
    }
    // Left-to-right languages keep their texts as they are.
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    // Sent again because the label was last written under a right-to-left language. The new text
    // must come out without marks.
    w->OnTemperature(-550);
    QCOMPARE(w->TntLabel11->text(), QStringLiteral("-5 \u00B0C"));
    QCOMPARE(w->TntGroupBox8->title(), w->LangMsg(11) + QStringLiteral(" -> ") + w->LangMsg(12));
    QVERIFY(!w->Label39->text().contains(lrm));
}

void TestUiFitter::engineSpeedBarHasARedZone()
{
    auto w = makeWindow();
    LevelBar *bar = w->VrLevelBar1;
    bar->resize(400, 49);
    // Indexed directly by zone number, so zoneForSegment() has to stay within 0 to 3. Zones 1 to 3
    // must each own at least one segment.
    int zone[4] = {0, 0, 0, 0};
    for (int i = 0; i < bar->segmentCount(); ++i)
        ++zone[bar->zoneForSegment(i)];
    QVERIFY(zone[1] > 0 && zone[2] > 0 && zone[3] > 0);
    QCOMPARE(bar->zoneForSegment(bar->segmentCount() - 1), 3);
    QCOMPARE(bar->zoneHighColor(3), QColor(255, 0, 0));
    // At full speed the top of the bar shows lit red.
    bar->setPosition(8000);
    const QImage image = bar->grab().toImage();
    bool red = false;
    // Only the last tenth of the width is searched, from 360 to 399 on a 400 pixel image. Working
    // from the width of the image keeps this right on scaled displays, where the grab has more
    // pixels than the widget.
    for (int x = image.width() * 9 / 10; x < image.width() && !red; ++x) {
        for (int y = 0; y < image.height() && !red; ++y)
        {
            const QColor c = image.pixelColor(x, y);
            // The limits leave room for shading but ask for a bright red, so a dimmed segment of,
            // say, 100, 0, 0 does not pass as lit.
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    QVERIFY(red);
}

void TestUiFitter::pressureBaseLineOnlyOnceKnown()
{
    auto w = makeWindow();
    // Start values are no minimum: no base line at all.
    QVERIFY(w->regpresa->baseOffset() < 0);
    // Has to be set before OnLinkUp(), since the base line is expected right after that call. 300
    // is half of 600, which gives the 50 below.
    w->Ecu->MinGasPressure = 300;
    w->OnLinkUp();
    QCOMPARE(w->regpresa->baseOffset(), 50); // 300 counts on the 0..600 scale
}

void TestUiFitter::everyControlTellsItsNameAndValue()
{
    auto w = makeWindow();
    w->OnLinkUp();
    for (const char *code : {"EN", "AR", "TH"}) {
        QVERIFY(w->ShowLanguage(QString::fromLatin1(code)));
        int checked = 0;
        // Gathered over the whole window instead of stopping at the first, so one failing run
        // names every control that lacks a name in that language.
        QStringList unnamed;
        for (QWidget *widget : w->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget)
                                 || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QComboBox *>(widget)
                                 || qobject_cast<QLineEdit *>(widget) || qobject_cast<QTableWidget *>(widget)
                                 || qobject_cast<LevelBar *>(widget) || qobject_cast<GradientBar *>(widget)
                                 || qobject_cast<Slider *>(widget) || qobject_cast<StatusLight *>(widget)
                                 || qobject_cast<LedLabel *>(widget) || qobject_cast<ReadoutLabel *>(widget)
                                 || qobject_cast<MapChart *>(widget) || qobject_cast<Scope *>(widget)
                                 || qobject_cast<ArrowSpinner *>(widget);
            // Qt's own parts of a control (a spin box's line edit, a tab
            // bar's scroll arrows) speak through their owner.
            if (!control || widget->window() != w.get() || widget->objectName().isEmpty()
                || widget->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // Qt keeps and owns the interface it returns, so it is not deleted here.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(a, qPrintable(widget->objectName()));
            if (a->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << widget->objectName();
            ++checked;
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(QString::fromLatin1(code) + QStringLiteral(": ") + unnamed.join(QLatin1Char(' '))));
        // Guards the loop itself: if the filter stopped matching, no control would be checked and
        // an empty list of unnamed ones would pass.
        QVERIFY(checked > 60);
    }
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    // The painted bars give their value and range.
    w->OnRpm(2500);
    QAccessibleInterface *rpm = QAccessible::queryAccessibleInterface(w->VrLevelBar1);
    QCOMPARE(rpm->role(), QAccessible::ProgressBar);
    // Null for a widget without a value, so it is checked before the next lines call through it.
    QVERIFY(rpm->valueInterface());
    QCOMPARE(rpm->valueInterface()->currentValue().toInt(), 2500);
    QCOMPARE(rpm->valueInterface()->maximumValue().toInt(), 8000);
    QCOMPARE(rpm->text(QAccessible::Name), w->TntLabel7->text());
    // An unlabelled control takes the caption beside it.
    QCOMPARE(QAccessible::queryAccessibleInterface(w->VrProgressBar1)->text(QAccessible::Name), w->LangMsg(12));
    // The read-out says its value; the map chart lists its points.
    QCOMPARE(QAccessible::queryAccessibleInterface(w->TntLabel18)->text(QAccessible::Value), QStringLiteral("2500"));
    QVERIFY(QAccessible::queryAccessibleInterface(w->ch)->text(QAccessible::Value).contains(QStringLiteral("6000 rpm: ")));
    // Names follow the language.
    QVERIFY(w->ShowLanguage(QStringLiteral("DE")));
    // The expected caption is now the German one, so a name stored once when the window was built
    // would fail here.
    QCOMPARE(QAccessible::queryAccessibleInterface(w->VrProgressBar1)->text(QAccessible::Name), w->LangMsg(12));
}

// ---- Against the simulated ECU on a pseudo-terminal ---------------------------------------

#ifdef Q_OS_UNIX
void TestUiFitter::setUpStepsAndStaleLookAgainstEcusim_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("step");
    // An empty fault starts the simulator without extra arguments. The faulty rows name the step
    // at which set-up gets stuck: without a version the status bar stays at the map, the step
    // before it.
    QTest::newRow("healthy ECU") << "" << ExtraTexts::kLiveData;
    QTest::newRow("never sends its version") << "no-version" << ExtraTexts::kMapReceived;
    QTest::newRow("stays busy") << "stays-busy" << ExtraTexts::kEcuBusy;
}

void TestUiFitter::setUpStepsAndStaleLookAgainstEcusim()
{
    QFETCH(QString, fault);
    QFETCH(QString, step);
    QStringList args;
    if (!fault.isEmpty())
        args << QStringLiteral("--fault") << fault;
    // Declared before the window so that it is destroyed after it. If a check fails and returns
    // early, the port is still closed before the simulator goes.
    EcuSimProcess sim;
    const QString path = sim.startSim(args);
    // A healthy start returns a device path. Whatever else came back is printed with the failure.
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), path, {path});
    auto w = std::make_unique<TForm1>(o); // the real serial port
    QVERIFY(w->Ecu->IsPortOpen());
    const QString expected = extra(step.toLatin1().constData());
    // The QTRY macros run the event loop while they wait. Serial data and timers need that, so a
    // plain comparison would never see the set-up advance.
    QTRY_COMPARE_WITH_TIMEOUT(w->sbPanel(3), expected, 15000);
    if (!fault.isEmpty()) {
        // An open port and a partly finished set-up must not make the values look live or enable
        // the controls.
        QVERIFY(w->isLiveStale());
        QVERIFY(!w->asivic->isEnabled());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w->isLiveStale(), 5000);
        // The ECU falls silent: within the watchdog's 2.5 s everything fades.
        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        // The same signal switches the simulator between silent and speaking, so the two kill()
        // calls must stay in pairs and in this order. The limit is well above the watchdog time to
        // allow for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(w->isLiveStale(), 10000);
        QVERIFY(w->TntLabel17->isStale());
        QVERIFY(StaleLook::isStale(w->regpresa));
        // The port itself stays open during the silence, so the text goes back to waiting for the
        // ECU and reports no port error.
        QTRY_COMPARE_WITH_TIMEOUT(w->sbPanel(3), extra(ExtraTexts::kWaitingForEcu), 5000);
        // It speaks again: the link comes up and the values look live.
        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isLiveStale(), 15000);
        QVERIFY(!w->TntLabel17->isStale());
        QTRY_COMPARE_WITH_TIMEOUT(w->sbPanel(3), extra(ExtraTexts::kLiveData), 5000);
    }
    w->close();
    // Closing goes on after close() returns, so the test waits for it to finish. The simulator is
    // stopped only then, which keeps the far end of the port alive while the window shuts down.
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    sim.terminate();
    if (!sim.waitForFinished(3000))
        sim.kill();
}
#endif

// Creates the QApplication the widgets need and runs the slots. The .moc include after it is
// required because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestUiFitter)
#include "test_ui_fitter.moc"
