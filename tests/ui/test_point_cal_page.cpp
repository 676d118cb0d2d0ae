// Point calibration on the engine map page, on the demo ECU:
// the fitter revs the demo engine with the page's own control, selects
// points in the grid, starts with F6, and reads the speed to hold, the live
// speed against the band and "Calibration Completed" per point. What the
// simulated ECU holds at the end is what counts.

#include "tests/common/drivenwindow.h"
#include "tests/common/testwindow.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibration.h"
#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/text/extratexts.h"
#include "ui/controls/pagecontrol.h"
#include "widgets/gradientbar.h"
#include "widgets/mapchart.h"
#include "widgets/slider.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

void revDemo(TForm1 &f, int rpm)
{
    // As the fitter picks it in the page's control.
    const int index = f.demoSpeed->findData(rpm);
    QVERIFY(index >= 0);
    f.demoSpeed->setCurrentIndex(index);
    emit f.demoSpeed->activated(index);
}

void selectPoints(TForm1 &f, int first, int last)
{
    f.g->clearSelection();
    f.g->setCurrentCell(0, first);
    f.g->setRangeSelected(QTableWidgetSelectionRange(0, first, 0, last), true);
}

} // namespace

class TestPointCalPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void demoPointsOneAfterAnother();
    void outsideTheBandItWaitsAndStopSendsNothing();
    void panelKeepsTheChartAndGridInPlace();
    void runOfPointsSkipsAndSums();
    void escapeStopsThenCloses();

private:
    QTemporaryDir m_dir;
};

void TestPointCalPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestPointCalPage::demoPointsOneAfterAnother()
{
    // On a driven clock: two points take about a minute of engine time.
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))), clock);
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntilWithEvents([&] { return f.Ecu->IsLinkUp(); }, 10000));
    QVERIFY(f.demoSpeed->isVisible());
    // A car whose idle is already calibrated (base correction right) and
    // whose points 3 and 4 need +2 and -1.
    sim->setRightBaseCorrection(sim->settings().baseCorrection);
    sim->setMapNeed({0, 0, 2, -1, 0, 0, 0, 0, 0, 0, 0, 0});
    const int base = sim->settings().baseCorrection;
    revDemo(f, 1500);

    selectPoints(f, 3, 4);
    QTest::keyClick(&f, Qt::Key_F6);
    QVERIFY(!f.pointCalBtn->isEnabled());
    QVERIFY(f.pointCalStopBtn->isEnabled());
    QVERIFY(!f.startbtn->isEnabled());
    QCOMPARE(f.pointCalTarget->text(), QStringLiteral("Point 3: hold the engine at 1500 rpm (1350 to 1650)"));
    // The live speed, large, green once in the band.
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalRpm->palette().color(QPalette::WindowText) == QColor(0, 160, 0); }, 10000));
    QVERIFY(f.pointCalRpm->font().pointSizeF() >= 2 * f.font().pointSizeF());
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalBar->position() > 50; }, 20000));

    // Point 3 done; the page names the next speed to hold.
    QVERIFY2(time.runUntilWithEvents([&] { return f.pointCalInfo->text().contains(QLatin1String("Point 3: Calibration Completed")); },
                   60000),
             qPrintable(QStringLiteral("%1 | state %2 bar %3 point %4 rpm %5 trim %6")
                            .arg(f.pointCalInfo->text())
                            .arg(f.pointCal()->state())
                            .arg(f.pointCalBar->position())
                            .arg(sim->settings().correctionMap[2])
                            .arg(f.Ecu->EngineSpeed)
                            .arg(sim->trimRaw())));
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalInfo->text().contains(QLatin1String("Next: point 4, bring the engine to 2000 rpm")); },
                  2000));
    QCOMPARE(f.pointCalTarget->text(), QStringLiteral("Point 4: hold the engine at 2000 rpm (1850 to 2150)"));
    QVERIFY(std::abs(int(sim->settings().correctionMap[2]) - 34) <= 1);
    // The chart and grid show the ECU's point 3.
    QVERIFY(time.runUntilWithEvents([&] { return f.g->item(0, 3)->text() == QString::number(int(sim->settings().correctionMap[2]) - 32); },
                  3000));

    revDemo(f, 2000);
    QVERIFY2(time.runUntilWithEvents([&] { return f.pointCalInfo->text().contains(QLatin1String("Point 4: Calibration Completed")); }, 60000),
             qPrintable(f.pointCalInfo->text()));
    QVERIFY(f.pointCalBtn->isEnabled());
    QVERIFY(!f.pointCalStopBtn->isEnabled());
    QVERIFY(f.startbtn->isEnabled());

    const auto &map = sim->settings().correctionMap;
    QVERIFY2(std::abs(int(map[2]) - 34) <= 1, qPrintable(QString::number(map[2])));
    QVERIFY2(std::abs(int(map[3]) - 31) <= 1, qPrintable(QString::number(map[3])));
    for (int i : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11})
        QCOMPARE(int(map[std::size_t(i)]), 32);
    QCOMPARE(sim->settings().baseCorrection, base);
    QVERIFY(time.runUntilWithEvents([&] { return f.g->item(0, 4)->text() == QString::number(int(map[3]) - 32); }, 3000));
    qInfo("two points in %lld ms of driven time", time.nowMs());
}

