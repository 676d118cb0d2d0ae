// The drive viewer on the window: two recordings overlaid and aligned at
// their starts, the values at cursors A and B and their differences as a
// screen reader reads them, files that are no recording, and a drive the
// recorder wrote from the simulated ECU.

#include "tests/common/testwindow.h"
#include "tests/common/modalwindows.h"
#include "tests/common/simport.h"
#include "ui/window/Unit1.h"

#include "ui/dialogs/driveviewerdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/recorder.h"
#include "widgets/timechart.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// A recording's CSV as the recorder writes it (its header), one row every
// `step` seconds from `start`; `fill` sets the cells of the row at time t.
void writeDrive(const QString &path, double start, double step, int rows,
                const std::function<void(double t, QMap<QString, QString> &row)> &fill)
{
    const QStringList columns = Recorder::csvColumns();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(columns.join(QLatin1Char(',')).toUtf8() + '\n');
    for (int i = 0; i < rows; ++i) {
        const double t = start + i * step;
        QMap<QString, QString> row;
        row[QStringLiteral("time_s")] = QString::number(t, 'f', 3);
        fill(t - start, row);
        QStringList cells;
        for (const QString &c : columns)
            cells << row.value(c);
        f.write(cells.join(QLatin1Char(',')).toUtf8() + '\n');
    }
}

// A petrol drive from 0 s and a gas drive whose clock starts at 100 s, both
// rising 100 rpm a second from 1000 rpm; the petrol time 3.00 ms + 0.1 ms a
// second, the gas time 0.2 ms longer (cylinders 1..4: 0.1 ms apart, mean
// +0.2 ms), lambda and pressure apart.
void writePair(const QString &petrol, const QString &gas)
{
    writeDrive(petrol, 0, 0.5, 41, [](double t, QMap<QString, QString> &r) {
        r[QStringLiteral("rpm")] = QString::number(int(1000 + 100 * t));
        r[QStringLiteral("petrol_ms")] = QString::number(3.0 + 0.1 * t, 'f', 2);
        r[QStringLiteral("lambda_v")] = QStringLiteral("0.450");
        r[QStringLiteral("pressure_bar")] = QStringLiteral("0.000");
        r[QStringLiteral("fuel")] = QStringLiteral("petrol");
    });
    writeDrive(gas, 100, 0.5, 41, [](double t, QMap<QString, QString> &r) {
        r[QStringLiteral("rpm")] = QString::number(int(1000 + 100 * t));
        for (int k = 1; k <= 4; ++k)
            r[QStringLiteral("gas_ms_%1").arg(k)] = QString::number(3.05 + 0.1 * t + 0.1 * (k - 1), 'f', 2);
        r[QStringLiteral("lambda_v")] = QStringLiteral("0.800");
        r[QStringLiteral("pressure_bar")] = QStringLiteral("1.100");
        r[QStringLiteral("fuel")] = QStringLiteral("gas");
    });
}

// What a screen reader hears for a cell of the cursor table.
QString spoken(QTableWidget *table, int row, int column)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(table);
    if (!iface || !iface->tableInterface())
        return QStringLiteral("<no table>");
    QAccessibleInterface *cell = iface->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

void click(TimeChart *chart, Qt::MouseButton button, double time)
{
    QTest::mouseClick(chart, button, {}, QPoint(chart->pixelXForTime(time), chart->plotRect().center().y()));
}

int pixelsOf(const QImage &img, const QColor &c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

} // namespace

class TestDriveViewer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoDrivesOverlaidWithTheirCursors();
    void filesThatAreNoRecording_data();
    void filesThatAreNoRecording();
    void aDriveTheRecorderWrote();
    void readsOnAWorker();
    void menuItemFollowsTheLanguage();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &port = QStringLiteral("none"));
    DriveViewerDialog *openViewer(TForm1 &w);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDriveViewer::initTestCase()
{
    // Numbers as the English default shows them: 1,400 and 3.45.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestDriveViewer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    g_pollers = std::make_unique<QObject>();
}

