// The map adaptation dialog on the window with the demo ECU (driven time):
// a petrol drive and a gas drive held at map points 2..6, the gas times off
// by known steps; what the dialog proposes, and what reaches the ECU when
// the fitter applies it (backup first, the map once, confirmed), or closes
// the dialog (nothing). A drive without enough data proposes nothing.

#include "tests/common/drivenwindow.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testwindow.h"

#include "ui/dialogs/mapadaptationdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/recorder.h"
#include "files/backuphistory.h"
#include "sim/ecusimulator.h"
#include "widgets/mapchart.h"
#include "widgets/stepbars.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <array>

namespace {

// Holds of 12 s at 1000, 1500, 2000, 2500 and 3000 rpm (map points 2..6),
// a row every 100 ms, a warm reducer, the given map and base correction. On petrol the time
// cycles over 0.3 ms of load at each speed; on gas the petrol ECU asks for
// the same plus `need` steps of 0.032 ms.
void writeHolds(const QString &path, bool gas, const std::array<int, 12> &map, int base, const std::array<int, 12> &need,
                double holdSeconds = 12)
{
    const QStringList columns = Recorder::csvColumns();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(columns.join(QLatin1Char(',')).toUtf8() + '\n');
    const int rowsPerHold = int(holdSeconds * 10);
    int row = 0;
    for (int point = 2; point <= 6; ++point) {
        for (int i = 0; i < rowsPerHold; ++i, ++row) {
            QMap<QString, QString> r;
            const double t = row * 0.1;
            const double petrolMs = 2.0 + 0.4 * point + 0.1 * (i % 4);
            r[QStringLiteral("time_s")] = QString::number(t, 'f', 3);
            r[QStringLiteral("rpm")] = QString::number(point * 500);
            if (gas) {
                const QString ms = QString::number(petrolMs + need[std::size_t(point - 1)] * 0.032, 'f', 2);
                for (int k = 1; k <= 4; ++k)
                    r[QStringLiteral("gas_ms_%1").arg(k)] = ms;
            } else {
                r[QStringLiteral("petrol_ms")] = QString::number(petrolMs, 'f', 2);
            }
            r[QStringLiteral("fuel")] = gas ? QStringLiteral("gas") : QStringLiteral("petrol");
            r[QStringLiteral("lambda_v")] = QStringLiteral("0.450");
            r[QStringLiteral("pressure_bar")] = gas ? QStringLiteral("1.100") : QStringLiteral("0.000");
            r[QStringLiteral("reducer_c")] = QStringLiteral("60.00");
            r[QStringLiteral("change_over_c")] = QStringLiteral("35");
            r[QStringLiteral("link")] = QStringLiteral("1");
            r[QStringLiteral("base_correction")] = QString::number(base);
            for (int k = 1; k <= 12; ++k)
                r[QStringLiteral("map_%1rpm").arg(k * 500)] = QString::number(map[std::size_t(k - 1)]);
            QStringList cells;
            for (const QString &c : columns)
                cells << r.value(c);
            f.write(cells.join(QLatin1Char(',')).toUtf8() + '\n');
        }
    }
}

QString spoken(QTableWidget *table, int row, int column)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(table);
    if (!iface || !iface->tableInterface())
        return QStringLiteral("<no table>");
    QAccessibleInterface *cell = iface->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

} // namespace

class TestMapAdaptationView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void proposesAndApplies();
    void closeSendsNothing();
    void backupFailsAsksFirst_data();
    void backupFailsAsksFirst();
    void tooLittleDataProposesNothing();
    void aFileThatIsNoRecording();
    void thisDriveLive();
    void closedWhileBusy();

private:
    struct Rig {
        DrivenClock clock;
        std::unique_ptr<TForm1> window;
        std::unique_ptr<DrivenDemo> time;
        QList<QByteArray> mapCommands; // what the ECU received with code 11
    };
    std::unique_ptr<Rig> makeRig();
    MapAdaptationDialog *openDialog(Rig &rig, const std::array<int, 12> &need, double holdSeconds = 12);
    // Drives time and the event loop until `done` (real time for the backup
    // thread, driven time for the ECU).
    static bool runUntil(Rig &rig, const std::function<bool()> &done, int maxMs = 20000);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMapAdaptationView::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMapAdaptationView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    g_pollers = std::make_unique<QObject>();
}

