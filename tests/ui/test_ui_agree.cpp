// Where the screen must agree with the wire and with itself: a fast tank
// drag ends on the position the fitter let go at, the status bar says what
// the link does while a dialog is open, Qt's own dialog texts speak the
// window's language, and texts follow a language switch, a refused entry
// and a lost link.
//
// The window opens its ordinary serial port on a pseudo-terminal whose far
// end the test plays as the ECU: what was sent is read as the frames that
// arrived there, and reports are written there as an ECU sends them. The
// link supervision timer is stopped; the test walks the set-up by hand.

#include "tests/common/golden.h"
#include "tests/common/modalwindows.h"
#include "tests/common/ptyfarend.h"
#include "tests/common/testfiles.h"
#include "tests/common/testwindow.h"
#include "tests/ecu/ecutestkit.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ui/dialogs/historydialog.h"
#include "ui/dialogs/Unit7.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ui/window/Unit1.h"
#include "ui/text/extratexts.h"
#include "ui/controls/pagecontrol.h"
#include "ui/dialogs/settingsdiffview.h"
#include "ui/controls/stalelook.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "ecu/uploadsequence.h"
#include "widgets/ledlabel.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSlider>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Pixel (in the bar) of the middle of the thumb at value v.
QPoint thumbAt(const QSlider *bar, int v)
{
    const int length = bar->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, bar);
    const int x = QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(), v, bar->width() - length);
    return QPoint(x + length / 2, bar->height() / 2);
}

// Tank threshold commands (code 13) that reached the ECU: the upper and
// the lower threshold of each, in order.
QVector<QPair<int, int>> tankFrames(const PtyFarEnd &ecu)
{
    QVector<QPair<int, int>> frames;
    for (const QByteArray &p : ecu.payloads()) {
        if (p.size() == 5 && p.at(0) == 13) {
            auto u16 = [&p](int at) {
                return int(std::uint8_t(p.at(at))) | int(std::uint8_t(p.at(at + 1))) << 8;
            };
            frames << qMakePair(u16(1), u16(3));
        }
    }
    return frames;
}

int countCode(const PtyFarEnd &ecu, int code)
{
    int n = 0;
    for (const QByteArray &p : ecu.payloads())
        n += (!p.isEmpty() && std::uint8_t(p.at(0)) == code) ? 1 : 0;
    return n;
}

QString linkPanel(TForm1 &w)
{
    return w.sbPanel(3);
}

} // namespace

class TestUiAgree : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fastTankDragEndsOnTheReleasePosition_data();
    void fastTankDragEndsOnTheReleasePosition();
    void statusPanelsWhileAModalWindowIsOpen_data();
    void statusPanelsWhileAModalWindowIsOpen();
    void qtDialogTextsFollowTheLanguage();
    void stoppedAdviceFollowsTheLanguage();
    void refusedChangeOverTemperatureShowsTheEcusValue();
    void minimumPressureSetPointHasItsUnitAndFades();
    void uploadCheckShowsWhatTheEcuWillHold();
    void historyListShowsEveryColumnWhole();

private:
    void linkUp(const StatusValues &status = {});
    void report(const StatusValues &status);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PtyFarEnd> m_ecu;
    std::unique_ptr<TForm1> m_w;
};

void TestUiAgree::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestUiAgree::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    g_pollers = std::make_unique<QObject>();
    m_ecu = std::make_unique<PtyFarEnd>();
    QVERIFY(m_ecu->open());
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("agree.ini")), m_ecu->path(), {m_ecu->path()});
    o.historyDir = m_dir->filePath(QStringLiteral("history"));
    m_w = std::make_unique<TForm1>(o);
    QVERIFY(m_w->Ecu->IsPortOpen());
    m_w->Ecu->LinkTimer->stop();
    m_w->resize(1000, 700);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestUiAgree::cleanup()
{
    m_w.reset();
    m_ecu.reset();
    g_pollers.reset();
    m_dir.reset();
}

void TestUiAgree::linkUp(const StatusValues &status)
{
    Tecu &e = *m_w->Ecu;
    e.LinkTick(); // asks for the map
    QVERIFY(m_ecu->write(ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}))));
    QTRY_COMPARE_WITH_TIMEOUT(e.LinkState, 1u, 5000);
    e.LinkTick(); // asks for the version
    QVERIFY(m_ecu->write(ecuFrame(versionPacket(1, 9))));
    QTRY_COMPARE_WITH_TIMEOUT(e.LinkState, 2u, 5000);
    QVERIFY(m_ecu->write(ecuFrame(statusPacket(status))));
    QTRY_COMPARE_WITH_TIMEOUT(e.LinkState, 3u, 5000);
    e.LinkTick(); // asks for live data
    QVERIFY(m_ecu->write(ecuFrame(livePacket())));
    QTRY_COMPARE_WITH_TIMEOUT(e.LinkState, 4u, 5000);
    e.LinkTick();
    QVERIFY(e.IsLinkUp());
    report(status);
}