void TestDriveViewer::cleanup()
{
    g_pollers.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestDriveViewer::makeWindow(const QString &port)
{
    auto w = std::make_unique<TForm1>(windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), port));
    w->setRecordFolder(m_dir->path());
    return w;
}

DriveViewerDialog *TestDriveViewer::openViewer(TForm1 &w)
{
    w.DriveViewer1->trigger();
    DriveViewerDialog *viewer = w.driveViewer();
    if (viewer) {
        // A second click brings the same window to the front.
        w.DriveViewer1->trigger();
        if (w.driveViewer() != viewer)
            return nullptr;
    }
    return viewer;
}

void TestDriveViewer::twoDrivesOverlaidWithTheirCursors()
{
    const QString petrol = m_dir->filePath(QStringLiteral("petrol.csv")), gas = m_dir->filePath(QStringLiteral("gas.csv"));
    writePair(petrol, gas);
    auto w = makeWindow();
    w->show();
    DriveViewerDialog *viewer = openViewer(*w);
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(!viewer->isModal());
    QVERIFY(!viewer->overlayButton()->isEnabled()); // nothing to lay over yet
    QString why;
    QVERIFY2(viewer->openRecording(DriveViewerDialog::First, petrol, &why), qPrintable(why));
    QVERIFY(viewer->overlayButton()->isEnabled());
    QVERIFY2(viewer->openRecording(DriveViewerDialog::Second, gas, &why), qPrintable(why));
    QCOMPARE(viewer->driveLabel(DriveViewerDialog::First)->text(), QStringLiteral("petrol.csv: 41 rows, 0:20"));
    QCOMPARE(viewer->driveLabel(DriveViewerDialog::Second)->text(), QStringLiteral("gas.csv: 41 rows, 0:20"));

    TimeChart *chart = viewer->chart();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    // Aligned at the starts: the 100 s of the gas drive's clock fall away.
    QCOMPARE(chart->dataStart(), 0.0);
    QCOMPARE(chart->dataEnd(), 20.0);
    QTableWidget *table = viewer->cursorTable();
    using V = DriveViewerDialog;
    QCOMPARE(spoken(table, V::kTimeRow, V::ColumnA), QStringLiteral("—"));

    click(chart, Qt::LeftButton, 4.25);
    click(chart, Qt::RightButton, 10.25);
    const struct {
        int row;
        QString a, b, diff;
    } expected[] = {
        // The petrol drive at 4.0 s and 10.0 s (the rows before the cursors).
        {V::rowOf(V::First, DriveData::Rpm), "1,400", "2,000", "600"},
        {V::rowOf(V::First, DriveData::Petrol), "3.40", "4.00", "0.60"},
        {V::rowOf(V::First, DriveData::Gas), "—", "—", "—"},
        {V::rowOf(V::First, DriveData::Lambda), "0.450", "0.450", "0.000"},
        // The gas drive at its 104 s and 110 s.
        {V::rowOf(V::Second, DriveData::Rpm), "1,400", "2,000", "600"},
        {V::rowOf(V::Second, DriveData::Petrol), "—", "—", "—"},
        {V::rowOf(V::Second, DriveData::Gas), "3.60", "4.20", "0.60"},
        {V::rowOf(V::Second, DriveData::Pressure), "1.100", "1.100", "0.000"},
    };
    for (const auto &e : expected) {
        QCOMPARE(spoken(table, e.row, V::ColumnA), e.a);
        QCOMPARE(spoken(table, e.row, V::ColumnB), e.b);
        QCOMPARE(spoken(table, e.row, V::ColumnDiff), e.diff);
    }
    // The times at the cursors, a pixel's worth either way.
    const double a = chart->cursor(TimeChart::Cursor::A), b = chart->cursor(TimeChart::Cursor::B);
    QVERIFY(std::abs(a - 4.25) < 0.1 && std::abs(b - 10.25) < 0.1);
    QCOMPARE(spoken(table, V::kTimeRow, V::ColumnA), TimeChart::formatTime(a, 0.1));
    QCOMPARE(spoken(table, V::kTimeRow, V::ColumnDiff), TimeChart::formatTime(b - a, 0.1));

    // Both drives are on screen: the first drive's petrol time and the
    // second's gas time in their own colours.
    const QImage shot = chart->grab().toImage();
    QVERIFY(pixelsOf(shot, QColor(200, 0, 0)) > 50);
    QVERIFY(pixelsOf(shot, QColor(0, 190, 200)) > 50);

    // Zoomed in on the cursors, the values stay.
    chart->setFocus();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(chart, Qt::Key_Plus);
    QVERIFY(chart->viewEnd() - chart->viewStart() < 10);
    QCOMPARE(spoken(table, V::rowOf(V::Second, DriveData::Gas), V::ColumnB), QStringLiteral("4.20"));

    // A drive longer than is kept: its first rows, and a note saying so.
    QVERIFY(viewer->openRecording(DriveViewerDialog::First, petrol, &why, 10));
    QCOMPARE(viewer->drive(DriveViewerDialog::First).rows(), 10);
    QVERIFY(viewer->drive(DriveViewerDialog::First).truncated);
    QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("driveStatus"))->text(),
             QStringLiteral("Long recording: only the first 10 rows are shown"));
    QCOMPARE(chart->dataEnd(), 20.0); // the overlay is still whole
    QVERIFY(viewer->openRecording(DriveViewerDialog::First, petrol, &why, 41));
    QVERIFY(!viewer->drive(DriveViewerDialog::First).truncated);
    QVERIFY(viewer->findChild<QLabel *>(QStringLiteral("driveStatus"))->text().isEmpty());

    // A new first drive takes the place of the old one; the overlay stays.
    QVERIFY(viewer->openRecording(DriveViewerDialog::First, gas, &why));
    QCOMPARE(viewer->drive(DriveViewerDialog::Second).rows(), 41);
    QCOMPARE(chart->seriesCount(), 2 * DriveData::ChannelCount);
}