void TestMapAdaptationView::cleanup()
{
    g_pollers.reset();
    m_dir.reset();
}

std::unique_ptr<TestMapAdaptationView::Rig> TestMapAdaptationView::makeRig()
{
    auto rig = std::make_unique<Rig>();
    TForm1::Options o = demoWindowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")));
    o.historyDir = m_dir->filePath(QStringLiteral("history"));
    rig->window = std::make_unique<TForm1>(o, rig->clock);
    rig->window->setRecordFolder(m_dir->path());
    rig->time = std::make_unique<DrivenDemo>(*rig->window);
    Rig *r = rig.get();
    rig->time->sim()->onCommand = [r](const QByteArray &p) {
        if (!p.isEmpty() && quint8(p.at(0)) == 11)
            r->mapCommands << p;
    };
    rig->window->show();
    if (!rig->time->runUntil([r] { return r->window->Ecu->IsLinkUp(); }, 15000))
        return nullptr;
    // The first map report after link-up is in.
    rig->time->advance(500);
    return rig;
}

bool TestMapAdaptationView::runUntil(Rig &rig, const std::function<bool()> &done, int maxMs)
{
    for (int driven = 0; driven < maxMs; driven += 25) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        rig.time->advance(25);
        QThread::msleep(1);
    }
    return done();
}

MapAdaptationDialog *TestMapAdaptationView::openDialog(Rig &rig, const std::array<int, 12> &need, double holdSeconds)
{
    std::array<int, 12> map{};
    for (int i = 0; i < 12; ++i)
        map[std::size_t(i)] = rig.window->Ecu->CorrectionMap[std::size_t(i)];
    const QString petrol = m_dir->filePath(QStringLiteral("petrol.csv")), gas = m_dir->filePath(QStringLiteral("gas.csv"));
    const int base = int(rig.window->Ecu->BaseCorrection);
    writeHolds(petrol, false, map, base, need, holdSeconds);
    writeHolds(gas, true, map, base, need, holdSeconds);
    rig.window->adaptBtn->click();
    MapAdaptationDialog *d = rig.window->mapAdaptation();
    if (!d)
        return nullptr;
    QString why;
    if (!d->setPetrolDrive(petrol, &why) || !d->setGasDrive(gas, &why)) {
        qWarning() << why;
        return nullptr;
    }
    return d;
}

