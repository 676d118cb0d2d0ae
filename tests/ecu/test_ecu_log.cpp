// The link's diagnostic log in process, for what cannot be reached from
// outside: a value the command set refuses (the window's controls and the
// file checks never hand one over) is logged with the value and its range,
// and nothing goes out. The lines are caught by a message handler, as the
// --log file's would be.

#include "ecu/eculog.h"
#include "tests/ecu/ecutestkit.h"

#include <QtTest>

#include <functional>

namespace {

QStringList g_caught;
QtMessageHandler g_previous = nullptr;

void catchOurs(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category).startsWith("pellamor.")) {
        g_caught << QStringLiteral("%1 %2: %3")
                        .arg(QLatin1String(context.category))
                        .arg(type == QtWarningMsg ? QStringLiteral("warning") : QStringLiteral("info"), message);
        return;
    }
    g_previous(type, context, message);
}

using Command = std::function<void(Tecu &)>;

} // namespace

Q_DECLARE_METATYPE(Command)

class TestEcuLog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        g_caught.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("pellamor.*=true"));
        g_previous = qInstallMessageHandler(catchOurs);
    }
    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    void refusedValuesAreLoggedAndNotSent_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("line");
        QTest::newRow("change-over temperature 0") << Command([](Tecu &e) { e.SendChangeOverTemp(0); })
                                                   << "pellamor.link warning: change-over temperature 0 refused (1..1019), nothing sent";
        QTest::newRow("change-over temperature 1020") << Command([](Tecu &e) { e.SendChangeOverTemp(1020); })
                                                      << "pellamor.link warning: change-over temperature 1020 refused (1..1019), nothing sent";
        QTest::newRow("tank Max 1023") << Command([](Tecu &e) { e.SendTankHigh(1023); })
                                       << "pellamor.link warning: tank Max threshold 1023 refused (1..1022), nothing sent";
        QTest::newRow("tank Min 0, other given") << Command([](Tecu &e) { e.SendTankLow(0, 900); })
                                                 << "pellamor.link warning: tank Min threshold 0 refused (1..1022), nothing sent";
        QTest::newRow("divider 9") << Command([](Tecu &e) { e.SendRpmDivider(9); })
                                   << "pellamor.link warning: engine-speed divider 9 refused (1..8), nothing sent";
    }
    void refusedValuesAreLoggedAndNotSent()
    {
        QFETCH(Command, command);
        QFETCH(QString, line);
        EcuRig rig;
        rig.port->written.clear();
        g_caught.clear();
        command(rig.ecu);
        QCOMPARE(rig.port->written, QByteArray());
        QCOMPARE(g_caught, QStringList{line});
    }

    // A closed port drops the command, and the log says which.
    void aCommandOnAClosedPortIsLoggedAsNotSent()
    {
        EcuRig rig;
        rig.port->close();
        g_caught.clear();
        rig.ecu.SendBaseCorrection(50);
        QCOMPARE(rig.port->written, QByteArray());
        QCOMPARE(g_caught, QStringList{"pellamor.link warning: not sent, the port is not open: 0f 4d"});
    }
};

QTEST_GUILESS_MAIN(TestEcuLog)
#include "test_ecu_log.moc"