void TestDriveViewer::filesThatAreNoRecording_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    const QByteArray header = Recorder::csvColumns().join(QLatin1Char(',')).toUtf8() + '\n';
    const QByteArray row = QByteArray("0.000,1000,3.00") + QByteArray(",").repeated(Recorder::csvColumns().size() - 3) + '\n';
    QTest::newRow("missing") << QByteArray() << "";
    QTest::newRow("empty") << QByteArray("\n") << "empty";
    QTest::newRow("settings file") << QByteArray("ECU SETTINGS\x01\x02\x03\n", 16) << "time_s";
    QTest::newRow("no value columns") << QByteArray("time_s,foo\n1,2\n") << "not a recording";
    QTest::newRow("header only") << header << "no rows";
    QTest::newRow("short row") << header + row + "1.000,1000\n" << "line 3";
    QTest::newRow("time goes back") << header + row + QByteArray(row).replace("0.000,", "-1.000,") << "goes back";
    QTest::newRow("time not a number") << header + QByteArray(row).replace("0.000,", "soon,") << "line 2";
    QTest::newRow("endless line") << header + QByteArray(100 * 1024, '1') << "longer";
}

void TestDriveViewer::filesThatAreNoRecording()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString good = m_dir->filePath(QStringLiteral("good.csv")), bad = m_dir->filePath(QStringLiteral("bad.csv"));
    writePair(good, m_dir->filePath(QStringLiteral("unused.csv")));
    if (!content.isEmpty()) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    auto w = makeWindow();
    DriveViewerDialog *viewer = openViewer(*w);
    QVERIFY(viewer);
    QVERIFY(viewer->openRecording(DriveViewerDialog::First, good));
    QString why;
    QVERIFY(!viewer->openRecording(DriveViewerDialog::First, bad, &why));
    QVERIFY2(why.contains(reason), qPrintable(why));
    auto *status = viewer->findChild<QLabel *>(QStringLiteral("driveStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Cannot open the recording: ") + why);
    // The drive that was open stays, whole.
    QCOMPARE(viewer->drive(DriveViewerDialog::First).path, good);
    QCOMPARE(viewer->drive(DriveViewerDialog::First).rows(), 41);
    QCOMPARE(viewer->chart()->seriesCount(), int(DriveData::ChannelCount));
    // A folder is not a file.
    QVERIFY(!viewer->openRecording(DriveViewerDialog::Second, m_dir->path(), &why));
    QVERIFY(viewer->drive(DriveViewerDialog::Second).isEmpty());
}