void TestMapAdaptationView::proposesAndApplies()
{
    auto rig = makeRig();
    QVERIFY(rig);
    TForm1 &w = *rig->window;
    QCOMPARE(w.adaptBtn->text(), QStringLiteral("Map from drives…"));
    const std::array<int, 12> need{0, 0, 5, -3, 2, 0, 0, 0, 0, 0, 0, 0};
    MapAdaptationDialog *d = openDialog(*rig, need);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    std::array<std::uint8_t, 12> before{};
    for (int i = 0; i < 12; ++i)
        before[std::size_t(i)] = w.Ecu->CorrectionMap[std::size_t(i)];

    // What the table says, as a screen reader reads it: points 3, 4, 5
    // change by their needs, 2 and 6 already match, 7..12 had no drive.
    using M = MapAdaptationDialog;
    QTableWidget *t = d->table();
    const struct {
        int point;
        int delta; // proposed - now, in steps
        const char *status;
    } expected[] = {{2, 0, "matched"}, {3, 5, "changed"}, {4, -3, "changed"}, {5, 2, "changed"}, {6, 0, "matched"},
                    {7, 0, "too little data"}, {12, 0, "too little data"}, {1, 0, "idle calibration"}};
    for (const auto &e : expected) {
        const int row = e.point - 1;
        const int now = int(before[std::size_t(row)]) - 32;
        QCOMPARE(spoken(t, row, M::ColMap), QString::number(now));
        QCOMPARE(spoken(t, row, M::ColProposed), QString::number(now + e.delta));
        QCOMPARE(spoken(t, row, M::ColStatus), QString::fromLatin1(e.status));
    }
    // Seconds of data: a hold of 12 s less the 2 s the speed must have been
    // steady; the points without a drive show none, and in red.
    const double seconds3 = spoken(t, 2, M::ColSeconds).toDouble();
    QVERIFY2(seconds3 > 9.5 && seconds3 < 10.5, qPrintable(spoken(t, 2, M::ColSeconds)));
    QCOMPARE(spoken(t, 8, M::ColSeconds), QStringLiteral("0.0"));
    QCOMPARE(t->item(8, M::ColSeconds)->foreground().color(), QColor(200, 0, 0));
    // The bars: point 3 up, point 4 down, point 8 an empty frame.
    StepBars *bars = d->stepBars();
    QVERIFY(bars->barRect(2).bottom() <= bars->zeroY());
    QVERIFY(bars->barRect(3).top() >= bars->zeroY());
    QVERIFY(bars->barRect(2).height() > bars->barRect(4).height());
    QVERIFY(d->applyButton()->isEnabled());

    // Apply: a backup first, then the map once, as shown, confirmed.
    const std::array<std::uint8_t, 12> shown = d->proposedMap();
    for (const auto &e : expected)
        QCOMPARE(int(shown[std::size_t(e.point - 1)]), int(before[std::size_t(e.point - 1)]) + e.delta);
    rig->mapCommands.clear();
    d->applyButton()->click();
    QVERIFY(!d->applyButton()->isEnabled()); // once
    QVERIFY(runUntil(*rig, [&] { return d->statusLabel()->text() == QStringLiteral("Map applied and confirmed by the ECU."); }));
    QCOMPARE(rig->mapCommands.size(), 1);
    const QByteArray sent = rig->mapCommands.first();
    QCOMPARE(sent.size(), 13);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(int(quint8(sent.at(1 + i))), 127 - int(shown[std::size_t(i)])); // on the wire: 127 minus the value
    QCOMPARE(rig->time->sim()->settings().correctionMap, shown);
    const QList<BackupHistory::Entry> backups = BackupHistory::list(m_dir->filePath(QStringLiteral("history")));
    QVERIFY(std::any_of(backups.begin(), backups.end(),
                        [](const BackupHistory::Entry &e) { return e.action == BackupHistory::Action::BeforeMapAdaptation; }));
    // The engine map page shows the new map; Apply stays off (the ECU now
    // holds another map than the drive was driven with).
    QCOMPARE(w.g->item(0, 3)->text(), QString::number(int(shown[2]) - 32));
    QVERIFY(!d->applyButton()->isEnabled());
    rig->time->advance(3000);
    QCOMPARE(rig->mapCommands.size(), 1);
}

void TestMapAdaptationView::closeSendsNothing()
{
    auto rig = makeRig();
    QVERIFY(rig);
    MapAdaptationDialog *d = openDialog(*rig, {0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0});
    QVERIFY(d);
    QVERIFY(d->applyButton()->isEnabled());
    const auto before = rig->time->sim()->settings().correctionMap;
    rig->mapCommands.clear();
    d->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    QVERIFY(runUntil(*rig, [&] { return !rig->window->mapAdaptation(); }, 2000));
    rig->time->advance(3000);
    QVERIFY(rig->mapCommands.isEmpty());
    QCOMPARE(rig->time->sim()->settings().correctionMap, before);
}

void TestMapAdaptationView::backupFailsAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // the button the fitter presses
    QTest::addColumn<int>("mapsSent");
    QTest::newRow("cancel") << "DoNotAdapt" << 0;
    QTest::newRow("apply without backup") << "AdaptWithoutBackup" << 1;
}

