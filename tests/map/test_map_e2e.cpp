// The map editor end to end: the window on a pseudo-terminal served by
// ecusim, as on a car. F8 on the window reaches the ECU as one map frame
// about a second later, and the grid then shows what the ECU reports.

#include "tests/common/testwindow.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/simlog.h"
#include "ecu/ecuclass_k8.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestMapEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void f8ReachesTheEcuOnceASecondLaterAndComesBack();

private:
    EcuSimProcess m_sim;
    SimCommandReader m_commands;
};

void TestMapEndToEnd::cleanup()
{
    m_sim.stop();
}

void TestMapEndToEnd::f8ReachesTheEcuOnceASecondLaterAndComesBack()
{
    // Point 4 starts at step 8 (map value 40).
    const QString path =
        m_sim.startSim({QStringLiteral("--seed"), QStringLiteral("4"), QStringLiteral("--log-commands"),
                        QStringLiteral("--map"), QStringLiteral("32,32,32,40,32,32,32,32,32,32,32,32")});
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    QTemporaryDir dir;
    TForm1::Options o = windowOptions(dir.filePath(QStringLiteral("e2e.ini")), path, {path});
    TForm1 f(o);
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(f.g->item(0, 4)->text(), QStringLiteral("8"), 5000);

    int reports = 0;
    auto show = f.Ecu->OnCorrectionMapChanged;
    f.Ecu->OnCorrectionMapChanged = [&] {
        ++reports;
        show();
    };

    f.tab1->setCurrentWidget(f.tabharita);
    QTest::mouseClick(f.g->viewport(), Qt::LeftButton, {}, f.g->visualItemRect(f.g->item(0, 4)).center());
    m_commands.take(m_sim);
    QElapsedTimer sincePress;
    QTest::keyClick(f.tab1->currentWidget(), Qt::Key_F8);
    sincePress.start();
    QCOMPARE(f.g->item(0, 4)->text(), QStringLiteral("9"));

    // The map frame (code 11, points as 127 - value) reaches the ECU once.
    QList<QByteArray> maps;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (const QByteArray &c : m_commands.take(m_sim))
            if (c.at(0) == 11)
                maps << c;
        return !maps.isEmpty();
    }(), 10000);
    const qint64 arrived = sincePress.elapsed();
    QVERIFY2(arrived >= 900, qPrintable(QString::number(arrived)));
    QVERIFY2(arrived < 5000, qPrintable(QString::number(arrived))); // a busy machine, generous
    QCOMPARE(maps.first().toHex(' '), QByteArray("0b 5f 5f 5f 56 5f 5f 5f 5f 5f 5f 5f 5f"));
    qInfo("map frame at the ECU %lld ms after F8", arrived);

    // The ECU reports the map it keeps, and the grid shows it.
    QTRY_VERIFY_WITH_TIMEOUT(reports >= 1, 5000);
    QCOMPARE(int(f.Ecu->CorrectionMap[3]), 41);
    QCOMPARE(f.g->item(0, 4)->text(), QStringLiteral("9"));

    // Only one map went out for the one key press. A second one could come
    // from the editor's one-second timer, which is no longer armed, or in
    // answer to the ECU's report, which has come: it would then be on the
    // line before the request below, and the ECU logs what it receives in
    // order.
    QVERIFY(!f.tt->isActive());
    reports = 0;
    f.Ecu->SendRequest();
    bool requestSeen = false;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (const QByteArray &c : requestSeen ? QList<QByteArray>() : m_commands.take(m_sim)) {
            if (requestSeen)
                break;
            if (c.at(0) == 12)
                requestSeen = true;
            else if (c.at(0) == 11)
                maps << c;
        }
        return requestSeen;
    }(), 5000);
    QCOMPARE(maps.size(), 1);

    // Asked again, the ECU still holds it.
    QTRY_VERIFY_WITH_TIMEOUT(reports >= 1, 5000);
    QCOMPARE(f.g->item(0, 4)->text(), QStringLiteral("9"));
}

QTEST_MAIN(TestMapEndToEnd)
#include "test_map_e2e.moc"