void TestUiAgree::report(const StatusValues &status)
{
    const std::uint32_t before = m_w->Ecu->StatusDecodeCount;
    QVERIFY(m_ecu->write(ecuFrame(statusPacket(status))));
    QTRY_VERIFY_WITH_TIMEOUT(m_w->Ecu->StatusDecodeCount != before, 5000);
}

// ---- 1: a fast drag ---------------------------------------------------------------

void TestUiAgree::fastTankDragEndsOnTheReleasePosition_data()
{
    QTest::addColumn<bool>("high");
    QTest::newRow("upper threshold, TrackBar1") << true;
    QTest::newRow("lower threshold, TrackBar2") << false;
}

void TestUiAgree::fastTankDragEndsOnTheReleasePosition()
{
    QFETCH(bool, high);
    StatusValues s{.tankHigh = 700, .tankLow = 300};
    linkUp(s);
    TForm1 &w = *m_w;
    w.tab1->setCurrentWidget(w.tabsensors);
    QSlider *bar = high ? w.TrackBar1 : w.TrackBar2;
    QTRY_COMPARE(bar->value(), high ? 700 : 300);
    auto valueOf = [high](const QPair<int, int> &f) { return high ? f.first : f.second; };

    // Press on the thumb and move it in back-to-back pointer moves, as a
    // fast hand does: the first position leaves at once, the next ones wait
    // for the line's next slot.
    QPoint at = thumbAt(bar, bar->value());
    sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(bar->isSliderDown());
    at.rx() += 15;
    sendMouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    const int first = bar->value();
    for (int i = 0; i < 3; ++i) {
        at.rx() += 15;
        sendMouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    const int released = bar->value();
    QVERIFY2(released > first, qPrintable(QStringLiteral("%1 %2").arg(first).arg(released)));
    QVERIFY(w.TankSendPacer && w.TankSendPacer->isActive());
    // A loaded machine stretches the 6 ms slot; holding it open makes sure
    // the ECU's report of the first position lands inside it.
    w.TankSendPacer->start(400);
    (high ? s.tankHigh : s.tankLow) = first;
    report(s);
    // The hand holds the thumb: the report of an older position moves
    // neither the thumb nor what goes out next.
    QCOMPARE(bar->value(), released);
    sendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.TankSendPacer->isActive(), 3000);
    w.TankSendPacer->setInterval(TForm1::kTankFrameGapMs);
    QTest::qWait(200);

    const QVector<QPair<int, int>> frames = tankFrames(*m_ecu);
    QVERIFY(frames.size() >= 2);
    QCOMPARE(valueOf(frames.first()), first);
    QCOMPARE(valueOf(frames.last()), released); // the position at release goes out last
    QCOMPARE(high ? frames.last().second : frames.last().first, high ? 300 : 700);

    // The ECU's report of it then sets the bar as any report does.
    (high ? s.tankHigh : s.tankLow) = released;
    report(s);
    QCOMPARE(bar->value(), released);
    (high ? s.tankHigh : s.tankLow) = 500;
    report(s);
    QCOMPARE(bar->value(), 500);
    QCOMPARE(tankFrames(*m_ecu).size(), frames.size()); // showing sends nothing
}

// ---- 2: the status bar while a modal window is open ----------------------------------

void TestUiAgree::statusPanelsWhileAModalWindowIsOpen_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("linkText");
    QTest::newRow("save dialog") << "save" << "Live data";
    QTest::newRow("message box after a failed save") << "message" << "Live data";
    QTest::newRow("upload") << "upload" << "Sending the settings to the ECU";
}

