// The recording CSV reader on files written here byte by byte: rows that
// straddle the reader's blocks, line ends of both kinds, a last line without
// one, lines too long, rows with the wrong number of cells, and cells as
// the recorder writes them.

#include "files/recordingcsv.h"

#include <QTemporaryDir>
#include <QtTest>

// Writes small CSV files into a temporary directory and reads them back through RecordingCsv. Qt
// Test runs each _data slot first and then its test once per table row. The file tests share one
// path: write() returns the name of a fresh file, open() takes the header, and next() delivers
// rows until it returns false. That false means either the end or a refusal, so error() is looked
// at afterwards to tell them apart. cells() needs no file, because it calls the static cell
// parsers directly.
class TestRecordingCsv : public QObject {
    Q_OBJECT

private slots:
    void rowsWhateverTheBlocks_data();
    void rowsWhateverTheBlocks();
    void refuses_data();
    void refuses();
    void cells_data();
    void cells();
    void rewindsAndNamesColumns();

private:
    QString write(const QByteArray &bytes)
    {
        // The counter gives every call its own name, r1.csv first, so no file is overwritten
        // within a test object's life.
        const QString path = m_dir.filePath(QStringLiteral("r%1.csv").arg(++m_files));
        QFile f(path);
        // f closes when it goes out of scope, so the bytes are on disk before the caller opens the
        // path. A failed or short write gives an empty path instead.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    QTemporaryDir m_dir;
    int m_files = 0;
};

// Rows of every length around the block size: each comes back whole, in
// order, with the right line number.
void TestRecordingCsv::rowsWhateverTheBlocks_data()
{
    QTest::addColumn<int>("padding"); // bytes of the text cell of each row
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("lastLineEnded");

    QTest::newRow("short rows, LF") << 10 << QByteArray("\n") << true;
    QTest::newRow("short rows, CRLF, last line without an end") << 10 << QByteArray("\r\n") << false;
    QTest::newRow("rows of 1000 bytes: a row across each block boundary") << 1000 << QByteArray("\r\n") << true;
    // The 40 bytes left over hold the time, two commas, the rpm and the line end.
    QTest::newRow("rows just under the line limit") << int(RecordingCsv::kMaxLineBytes) - 40 << QByteArray("\n") << false;
}

void TestRecordingCsv::rowsWhateverTheBlocks()
{
    QFETCH(int, padding);
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, lastLineEnded);
    QByteArray bytes = "time_s,text,rpm" + lineEnd;
    // padding + 20 is roughly one row's size, so the file spans about three blocks. The 7 added
    // rows guarantee that row 5, with the blank line after it, exists and is not the last.
    const int rows = int(3 * RecordingCsv::kBlockBytes / (padding + 20)) + 7;
    for (int i = 0; i < rows; ++i) {
        // The letter changes from row to row, so bytes taken from a neighbouring row show up at
        // the front or back of the cell.
        bytes += QByteArray::number(i * 0.025, 'f', 3) + ',' + QByteArray(padding, char('a' + i % 26)) + ','
            + QByteArray::number(800 + i);
        if (i + 1 < rows || lastLineEnded)
            bytes += lineEnd;
        if (i == 5)
            bytes += lineEnd; // a blank line is skipped
    }
    RecordingCsv csv;
    QString error;
    QVERIFY2(csv.open(write(bytes), &error), qPrintable(error));
    QVector<QByteArrayView> cells;
    // Deliberately not the file's order: cells must come back in the order asked for, here rpm,
    // text, time.
    const QVector<int> want{csv.column(u"rpm"), csv.column(u"text"), csv.timeColumn()};
    int n = 0;
    while (csv.next(cells, want)) {
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells.at(0).toInt(), 800 + n);
        QCOMPARE(cells.at(1).size(), qsizetype(padding));
        QVERIFY(cells.at(1).front() == char('a' + n % 26) && cells.at(1).back() == char('a' + n % 26));
        QCOMPARE(cells.at(2).toByteArray(), QByteArray::number(n * 0.025, 'f', 3));
        QCOMPARE(csv.lineNumber(), qint64(n + 2 + (n > 5 ? 1 : 0)));
        ++n;
    }
    QVERIFY2(csv.error().isEmpty(), qPrintable(csv.error()));
    QCOMPARE(n, rows);
    // Every byte must be consumed, even when the last line has no end.
    QCOMPARE(csv.position(), csv.fileSize());
}

