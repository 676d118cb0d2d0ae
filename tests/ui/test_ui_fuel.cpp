// F1 asks the ECU for gas; the ECU may stay on petrol (a cold reducer, too
// little gas pressure, or reasons of its own). The window then says so in
// the status bar, with the reason it can see, instead of leaving the fitter
// pressing F1 at a screen where nothing changes. On the demo ECU, driven.

#include "tests/common/drivenwindow.h"
#include "tests/common/testwindow.h"

#include "ecu/ecuclass_k8.h"
#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/text/extratexts.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kStill = QStringLiteral("The ECU is still on petrol");

} // namespace

class TestUiFuel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stillOnPetrolIsSaid_data();
    void stillOnPetrolIsSaid();
    void noteGoesWithTheNextRequestAndTheLink();

private:
    QTemporaryDir m_dir;
};

void TestUiFuel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestUiFuel::stillOnPetrolIsSaid_data()
{
    QTest::addColumn<int>("fault");          // the demo ECU's, -1 for none
    QTest::addColumn<int>("changeOverTemp"); // deg C; the demo reducer starts near 27
    QTest::addColumn<QString>("note");       // in panel 3 (%1 the reducer, %2 the pressure); empty: none
    const int refuses = int(EcuSimulator::Fault::RefusesGas);
    QTest::newRow("changes over: nothing said") << -1 << 0 << QString();
    QTest::newRow("cold reducer") << refuses << 120 << "The ECU is still on petrol: reducer %1 °C, gas above 120 °C";
    // The minimum is the demo ECU's 112 counts.
    QTest::newRow("empty tank") << int(EcuSimulator::Fault::EmptyTank) << 0
                                << "The ECU is still on petrol: gas pressure %2 bar, minimum 0.50 bar";
    QTest::newRow("no reason the window sees") << refuses << 0 << kStill;
}

void TestUiFuel::stillOnPetrolIsSaid()
{
    QFETCH(int, fault);
    QFETCH(int, changeOverTemp);
    QFETCH(QString, note);
    const bool refuses = fault >= 0;
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("fuel.ini"))), clock);
    f.show();
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp() && f.Ecu->Temperature > 0; }, 10000));
    if (refuses)
        sim->setFault(EcuSimulator::Fault(fault));
    EcuSimulator::Settings s = sim->settings();
    s.changeOverTemp = changeOverTemp;
    sim->setSettings(s);
    // The window learns it from the ECU's next status report.
    QVERIFY(time.runUntil([&] { return f.Ecu->ChangeOverTemp == std::uint32_t(changeOverTemp); }, 5000));
    QVERIFY(time.runUntil([&] { return (f.Ecu->GasPressure < 10) == (fault == int(EcuSimulator::Fault::EmptyTank)); }, 5000));

    f.asivic->trigger(); // F1
    QVERIFY(f.gasWaitTimer()->isActive());
    // The demo ECU changes over 1.5 s after the request.
    const bool onGas = time.runUntil([&] { return f.Ecu->RunningOnGas != 0; }, 3000);
    QCOMPARE(onGas, !refuses);
    if (onGas) {
        QVERIFY(!f.gasWaitTimer()->isActive());
        QVERIFY(!f.sbPanel(3).contains(kStill));
        return;
    }
    // Still on petrol: the wait runs out, in driven time like the rest.
    QVERIFY(f.gasWaitTimer()->isActive());
    QVERIFY(time.runUntil([&] { return !f.gasWaitTimer()->isActive(); }, TForm1::kGasWaitMs));
    const QString expected = QString(note)
                                 .replace(QStringLiteral("%1"), QString::number(f.Ecu->Temperature / 100))
                                 .replace(QStringLiteral("%2"), TForm1::FormatNumber(f.Ecu->GasPressure * 0.0044803225806451605, 2));
    // First in the panel, and wrapped rather than cut on a narrow window.
    QVERIFY2(f.sbPanel(3).startsWith(expected), qPrintable(f.sbPanel(3) + QStringLiteral(" / ") + expected));
    auto *panel = f.sb->findChild<QLabel *>(QStringLiteral("sb3"));
    QVERIFY(panel);
    QVERIFY(panel->wordWrap());
}

void TestUiFuel::noteGoesWithTheNextRequestAndTheLink()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("fuel2.ini"))), clock);
    f.show();
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    sim->setFault(EcuSimulator::Fault::RefusesGas);
    auto refusedOnce = [&] {
        f.asivic->trigger();
        time.advance(2000);
        QVERIFY(time.runUntil([&] { return !f.gasWaitTimer()->isActive(); }, TForm1::kGasWaitMs));
        QVERIFY(f.sbPanel(3).contains(kStill));
    };
    refusedOnce();
    // F1 again: a new request, the old note no longer holds.
    f.asivic->trigger();
    QVERIFY(!f.sbPanel(3).contains(kStill));
    QVERIFY(f.gasWaitTimer()->isActive());
    f.gasWaitTimer()->stop();

    // The ECU gives in later on its own: the note goes when it reports gas.
    refusedOnce();
    sim->setFault(EcuSimulator::Fault::RefusesGas, false);
    f.asivic->trigger();
    QVERIFY(time.runUntil([&] { return f.Ecu->RunningOnGas != 0; }, 3000));
    QVERIFY(!f.sbPanel(3).contains(kStill));

    // Back to petrol, refused again, then the link goes: the note with it.
    f.asivic->trigger();
    QVERIFY(time.runUntil([&] { return f.Ecu->RunningOnGas == 0; }, 5000));
    sim->setFault(EcuSimulator::Fault::RefusesGas);
    refusedOnce();
    sim->setFault(EcuSimulator::Fault::Silence);
    QVERIFY(time.runUntil([&] { return !f.Ecu->IsLinkUp(); }, 5000));
    QVERIFY(!f.sbPanel(3).contains(kStill));
    // Nor does it come back with the link: nobody asked for gas since.
    sim->setFault(EcuSimulator::Fault::Silence, false);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 15000));
    QVERIFY(!f.sbPanel(3).contains(kStill));
}

QTEST_MAIN(TestUiFuel)
#include "test_ui_fuel.moc"