void TestDriveViewer::aDriveTheRecorderWrote()
{
    // The recorder's own file, 14 s of the simulated ECU on a driven clock,
    // on petrol and, from a few seconds after F1 at 5 s, on gas, reads whole.
    Tecu ecu;
    auto owned = simulatedEcuPort();
    FakePort *port = owned.get();
    port->sim().setDriveProfile({{0, 800}, {8, 3000}, {12, 1500}});
    ecu.UsePort(std::move(owned));
    ecu.LinkTimer->stop();
    ecu.SetPortName(QStringLiteral("sim"));
    Recorder recorder(ecu);
    qint64 now = 0;

    recorder.useTimers = false;
    recorder.clock = [&now] { return now; };
    QString why;
    const QString base = m_dir->filePath(QStringLiteral("drive"));
    QVERIFY2(recorder.start(base, &why), qPrintable(why));
    QVERIFY(ecu.OpenPort());
    // As the window does: the image follows the ECU once the link is up.
    ecu.OnLinkUp = [&ecu] { ecu.EventsEnabled = 1; };
    while (now < 14000) {
        const int step = ecu.LinkTimer->interval();
        const qint64 was = now;
        now += step;
        port->sim().advance(step);
        port->pump();
        ecu.LinkTick();
        if (was < 5000 && now >= 5000)
            ecu.SendFuelMode(true);
        recorder.tick();
        if (now / Recorder::kFlushMs != was / Recorder::kFlushMs)
            QVERIFY(recorder.flush());
    }
    recorder.stop();
    QVERIFY(ecu.RunningOnGas);
    const qint64 rows = recorder.rowsWritten();
    QVERIFY(rows > 100);

    auto w = makeWindow();
    DriveViewerDialog *viewer = openViewer(*w);
    QVERIFY2(viewer->openRecording(DriveViewerDialog::First, recorder.csvPath(), &why), qPrintable(why));
    const DriveData &d = viewer->drive(DriveViewerDialog::First);
    QCOMPARE(d.rows(), rows);
    int petrolRows = 0, gasRows = 0;
    float topRpm = 0;
    for (qint64 i = 0; i < d.rows(); ++i) {
        const std::size_t k = std::size_t(i);
        petrolRows += std::isfinite((*d.values[DriveData::Petrol])[k]);
        gasRows += std::isfinite((*d.values[DriveData::Gas])[k]);
        topRpm = std::max(topRpm, (*d.values[DriveData::Rpm])[k]);
    }
    QVERIFY(petrolRows > 0);
    QVERIFY(gasRows > 0);
    QVERIFY(petrolRows + gasRows <= rows); // no row is on both fuels
    QVERIFY2(topRpm > 2500 && topRpm < 3500, qPrintable(QString::number(topRpm)));
    QVERIFY(d.end() > 12 && d.end() <= 14);
}