void TestPointCalPage::outsideTheBandItWaitsAndStopSendsNothing()
{
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo2.ini"))));
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    EcuSimulator *sim = f.demoSimulator();
    QVERIFY(sim);
    QTRY_VERIFY_WITH_TIMEOUT(f.Ecu->IsLinkUp(), 10000);

    // Nothing selected but point 1 (the idle's): the page says what to do.
    selectPoints(f, 1, 1);
    f.pointCalBtn->click();
    QCOMPARE(f.pointCalInfo->text(), QStringLiteral("Select one or more of map points 2 to 12 in the grid first"));
    QVERIFY(f.pointCalBtn->isEnabled());

    // At idle, point 5 (2500 rpm) waits: red speed, the waiting text, no sample.
    selectPoints(f, 5, 5);
    f.pointCalBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.pointCalInfo->text(), QStringLiteral("Engine speed outside the band: waiting"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(f.pointCalRpm->palette().color(QPalette::WindowText) == QColor(255, 0, 0), 3000);
    QCOMPARE(f.pointCalBar->position(), 0);

    // In the band the run starts sampling; Stop then sends nothing at all.
    revDemo(f, 2500);
    QTRY_VERIFY_WITH_TIMEOUT(f.pointCalBar->position() > 5, 20000);
    QList<QByteArray> after;
    sim->onCommand = [&after](const QByteArray &payload) { after << payload; };
    f.pointCalStopBtn->click();
    QVERIFY(f.pointCalBtn->isEnabled());
    QVERIFY(!f.pointCalStopBtn->isEnabled());
    QTest::qWait(1500);
    for (const QByteArray &p : after) {
        const int code = static_cast<std::uint8_t>(p.at(0));
        QVERIFY2(code != 2 && code != 3 && code != 11 && code != 15 && code != 26, p.toHex().constData());
    }
    QVERIFY(!sim->runningOnGas());
    for (std::uint8_t v : sim->settings().correctionMap)
        QCOMPARE(int(v), 32);
    sim->onCommand = nullptr;

    // Every text of the panel follows the language.
    QVERIFY(f.ShowLanguage(QStringLiteral("DE")));
    QCOMPARE(f.pointCalBtn->text(), QStringLiteral("F6 Punkt kalibrieren"));
    QCOMPARE(f.demoSpeed->itemText(0), QStringLiteral("Leerlauf"));
}

// Opening the panel (F6) and closing it moves neither the chart nor the grid:
// a click aimed at a point lands on it.
void TestPointCalPage::panelKeepsTheChartAndGridInPlace()
{
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo3.ini"))));
    f.resize(1366, 768);
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_VERIFY_WITH_TIMEOUT(f.Ecu->IsLinkUp(), 10000);
    const auto place = [&f] {
        QCoreApplication::processEvents();
        return QList<QRect>{QRect(f.ch->mapTo(&f, QPoint()), f.ch->size()), QRect(f.g->mapTo(&f, QPoint()), f.g->size())};
    };
    const QString shots = qEnvironmentVariable("POINTCAL_SHOTS"); // DIR: pictures for the fitter's guide
    // In each language: closed, open (waiting, then a long line), closed again.
    for (const char *lang : {"EN", "AR", "TH", "DE"}) {
        QVERIFY(f.ShowLanguage(QString::fromLatin1(lang)));
        place(); // the language's own relayout settles first
        const QList<QRect> before = place();
        QVERIFY(before[0].height() >= 160);
        selectPoints(f, 5, 7);
        QTest::keyClick(&f, Qt::Key_F6);
        QVERIFY(f.PointCalBox->isVisible());
        QCOMPARE(f.PointCalStack->currentWidget(), f.PointCalBox);
        QCOMPARE(place(), before);
        QVERIFY(f.demoSpeed->isVisible()); // on the panel while it is open
        QVERIFY(f.PointCalBox->isAncestorOf(f.demoSpeed));
        QTRY_COMPARE_WITH_TIMEOUT(f.pointCalInfo->text(), ExtraTexts::text(ExtraTexts::kPointOutOfBand, QString::fromLatin1(lang)),
                                  3000);
        QCOMPARE(place(), before);
        if (!shots.isEmpty() && QByteArray(lang) == "AR")
            f.grab().save(shots + QStringLiteral("/point_calibration_panel_ar.png"));
        f.pointCalInfo->setText(QString(400, QLatin1Char('x')));
        f.pointCalTarget->setText(QString(400, QLatin1Char('y')));
        QCOMPARE(place(), before);
        f.pointCalStopBtn->click();
        f.pointCalCloseBtn->click();
        QCOMPARE(f.PointCalStack->currentWidget(), f.TntGroupBox17);
        QVERIFY(f.VrTrackBar1->isVisible());
        // The demo control goes back with it.
        QVERIFY(f.demoSpeed->isVisible());
        QVERIFY(f.TntGroupBox17->isAncestorOf(f.demoSpeed));
        QCOMPARE(place(), before);
    }
}

// Points 3 to 5: point 3 found, point 4's speed never comes (skipped when its
// minute is up), point 5 skipped by the fitter; "point k of n" with the time
// on the point, and at the end what moved.
void TestPointCalPage::runOfPointsSkipsAndSums()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo4.ini"))), clock);
    f.resize(1366, 768);
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntilWithEvents([&] { return f.Ecu->IsLinkUp(); }, 10000));
    sim->setRightBaseCorrection(sim->settings().baseCorrection);
    sim->setMapNeed({0, 0, 6, 3, 3, 0, 0, 0, 0, 0, 0, 0});
    // Every point's speed is on offer, and idle.
    QCOMPARE(f.demoSpeed->count(), 12);
    for (int point = 2; point <= 12; ++point)
        QVERIFY2(f.demoSpeed->findData(point * 500) >= 0, qPrintable(QString::number(point)));
    revDemo(f, 1500);

    selectPoints(f, 3, 5);
    QTest::keyClick(&f, Qt::Key_F6);
    QCOMPARE(f.pointCalCount->text(), QStringLiteral("Point 1 of 3 · 0:00"));
    time.runUntilWithEvents([] { return false; }, 5000);
    QCOMPARE(f.pointCalCount->text(), QStringLiteral("Point 1 of 3 · 0:05"));
    // The jump shows as one move.
    QVERIFY2(time.runUntilWithEvents([&] { return f.pointCalInfo->text().contains(QLatin1String("Raised by ")); }, 40000),
             qPrintable(f.pointCalInfo->text()));
    QVERIFY2(f.pointCalInfo->text().startsWith(QLatin1String("Raised by 6 to step +6"))
                 || f.pointCalInfo->text().startsWith(QLatin1String("Raised by 5 to step +5")),
             qPrintable(f.pointCalInfo->text()));
    const QString shots = qEnvironmentVariable("POINTCAL_SHOTS");
    if (!shots.isEmpty())
        f.grab().save(shots + QStringLiteral("/point_calibration_in_progress.png"));
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalCount->text().startsWith(QLatin1String("Point 2 of 3")); }, 30000));
    const int point3 = int(sim->settings().correctionMap[2]);
    QVERIFY2(std::abs(point3 - 38) <= 1, qPrintable(QString::number(point3)));
    QCOMPARE(f.pointCalTarget->text(), QStringLiteral("Point 4: hold the engine at 2000 rpm (1850 to 2150)"));

    // The engine stays at 1500: a minute later point 4 is skipped, and says so.
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalCount->text().startsWith(QLatin1String("Point 3 of 3")); }, 61000));
    QVERIFY(time.nowMs() > 60000);
    QVERIFY2(f.pointCalInfo->text().contains(QLatin1String("Point 4 skipped: the engine did not reach 2000 rpm within 60 s")),
             qPrintable(f.pointCalInfo->text()));
    QCOMPARE(f.pointCalTarget->text(), QStringLiteral("Point 5: hold the engine at 2500 rpm (2350 to 2650)"));
    QVERIFY(f.pointCalSkipBtn->isEnabled());
    time.runUntilWithEvents([] { return false; }, 3000);
    QCOMPARE(f.pointCalCount->text(), QStringLiteral("Point 3 of 3 · 0:03"));

    // The fitter skips point 5: the run is over, and says what it did.
    QList<QByteArray> after;
    sim->onCommand = [&after](const QByteArray &payload) { after << payload; };
    f.pointCalSkipBtn->click();
    QVERIFY(f.pointCalBtn->isEnabled());
    QVERIFY(!f.pointCalSkipBtn->isEnabled());
    QVERIFY(!f.pointCalStopBtn->isEnabled());
    const QString step3 = QStringLiteral("+%1").arg(point3 - 32);
    QVERIFY2(f.pointCalInfo->text().contains(QStringLiteral("1 of 3 points calibrated in ")), qPrintable(f.pointCalInfo->text()));
    QVERIFY2(f.pointCalInfo->text().contains(QStringLiteral("Point 3: 0 → %1 (").arg(step3)), qPrintable(f.pointCalInfo->text()));
    QVERIFY2(f.pointCalInfo->text().contains(QStringLiteral("Point 4: skipped, Point 5: skipped")), qPrintable(f.pointCalInfo->text()));
    QVERIFY(f.PointCalBox->isVisible()); // the summary stays until closed
    if (!shots.isEmpty())
        f.grab().save(shots + QStringLiteral("/point_calibration_summary.png"));
    time.runUntilWithEvents([] { return false; }, 2000);
    for (const QByteArray &p : after) {
        const int code = static_cast<std::uint8_t>(p.at(0));
        QVERIFY2(code != 2 && code != 3 && code != 11 && code != 15, p.toHex().constData());
    }
    sim->onCommand = nullptr;
    const auto &map = sim->settings().correctionMap;
    QCOMPARE(int(map[2]), point3);
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11})
        QCOMPARE(int(map[std::size_t(i)]), 32);
}