void TestMapAdaptationView::backupFailsAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(int, mapsSent);
    // A file where the history folder should be: no backup can be written.
    QFile blocker(m_dir->filePath(QStringLiteral("history")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("in the way");
    blocker.close();
    auto rig = makeRig();
    QVERIFY(rig);
    MapAdaptationDialog *d = openDialog(*rig, {0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0});
    QVERIFY(d);
    QVERIFY(d->applyButton()->isEnabled());
    QString question;
    whenModal([&question, answer](QWidget *box) {
        question = box->objectName();
        auto *button = box->findChild<QPushButton *>(answer);
        QVERIFY(button);
        button->click();
    });
    rig->mapCommands.clear();
    const auto before = rig->time->sim()->settings().correctionMap;
    d->applyButton()->click();
    QVERIFY(runUntil(*rig, [&] { return !question.isEmpty() && d->applyButton()->isEnabled() == (mapsSent == 0); }));
    QCOMPARE(question, QStringLiteral("BackupFailedQuestion"));
    QVERIFY(runUntil(*rig, [&] { return rig->mapCommands.size() == mapsSent && (mapsSent == 0 || d->statusLabel()->text().startsWith(QStringLiteral("Map applied"))); }));
    rig->time->advance(3000);
    QCOMPARE(rig->mapCommands.size(), mapsSent);
    if (mapsSent == 0) {
        QCOMPARE(rig->time->sim()->settings().correctionMap, before);
        QVERIFY(d->statusLabel()->text().contains(m_dir->filePath(QStringLiteral("history"))));
    } else {
        QCOMPARE(rig->time->sim()->settings().correctionMap, d->proposedMap());
    }
}

void TestMapAdaptationView::tooLittleDataProposesNothing()
{
    auto rig = makeRig();
    QVERIFY(rig);
    // Holds of 4 s leave about 2 s each after the steadiness window (the
    // first 1 s: 3 s of settling), under the 3 s a point needs.
    MapAdaptationDialog *d = openDialog(*rig, {0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0}, 4);
    QVERIFY(d);
    QVERIFY(!d->result().hasProposal());
    QVERIFY(!d->applyButton()->isEnabled());
    QCOMPARE(d->statusLabel()->text(), QStringLiteral("No point has enough data yet: drive longer at steady speeds."));
    for (int row = 1; row < 12; ++row)
        QCOMPARE(spoken(d->table(), row, MapAdaptationDialog::ColStatus), QStringLiteral("too little data"));
    // A lower threshold turns the same drives into a proposal.
    d->setMinSeconds(1.0);
    QVERIFY(d->result().hasProposal());
    QCOMPARE(spoken(d->table(), 2, MapAdaptationDialog::ColStatus), QStringLiteral("changed"));
    QVERIFY(d->applyButton()->isEnabled());
}

void TestMapAdaptationView::aFileThatIsNoRecording()
{
    auto rig = makeRig();
    QVERIFY(rig);
    const QString bad = m_dir->filePath(QStringLiteral("bad.csv"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("time_s,rpm\n1,abc,3\n");
    f.close();
    rig->window->adaptBtn->click();
    MapAdaptationDialog *d = rig->window->mapAdaptation();
    QVERIFY(d);
    QString why;
    QVERIFY(!d->setPetrolDrive(bad, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(d->statusLabel()->text(), QStringLiteral("Cannot open the recording: ") + why);
    QVERIFY(!d->applyButton()->isEnabled());
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("adaptPetrolFile"))->text(), QStringLiteral("—"));

    // Open while the language changes, it follows.
    QVERIFY(rig->window->ShowLanguage(QStringLiteral("DE")));
    QCOMPARE(d->applyButton()->text(), QStringLiteral("Übernehmen"));
    QCOMPARE(d->table()->horizontalHeaderItem(MapAdaptationDialog::ColPoint)->text(), QStringLiteral("Punkt"));
    QCOMPARE(spoken(d->table(), 3, MapAdaptationDialog::ColStatus), QStringLiteral("zu wenig Daten"));
    QCOMPARE(rig->window->adaptBtn->text(), QStringLiteral("Kennfeld aus Fahrten…"));
}

void TestMapAdaptationView::thisDriveLive()
{
    // The simulator's road, on petrol and then on gas, its map off by a
    // hidden need: the dialog fed from the link, one sample per 25 ms tick.
    auto rig = makeRig();
    QVERIFY(rig);
    TForm1 &w = *rig->window;
    EcuSimulator *sim = rig->time->sim();
    const std::array<int, 12> need{0, 0, 5, -3, 8, 2, 0, -6, 4, 0, 0, 0};
    sim->setMapNeed(need);
    // The idle calibration is done: the base correction is right.
    EcuSimulator::Settings fitted = sim->settings();
    fitted.baseCorrection = EcuSimulator::kDefaultRightBaseCorrection;
    sim->setSettings(fitted);
    QVERIFY(rig->time->runUntil([&] { return int(w.Ecu->BaseCorrection) == fitted.baseCorrection; }, 5000));
    w.adaptBtn->click();
    MapAdaptationDialog *d = w.mapAdaptation();
    QVERIFY(d);
    d->setSource(MapAdaptationDialog::Source::Live);
    QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("adaptPetrolDrive"))->isEnabled());
    // The dialog samples on the window's clock, once per link tick.
    auto drive = [&](int seconds) {
        rig->time->advance(seconds * 1000);
        d->refresh();
    };
    sim->setDriveProfile(EcuSimulator::roadProfile());
    drive(300);
    QVERIFY(!w.Ecu->RunningOnGas);
    QVERIFY(d->result().counters.petrolUsed > 0);
    QVERIFY(!d->result().hasProposal()); // no gas yet
    w.Ecu->SendFuelMode(true);
    QVERIFY(rig->time->runUntil([&] { return w.Ecu->RunningOnGas != 0; }, 10000));
    sim->setDriveProfile(EcuSimulator::roadProfile());
    drive(300);
    QVERIFY(d->result().hasProposal());

    std::array<std::uint8_t, 12> before{};
    for (int i = 0; i < 12; ++i)
        before[std::size_t(i)] = w.Ecu->CorrectionMap[std::size_t(i)];
    const std::array<std::uint8_t, 12> proposed = d->proposedMap();
    // The points the road covers (1000..4500 rpm) come near their need in
    // one round; point 1 and the points above the road stay.
    for (int point = 2; point <= 9; ++point) {
        const int moved = int(proposed[std::size_t(point - 1)]) - int(before[std::size_t(point - 1)]);
        QVERIFY2(std::abs(moved - need[std::size_t(point - 1)]) <= 2,
                 qPrintable(QStringLiteral("point %1 moved %2, needs %3").arg(point).arg(moved).arg(need[std::size_t(point - 1)])));
    }
    for (int point : {1, 11, 12})
        QCOMPARE(proposed[std::size_t(point - 1)], before[std::size_t(point - 1)]);
    QVERIFY(d->applyButton()->isEnabled());
    rig->mapCommands.clear();
    d->applyButton()->click();
    QVERIFY(runUntil(*rig, [&] { return d->statusLabel()->text() == QStringLiteral("Map applied and confirmed by the ECU."); }));
    QCOMPARE(rig->mapCommands.size(), 1);
    QCOMPARE(sim->settings().correctionMap, proposed);
    // From here the gas data is gathered again under the new map.
    d->refresh();
    QCOMPARE(d->result().counters.gasUsed, 0);
    QVERIFY(!d->applyButton()->isEnabled());
}

void TestMapAdaptationView::closedWhileBusy()
{
    auto rig = makeRig();
    QVERIFY(rig);
    TForm1 &w = *rig->window;
    // The dialog closed right after Apply: the map still goes out once and
    // the page shows it; nothing reaches the dialog that is gone.
    MapAdaptationDialog *d = openDialog(*rig, {0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0});
    QVERIFY(d);
    const std::array<std::uint8_t, 12> proposed = d->proposedMap();
    rig->mapCommands.clear();
    d->applyButton()->click();
    d->close();
    QVERIFY(runUntil(*rig, [&] { return !w.mapAdaptation() && rig->time->sim()->settings().correctionMap == proposed; }));
    rig->time->advance(2000);
    QCOMPARE(rig->mapCommands.size(), 1);
    QCOMPARE(w.g->item(0, 3)->text(), QString::number(int(proposed[2]) - 32));

    // The window closed with the live mode sampling on its own timers: the
    // dialog goes with it before the link object does.
    w.adaptBtn->click();
    QPointer<MapAdaptationDialog> live(w.mapAdaptation());
    QVERIFY(live);
    live->setSource(MapAdaptationDialog::Source::Live);
    QTest::qWait(100); // a few samples on the real timer
    w.close();
    QVERIFY(!live);
    QTest::qWait(200); // no timer of the dialog is left to fire
    rig->window.reset();
}

QTEST_MAIN(TestMapAdaptationView)
#include "test_map_adaptation_view.moc"
