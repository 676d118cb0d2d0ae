// The advice a fitter gets when the serial device is not theirs to open:
// pellamor-cli run as an unprivileged user against a device owned by a
// group, its stderr and exit code checked from outside.

#include "ecu/porthint.h"

#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Checks the advice given when a serial device may not be opened, at two levels.
// PortPermissionHint is called directly on paths where it must return nothing, and the CLI is run
// as the user nobody against a plain file that plays the device. That second test is driven by a
// table: a row names a kind of group, a file mode and whether the usermod advice is due. The test
// then finds such a group on the machine, hands the file to it, starts the CLI through setpriv and
// reads its exit code and stderr. It needs root, and skips when the user, the tool or a fitting
// group is absent.
class TestPortHint : public QObject {
    Q_OBJECT

private slots:
    void noHintWhenOpeningIsAllowedOrTheDeviceIsAbsent();
    void cliNamesTheDevicesGroup_data();
    void cliNamesTheDevicesGroup();
};

void TestPortHint::noHintWhenOpeningIsAllowedOrTheDeviceIsAbsent()
{
#ifndef Q_OS_UNIX
    QVERIFY(PortPermissionHint(QStringLiteral("COM3")).isEmpty());
#else
    // The file is created by this very process, so it can open it whatever user runs the test.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mine = dir.filePath(QStringLiteral("ttyMINE"));
    QFile file(mine);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(PortPermissionHint(mine).isEmpty());                          // ours to open
    QVERIFY(PortPermissionHint(dir.filePath(QStringLiteral("ttyNONE"))).isEmpty()); // absent
    QVERIFY(PortPermissionHint(QStringLiteral("ttyUSB-not-there-97")).isEmpty());
#endif
}

#ifdef Q_OS_UNIX
namespace {
// A group that exists, other than those in `avoid`; -1 when none.
int someGroup(const QStringList &names, const QList<int> &avoid)
{
    // Names are tried in the order given, so the caller puts its preferred group first. The gid is
    // copied out at once because getgrnam may reuse its result buffer on the next call.
    for (const QString &name : names) {
        if (const struct group *g = ::getgrnam(name.toLocal8Bit().constData()); g && !avoid.contains(int(g->gr_gid)))
            return int(g->gr_gid);
    }
    return -1;
}

QString groupName(int gid)
{
    // A gid without a group entry is shown as its decimal number, so 4242 becomes "4242"; the CLI
    // must print the same text.
    const struct group *g = ::getgrgid(gid_t(gid));
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}
} // namespace
#endif

void TestPortHint::cliNamesTheDevicesGroup_data()
{
    QTest::addColumn<QString>("group"); // "" for a number no group has
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("advice"); // the usermod advice is expected

    // Two groups, so the name must come from the device and not from the code.
    QTest::newRow("dialout, rw for the group") << QStringLiteral("dialout") << 0660 << true;
    QTest::newRow("another group, rw for the group") << QStringLiteral("other") << 0660 << true;
    // The empty string matches neither named kind in the test, which then searches for an unused
    // gid from 4242 up.
    QTest::newRow("group without a name") << QString() << 0660 << true;
    // Opening for reading and writing would still fail for a member of the group, so no usermod
    // advice is due.
    QTest::newRow("group may only read") << QStringLiteral("dialout") << 0640 << false;
    QTest::newRow("owner only") << QStringLiteral("dialout") << 0600 << false;
}

void TestPortHint::cliNamesTheDevicesGroup()
{
#ifndef Q_OS_UNIX
    QSKIP("device groups are a POSIX matter");
#else
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, advice);

    if (::geteuid() != 0)
        QSKIP("needs root to give a file to a group and to run the program as another user");
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs the user nobody and setpriv");
    // With one of these groups on the device, mode 0660 could let the CLI open it, and there would
    // be no error to check.
    const QList<int> nobodysGroups{int(nobody->pw_gid), 0};

    // Stays -1 until a group is found. The "other" kind also avoids the group that the "dialout"
    // kind would pick, so the two rows cannot test the same name.
    int gid = -1;
    if (group == QLatin1String("dialout"))
        gid = someGroup({QStringLiteral("dialout"), QStringLiteral("uucp")}, nobodysGroups);
    else if (group == QLatin1String("other"))
        gid = someGroup({QStringLiteral("plugdev"), QStringLiteral("audio"), QStringLiteral("video"),
                         QStringLiteral("tty"), QStringLiteral("disk")},
                        QList<int>(nobodysGroups) << someGroup({QStringLiteral("dialout"), QStringLiteral("uucp")}, {}));
    else
        for (int candidate = 4242; candidate < 4300 && gid < 0; ++candidate)
            if (!::getgrgid(gid_t(candidate)))
                gid = candidate;
    if (gid < 0)
        QSKIP("no suitable group on this machine");
    const QString expectedGroup = groupName(gid);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0755) == 0); // nobody may look inside
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray path = device.toLocal8Bit();
    // Root owns the file and nobody is outside its group, so the last octal digit decides for the
    // CLI. It is 0 in every row, hence opening fails.
    QVERIFY(::chown(path.constData(), 0, gid_t(gid)) == 0);
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);

    QProcess cli;
    // setpriv changes user and group and then runs the CLI. Without --clear-groups the CLI would
    // keep root's supplementary groups, and one of them might open the device.
    cli.setProgram(QStringLiteral("setpriv"));
    cli.setArguments({QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                      QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral(CLI_PATH),
                      QStringLiteral("monitor"), QStringLiteral("--port"), device, QStringLiteral("--duration"),
                      QStringLiteral("2")});
    cli.start();
    QVERIFY(cli.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 3); // the port cannot be opened
    QVERIFY2(err.contains(device), qPrintable(err));
    if (advice) {
        QVERIFY2(err.contains(QStringLiteral("belongs to the group \"%1\"").arg(expectedGroup)), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(expectedGroup)), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("log out and log in again")), qPrintable(err));
    } else {
        QVERIFY2(!err.contains(QStringLiteral("usermod")), qPrintable(err)); // joining would not help
        QVERIFY2(err.contains(QStringLiteral("ask the administrator")), qPrintable(err));
    }
#endif
}

QTEST_GUILESS_MAIN(TestPortHint)
#include "test_porthint.moc"