void TestRecordingCsv::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // False when open() itself must refuse the file, true when the refusal must come from next().
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");

    const QByteArray head = "time_s,rpm\n";
    QTest::newRow("empty") << QByteArray() << false << "empty file, no header line";
    QTest::newRow("no time_s") << QByteArray("rpm,lambda_v\n800,0.4\n") << false << "no time_s column";
    QTest::newRow("a header longer than the limit")
        << QByteArray(RecordingCsv::kMaxLineBytes + 1, 'x') << false << "line 1 is longer than";
    // The long row starts at byte 17, after 11 bytes of header and 6 of the first row, so a run of
    // a whole block must cross a boundary.
    QTest::newRow("a row longer than the limit, across blocks")
        << head + "0,800\n" + QByteArray(RecordingCsv::kBlockBytes, '1') + "\n" << true << "line 3 is longer than";
    // "0," and the digits make exactly kMaxLineBytes before the line feed, and that is already
    // refused.
    QTest::newRow("a row just over the limit")
        << head + "0," + QByteArray(RecordingCsv::kMaxLineBytes - 2, '1') + "\n" << true << "line 2 is longer than";
    QTest::newRow("a row of too many cells") << head + "0,800\n1,800,5\n" << true << "line 3 has 3 cells, the header 2";
    QTest::newRow("a row of too few cells") << head + "0\n" << true << "line 2 has 1 cells, the header 2";
}

void TestRecordingCsv::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    RecordingCsv csv;
    QString error;
    QCOMPARE(csv.open(write(bytes), &error), opens);
    if (opens) {
        QVector<QByteArrayView> cells;
        // Good rows before the bad one are read and dropped; the refusal ends the loop.
        while (csv.next(cells, {0, 1})) {
        }
        error = csv.error();
    }
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestRecordingCsv::cells_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<int>("kind"); // RecordingCsv::Cell
    QTest::addColumn<double>("value");

    using C = RecordingCsv::Cell;
    QTest::newRow("a time") << QByteArray("12.345") << int(C::Value) << 12.345;
    QTest::newRow("blanks around") << QByteArray("  3.51 ") << int(C::Value) << 3.51;
    QTest::newRow("a plus sign") << QByteArray("+2") << int(C::Value) << 2.0;
    QTest::newRow("negative") << QByteArray("-0.5") << int(C::Value) << -0.5;
    QTest::newRow("gas") << QByteArray("gas") << int(C::Value) << 1.0;
    QTest::newRow("petrol") << QByteArray("petrol") << int(C::Value) << 0.0;
    QTest::newRow("blank") << QByteArray("") << int(C::Blank) << 0.0;
    QTest::newRow("text") << QByteArray("soon") << int(C::Blank) << 0.0;
    QTest::newRow("a number and text") << QByteArray("12abc") << int(C::Blank) << 0.0;
    // The syntax is a valid number but the value overflows a double, so it is kept apart from
    // Blank, which stands for text.
    QTest::newRow("beyond a double") << QByteArray("1e999") << int(C::NotFinite) << 0.0;
    QTest::newRow("inf") << QByteArray("-inf") << int(C::NotFinite) << 0.0;
    QTest::newRow("NaN") << QByteArray("NaN") << int(C::NotFinite) << 0.0;
}

void TestRecordingCsv::cells()
{
    QFETCH(QByteArray, cell);
    QFETCH(int, kind);
    QFETCH(double, value);
    // No table row expects -99, so a Value result that leaves v unwritten fails, even for petrol's
    // 0.
    double v = -99;
    QCOMPARE(int(RecordingCsv::readCell(cell, v)), kind);
    if (kind == int(RecordingCsv::Cell::Value))
        QCOMPARE(v, value);
    // number(): finite numbers only, the fuel's words not.
    const auto n = RecordingCsv::number(cell);
    // readCell() turns gas into 1 and petrol into 0, but number() must return nothing for both.
    const bool isNumber = kind == int(RecordingCsv::Cell::Value) && cell != "gas" && cell != "petrol";
    QCOMPARE(n.has_value(), isNumber);
}

void TestRecordingCsv::rewindsAndNamesColumns()
{
    RecordingCsv csv;
    QString error;
    // The blanks around rpm and the carriage return after fuel must not end up in the column
    // names.
    QVERIFY(csv.open(write("time_s, rpm ,fuel\r\n0,800,petrol\r\n1,900,gas\r\n"), &error));
    QCOMPARE(csv.columns(), (QStringList{"time_s", "rpm", "fuel"}));
    QCOMPARE(csv.column(u"rpm"), 1);
    QCOMPARE(csv.column(u"lambda_v"), -1);
    QList<QByteArray> cells;
    for (int pass = 0; pass < 2; ++pass) {
        // -1 is what column() returns for a missing name. It yields an empty cell in its place, so
        // the cells after it keep their positions.
        QVERIFY(csv.next(cells, {2, -1, 1}));
        QCOMPARE(cells, (QList<QByteArray>{"petrol", "", "800"}));
        QVERIFY(csv.next(cells, {2, -1, 1}));
        QCOMPARE(cells, (QList<QByteArray>{"gas", "", "900"}));
        QVERIFY(!csv.next(cells, {2}));
        QVERIFY(csv.error().isEmpty());
        // Rewinding after the end must lead back to the first data row, not the header: the second
        // pass expects petrol first again.
        QVERIFY(csv.rewind(&error));
    }
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecordingCsv)
#include "test_recording_csv.moc"