void TestUiAgree::statusPanelsWhileAModalWindowIsOpen()
{
    QFETCH(QString, what);
    QFETCH(QString, linkText);
    linkUp();
    TForm1 &w = *m_w;
    QTRY_COMPARE(linkPanel(w), QStringLiteral("Live data"));
    QCOMPARE(w.sbPanel(1), QStringLiteral("Connected to ECU"));

    QString panel1, panel3;
    // Looks at the status bar after its refresh has had time to run.
    auto look = [&] {
        QTest::qWait(3 * TForm1::kLinkStatusMs);
        panel1 = w.sbPanel(1);
        panel3 = linkPanel(w);
    };
    if (what == QLatin1String("save")) {
        whenModal([&](QWidget *m) {
            look();
            qobject_cast<QDialog *>(m)->reject();
        });
        w.adosyayayaz->trigger();
    } else if (what == QLatin1String("message")) {
#ifndef Q_OS_LINUX
        QSKIP("needs a folder nobody can write into (/proc)");
#endif
        QFileDialog *sd = w.sd();
        whenModal([&](QWidget *m) {
            pickFile(m, QStringLiteral("/proc/car.ECU"));
            whenModal([&](QWidget *m2) {
                auto *d = qobject_cast<Tmsgdlg *>(m2);
                QVERIFY(d);
                look();
                d->Button1->click();
            }, sd);
        });
        w.adosyayayaz->trigger();
    } else {
        const QString path = m_dir->filePath(QStringLiteral("other.ECU"));
        EcuSettings file;
        file.RpmDivider = 2;
        file.ChangeOverTemp = 35; // one the command can carry: the upload verifies
        file.CorrectionMap.fill(40);
        QVERIFY(writeAll(path, SettingsRecord::Encode(file)));
        QFileDialog *od = w.od();
        whenModal([&](QWidget *m) {
            pickFile(m, path);
            whenModal([&](QWidget *check) {
                auto *diff = qobject_cast<UploadDiffDialog *>(check);
                QVERIFY(diff);
                whenModal([&](QWidget *upload) {
                    auto *dialog = qobject_cast<TForm7 *>(upload);
                    QVERIFY(dialog);
                    QTest::qWait(1200); // the sequence has begun
                    look();
                    // Once the last command is out, the far end reports the
                    // file back, as an ECU that took it all does.
                    QTRY_VERIFY_WITH_TIMEOUT(dialog->sequence() && dialog->sequence()->isVerifying(), 10000);
                    StatusValues held;
                    held.baseCorrection = 0;
                    held.divider = 2;
                    held.changeOverTemp = 35;
                    held.enableMask = 0;
                    held.minPressure = 0;
                    held.changeOverRpm = 0;
                    held.protection = 0;
                    QVERIFY(m_ecu->write(ecuFrame(mapPacket({40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}))
                                         + ecuFrame(statusPacket(held))));
                }, check);
                diff->uploadButton()->click();
            }, od);
        });
        w.adosyadanoku->trigger(); // returns when the upload is over
        QVERIFY(countCode(*m_ecu, 11) >= 1); // the map went out
    }
    QCOMPARE(panel1, QStringLiteral("Connected to ECU"));
    QCOMPARE(panel3, linkText);
    QTRY_COMPARE(linkPanel(w), QStringLiteral("Live data"));
}

// ---- 3: Qt's own texts ------------------------------------------------------------------

void TestUiAgree::qtDialogTextsFollowTheLanguage()
{
    TForm1 &w = *m_w;
    w.EcuHasSpoken = true; // saving is allowed once an ECU has answered
    const QString german = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    QVERIFY2(QFile::exists(german), "Qt's translations are missing (qt6-translations-l10n, scripts/deps.sh)");
    // The Cancel button of the save dialog, as the fitter sees it.
    auto cancelText = [&w] {
        QString text;
        whenModal([&text](QWidget *m) {
            auto *box = m->findChild<QDialogButtonBox *>();
            if (box && box->button(QDialogButtonBox::Cancel))
                text = box->button(QDialogButtonBox::Cancel)->text();
            qobject_cast<QDialog *>(m)->reject();
        });
        w.adosyayayaz->trigger();
        return text;
    };
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    w.Deutsch1Click();
    QCOMPARE(cancelText(), QStringLiteral("Abbrechen"));
    w.Russian1Click();
    QCOMPARE(cancelText(), QStringLiteral("Отмена"));
    w.Thai1Click(); // Qt has no Thai: its English stays
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    w.Deutsch1Click();
    w.English1Click();
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
}

// ---- 5: texts that lag or lie -----------------------------------------------------------

void TestUiAgree::stoppedAdviceFollowsTheLanguage()
{
    TForm1 &w = *m_w;
    w.tab1->setCurrentWidget(w.tabcalib);
    w.startbtnClick();
    w.stopbtnClick();
    QCOMPARE(w.Label44->text(),
             QStringLiteral("Calibration stopped. The car stays on the fuel it is on now; press F1 to change it."));
    w.Deutsch1Click();
    QCOMPARE(w.Label44->text(), QStringLiteral("Kalibrierung gestoppt. Das Fahrzeug bleibt beim aktuellen "
                                               "Kraftstoff; zum Wechseln F1 drücken."));
    w.Thai1Click();
    QCOMPARE(w.Label44->text(), QStringLiteral("หยุดการปรับเทียบแล้ว รถยังคงใช้เชื้อเพลิงเดิม กด F1 เพื่อเปลี่ยน"));
}

