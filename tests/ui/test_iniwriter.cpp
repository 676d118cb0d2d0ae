// Writing one INI key without QSettings' disk sync: the bytes on disk, what
// QSettings reads back from them, and the failures the window must report.

#include "ui/platform/iniwriter.h"
#include "tests/common/mounts.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Checks IniWriter::WriteValue by its return value, by the exact bytes it leaves and by what else
// is in the folder. The table-driven test runs once per data row: it lays down the old file,
// writes one key under Main, then compares the raw bytes and reads the key back through QSettings.
// The failure test covers the NotPlain and Failed results. Each test works in its own temporary
// folder, and WaitForIniSync comes before the results of a write are inspected.
class TestIniWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesTheKeyKeepingTheRest_data();
    void writesTheKeyKeepingTheRest();
    void failures();
};

void TestIniWriter::writesTheKeyKeepingTheRest_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // With empty bytes the test creates neither the file nor its folder, so this row also needs
    // the writer to make "sub".
    QTest::newRow("no file") << QByteArray() << "Comport" << "/dev/ttyUSB0"
                             << QByteArray("[Main]\nComport=/dev/ttyUSB0\n");
    QTest::newRow("replaced in place")
        << QByteArray("; workshop laptop\n[Main]\nComport=COM1\nLanguage=EN\n\n[Other]\nComport=keep\n")
        << "Comport" << "DEMO"
        << QByteArray("; workshop laptop\n[Main]\nComport=DEMO\nLanguage=EN\n\n[Other]\nComport=keep\n");
    // The new key goes after the last entry of its section, ahead of the blank line that separates
    // it from [Other].
    QTest::newRow("added at the section's end")
        << QByteArray("[Main]\nComport=COM3\n\n[Other]\nx=1\n") << "Language" << "TH"
        << QByteArray("[Main]\nComport=COM3\nLanguage=TH\n\n[Other]\nx=1\n");
    // The old text has no final newline. The expected bytes end that line first, then leave one
    // blank line before the new section, so x=1 and [Main] cannot run together.
    QTest::newRow("section added") << QByteArray("[Other]\nx=1") << "Language" << "FA"
                                   << QByteArray("[Other]\nx=1\n\n[Main]\nLanguage=FA\n");
    // Readers take the last of two equal keys: a language change must not
    // write the first and leave the second to win at the next start.
    QTest::newRow("duplicate key")
        << QByteArray("[Main]\nLanguage=EN\nComport=COM1\nLanguage=RU\n") << "Language" << "DE"
        << QByteArray("[Main]\nLanguage=DE\nComport=COM1\n");
    // Only the second Language goes; Comport=COM2 beside it and the Language under [Other] stay.
    QTest::newRow("duplicate key in a second section of the name")
        << QByteArray("[Main]\nLanguage=EN\n\n[Other]\nLanguage=keep\n\n[Main]\nLanguage=RU\nComport=COM2\n")
        << "Language" << "TH"
        << QByteArray("[Main]\nLanguage=TH\n\n[Other]\nLanguage=keep\n\n[Main]\nComport=COM2\n");
    // The whole line is rewritten: indent, blanks around the equals sign and the CR all go.
    QTest::newRow("blanks around the old entry") << QByteArray("[Main]\n  Comport = COM9  \r\n") << "Comport"
                                                 << "COM10" << QByteArray("[Main]\nComport=COM10\n");
}

void TestIniWriter::writesTheKeyKeepingTheRest()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/PellamorSetup.ini"));
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
        // Local to this block, so the old bytes are flushed and the file closed before WriteValue
        // runs.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QCOMPARE(IniWriter::WriteValue(path, QStringLiteral("Main"), key, value), IniWriter::Result::Written);
    IniWriter::WaitForIniSync();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), after);
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Main/") + key).toString(), value);
    // Nothing left beside it.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("PellamorSetup.ini")});
}

void TestIniWriter::failures()
{
    QTemporaryDir dir;
    // A value QSettings would quote goes the QSettings way.
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    QCOMPARE(IniWriter::WriteValue(path, QStringLiteral("Main"), QStringLiteral("Comport"), QStringLiteral("COM 1;x")),
             IniWriter::Result::NotPlain);
    // A refused value must leave no empty file behind.
    QVERIFY(!QFile::exists(path));
    // A folder where the file should be.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b.ini"))));
    QCOMPARE(IniWriter::WriteValue(dir.filePath(QStringLiteral("b.ini")), QStringLiteral("Main"),
                                   QStringLiteral("Comport"), QStringLiteral("COM1")),
             IniWriter::Result::Failed);
    // A read-only file stays as it was.
    const QString locked = dir.filePath(QStringLiteral("c.ini"));
    {
        QFile f(locked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Main]\nComport=COM1\n");
    }
    WriteBlocker readOnly;
    if (!readOnly.makeReadOnly(locked))
        QSKIP("cannot make a file read-only here");
    // Kept in a variable because a failing QCOMPARE returns from the function at once; the block
    // is released before anything is compared.
    const IniWriter::Result result =
        IniWriter::WriteValue(locked, QStringLiteral("Main"), QStringLiteral("Comport"), QStringLiteral("COM2"));
    IniWriter::WaitForIniSync();
    // b.ini is a folder and QDir::Files leaves it out, so c.ini is the only name expected.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    readOnly.release();
    QCOMPARE(result, IniWriter::Result::Failed);
    QCOMPARE(left, QStringList{QStringLiteral("c.ini")}); // no temporary file left beside it
    QFile f(locked);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Main]\nComport=COM1\n"));
}

QTEST_GUILESS_MAIN(TestIniWriter)
#include "test_iniwriter.moc"