void TestDriveViewer::readsOnAWorker()
{
    const QString petrol = m_dir->filePath(QStringLiteral("petrol.csv")), gas = m_dir->filePath(QStringLiteral("gas.csv"));
    writePair(petrol, gas);
    auto w = makeWindow();
    DriveViewerDialog *viewer = openViewer(*w);
    QVERIFY(viewer);
    QSignalSpy loaded(viewer, &DriveViewerDialog::loaded);
    viewer->openInBackground(DriveViewerDialog::First, petrol);
    QVERIFY(viewer->isReading());
    QVERIFY(!viewer->openButton()->isEnabled()); // one reading at a time
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(viewer->drive(DriveViewerDialog::First).rows(), 41);
    QVERIFY(viewer->openButton()->isEnabled() && viewer->overlayButton()->isEnabled());

    // A file that is none: said, the drive kept.
    viewer->openInBackground(DriveViewerDialog::First, m_dir->filePath(QStringLiteral("nothing.csv")));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.last().first().toBool(), false);
    QVERIFY(viewer->findChild<QLabel *>(QStringLiteral("driveStatus"))->text().startsWith(QStringLiteral("Cannot open the recording: ")));
    QCOMPARE(viewer->drive(DriveViewerDialog::First).path, petrol);

    // Closed while a long drive is read: the result goes nowhere.
    const QString longDrive = m_dir->filePath(QStringLiteral("long.csv"));
    writeDrive(longDrive, 0, 0.025, 200000, [](double t, QMap<QString, QString> &r) {
        r[QStringLiteral("rpm")] = QString::number(int(1000 + t));
    });
    QPointer<DriveViewerDialog> gone(viewer);
    viewer->openInBackground(DriveViewerDialog::Second, longDrive);
    viewer->close(); // deleted on close
    QTRY_VERIFY(!gone);
    QTest::qWait(50);
    QVERIFY(!w->driveViewer());
}

void TestDriveViewer::menuItemFollowsTheLanguage()
{
    const QString petrol = m_dir->filePath(QStringLiteral("petrol.csv"));
    writePair(petrol, m_dir->filePath(QStringLiteral("gas.csv")));
    auto w = makeWindow();
    QCOMPARE(menuCaption(w->DriveViewer1->text()), QStringLiteral("Open recording…"));
    DriveViewerDialog *viewer = openViewer(*w);
    QVERIFY(viewer->openRecording(DriveViewerDialog::First, petrol));
    QTableWidget *table = viewer->cursorTable();
    const int rpmRow = DriveViewerDialog::rowOf(DriveViewerDialog::First, DriveData::Rpm);
    QCOMPARE(table->verticalHeaderItem(rpmRow)->text(), QStringLiteral("1 RPM"));

    // The window open meanwhile follows the change of language.
    QVERIFY(w->ShowLanguage(QStringLiteral("AR")));
    QCOMPARE(menuCaption(w->DriveViewer1->text()), QStringLiteral("فتح تسجيل…"));
    QVERIFY(viewer->windowTitle().endsWith(QStringLiteral("عارض القيادة")));
    QCOMPARE(viewer->openButton()->text(), QStringLiteral("فتح تسجيل…"));
    QCOMPARE(viewer->findChild<QPushButton *>(QStringLiteral("closeButton"))->text(), w->LangMsg(37));
    QCOMPARE(table->verticalHeaderItem(rpmRow)->text(), QStringLiteral("1 ") + w->LangMsg(54));
    QCOMPARE(viewer->chart()->stripTitle(0), w->LangMsg(54));
    QVERIFY(viewer->driveLabel(DriveViewerDialog::First)->text().contains(QStringLiteral("صفوف")));
    QCOMPARE(viewer->drive(DriveViewerDialog::First).rows(), 41); // the drive stays
    QVERIFY(w->ShowLanguage(QStringLiteral("DE")));
    QCOMPARE(menuCaption(w->DriveViewer1->text()), QStringLiteral("Aufzeichnung öffnen…"));
    QCOMPARE(viewer->overlayButton()->text(), QStringLiteral("Zweite Aufzeichnung überlagern…"));
}

QTEST_MAIN(TestDriveViewer)
#include "test_drive_viewer.moc"