void TestUiAgree::refusedChangeOverTemperatureShowsTheEcusValue()
{
    linkUp({.changeOverTemp = 35});
    TForm1 &w = *m_w;
    w.tab1->setCurrentWidget(w.tabsecenekler);
    QSpinBox *box = w.CSpinEdit1;
    QTRY_COMPARE(box->value(), 35);
    const int before = countCode(*m_ecu, 7);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("0"));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(countCode(*m_ecu, 7), before); // 0 is never sent
    QCOMPARE(box->value(), 35);             // the ECU still holds 35
    QCOMPARE(box->text(), QStringLiteral("35"));
    // An accepted value goes out and stays until the ECU reports.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("52"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(countCode(*m_ecu, 7), before + 1);
    QCOMPARE(m_ecu->payloads().last(), bytes({7, 52}));
    QCOMPARE(box->value(), 52);
}

void TestUiAgree::minimumPressureSetPointHasItsUnitAndFades()
{
    linkUp({.minPressure = 112});
    TForm1 &w = *m_w;
    w.tab1->setCurrentWidget(w.tabgfx);
    QTRY_COMPARE(w.presssetpointd->text(), QStringLiteral("0.50 bar"));
    QCOMPARE(w.TntEdit1->text(), QStringLiteral("0.50")); // its caption names the unit
    QVERIFY(!StaleLook::isStale(w.presssetpointd));
    // The ECU falls silent: the watchdog runs out.
    Tecu &e = *w.Ecu;
    for (int i = 0; i < 1000 && e.IsLinkUp(); ++i)
        e.LinkTick();
    QVERIFY(!e.IsLinkUp());
    QVERIFY(StaleLook::isStale(w.presssetpointd));
    QCOMPARE(w.presssetpointd->text(), QStringLiteral("0.50 bar"));
}

void TestUiAgree::uploadCheckShowsWhatTheEcuWillHold()
{
    EcuSettings ecu;
    ecu.RpmDivider = 3;
    ecu.ChangeOverTemp = 35;
    ecu.TankHigh = 900;
    ecu.MinGasPressure = 100;
    EcuSettings file = ecu;
    file.RpmDivider = 0;       // refused by the command: never sent
    file.ChangeOverTemp = 0;   // refused
    file.TankHigh = 1023;      // refused
    file.MinGasPressure = 200; // sent
    file.BaseCorrection = 20;  // sent
    ecu.ChangeOverRpm = 3;
    file.ChangeOverRpm = 9;    // sent; an item the options page does not list
    UploadDiffDialog check(ecu, file, QStringLiteral("golf.ECU"),
                           [](const char *id) { return ExtraTexts::text(id, QStringLiteral("EN")); },
                           QStringLiteral("Cancel"));
    QTableWidget *t = check.view()->table();
    QMap<QString, QStringList> rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows[t->item(r, 0)->data(Qt::UserRole).toString()] = {t->item(r, 1)->text(), t->item(r, 2)->text()};
    QCOMPARE(rows.keys(), (QStringList{"BaseCorrection", "ChangeOverRpm", "MinGasPressure"}));
    QCOMPARE(rows.value("MinGasPressure"), (QStringList{"0.45 bar", "0.90 bar"}));
    // The base correction with the ms the main window shows for it.
    QCOMPARE(rows.value("BaseCorrection"), (QStringList{"0 (0.00 ms)", "20 (0.64 ms)"}));
    // The list position with the speed the options page shows for it.
    QCOMPARE(rows.value("ChangeOverRpm"), (QStringList{"3 (2000 rpm)", "9"}));
}

void TestUiAgree::historyListShowsEveryColumnWhole()
{
    // The backups' list beside the comparison: its three columns (time,
    // what was saved, the ECU's version) whole, with no scroll bar under
    // them hiding the last one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"2026-12-15_10-42-07_v1.9_link-up.ECU", "2026-12-16_08-05-31_v1.9_before-upload.ECU"})
        QVERIFY(writeAll(dir.filePath(QLatin1String(name)), golden("fitting.ECU")));
    HistoryDialog dialog(dir.path(), [] { return EcuSettings{}; }, false,
                         [](const char *id) { return ExtraTexts::text(id, QStringLiteral("EN")); }, QStringLiteral("Close"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *list = dialog.list();
    QCOMPARE(list->rowCount(), 2);
    QCoreApplication::processEvents();
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    int columns = 0;
    for (int c = 0; c < list->columnCount(); ++c)
        columns += list->columnWidth(c);
    QVERIFY2(columns <= list->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2 px").arg(columns).arg(list->viewport()->width())));
}

QTEST_MAIN(TestUiAgree)
#include "test_ui_agree.moc"