void TestPointCalPage::escapeStopsThenCloses()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo5.ini"))), clock);
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntilWithEvents([&] { return f.Ecu->IsLinkUp(); }, 10000));
    // Escape with no panel open does nothing of ours.
    QTest::keyClick(&f, Qt::Key_Escape);
    QCOMPARE(f.PointCalStack->currentWidget(), f.TntGroupBox17);
    revDemo(f, 2500);
    selectPoints(f, 5, 5);
    QTest::keyClick(&f, Qt::Key_F6);
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalBar->position() > 5; }, 20000));
    QList<QByteArray> after;
    sim->onCommand = [&after](const QByteArray &payload) { after << payload; };
    QTest::keyClick(&f, Qt::Key_Escape);
    QVERIFY(!f.pointCal()->isRunning());
    QVERIFY(f.pointCalBtn->isEnabled());
    QVERIFY(!f.pointCalStopBtn->isEnabled());
    QVERIFY2(f.pointCalInfo->text().contains(QLatin1String("Calibration stopped.")), qPrintable(f.pointCalInfo->text()));
    QCOMPARE(f.PointCalStack->currentWidget(), f.PointCalBox);
    time.runUntilWithEvents([] { return false; }, 3000);
    for (const QByteArray &p : after) {
        const int code = static_cast<std::uint8_t>(p.at(0));
        QVERIFY2(code != 2 && code != 3 && code != 11 && code != 15 && code != 26, p.toHex().constData());
    }
    sim->onCommand = nullptr;
    // A second Escape closes the panel.
    QTest::keyClick(&f, Qt::Key_Escape);
    QCOMPARE(f.PointCalStack->currentWidget(), f.TntGroupBox17);
}

QTEST_MAIN(TestPointCalPage)
#include "test_point_cal_page.moc"
