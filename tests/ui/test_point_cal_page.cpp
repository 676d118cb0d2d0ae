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

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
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
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))));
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
    QVERIFY(time.runUntilWithEvents([&] { return f.pointCalInfo->text().contains(QLatin1String("Point 4: Calibration Completed")); }, 60000));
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

QTEST_MAIN(TestPointCalPage)
#include "test_point_cal_page.moc"
