// The graph page as the fitter reads it: each scope with a scale in its
// unit and a time axis, the lambda trace filling its height, the third
// scope drawing cylinder 1's petrol and gas times; and the playback
// transport: a .csv picks its .wirelog, pause holds the drive and the link,
// the speed and the position are the fitter's.

#include "tests/common/drivenwindow.h"
#include "tests/common/fakeport.h"

#include "tests/common/simport.h"
#include "tests/common/testwindow.h"

#include "ecu/ecuclass_k8.h"
#include "recording/recorder.h"
#include "sim/replaybyteport.h"
#include "ui/controls/pagecontrol.h"
#include "ui/window/Unit1.h"
#include "widgets/scope.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// Rows of `image` inside `plot` that hold a pixel of `colour`'s hue (the
// window fades what is not live): the first and the last, or -1 when none.
QPair<int, int> rowsWith(const QImage &image, const QRect &plot, const QColor &colour)
{
    auto like = [&colour](QColor c) {
        const int r = c.red(), g = c.green(), b = c.blue();
        if (colour == QColor(0, 255, 0))
            return g > 120 && g > r + 60 && g > b + 60; // not the dark green grid
        return r > 120 && r > g + 60 && r > b + 60; // red
    };
    int first = -1, last = -1;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (like(image.pixelColor(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// Columns of `image` inside `plot` that hold a pixel near `colour`.
int columnsWith(const QImage &image, const QRect &plot, int x0, int x1, const std::function<bool(QColor)> &is)
{
    int n = 0;
    for (int x = std::max(x0, plot.left()); x <= std::min(x1, plot.right()); ++x) {
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (is(image.pixelColor(x, y))) {
                ++n;
                break;
            }
        }
    }
    return n;
}

} // namespace

class TestUiGraph : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scopesHaveScalesAndTimeAxis_data();
    void scopesHaveScalesAndTimeAxis();
    void lambdaFillsItsHeight();
    void injectionScopeDrawsTheFuelInUse();
    void csvPicksItsWireLog_data();
    void csvPicksItsWireLog();
    void transportSteersPlayback();
    void playbackKeepsNoBackup();

private:
    std::unique_ptr<TForm1> makeWindow();
    // A drive of the simulated ECU recorded on a driven clock: BASE.csv
    // and BASE.wirelog in the test's folder; false with a message.
    bool recordDrive(const QString &base, qint64 durationMs, QString *error);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    std::shared_ptr<FakePortLog> m_log;
};

void TestUiGraph::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    m_log = std::make_shared<FakePortLog>();
}

void TestUiGraph::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiGraph::makeWindow()
{
    TForm1::Options o = windowOptions(m_ini, QStringLiteral("fake0"));
    m_log->openable = {QStringLiteral("fake0")};
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    return std::make_unique<TForm1>(o);
}

bool TestUiGraph::recordDrive(const QString &base, qint64 durationMs, QString *error)
{
    Tecu ecu;
    auto port = simulatedEcuPort();
    FakePort *sim = port.get();
    ecu.UsePort(std::move(port));
    ecu.LinkTimer->stop();
    ecu.SetPortName(QStringLiteral("sim"));
    DrivenClock clock;
    Recorder recorder(ecu, clock);
    if (!recorder.start(base, error) || !ecu.OpenPort())
        return false;
    while (clock.nowMs() < durationMs) {
        const int step = ecu.LinkTimer->interval();
        clock.advance(step);
        sim->sim().advance(step);
        sim->pump();
        ecu.LinkTick(); // the recorder samples, and flushes once a second
        if (!recorder.isRecording()) {
            *error = recorder.lastError();
            return false;
        }
    }
    recorder.stop();
    *error = recorder.lastError();
    return error->isEmpty();
}

void TestUiGraph::scopesHaveScalesAndTimeAxis_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("language");
    for (const char *language : {"EN", "DE", "AR"}) {
        QTest::newRow(qPrintable(QStringLiteral("pressure %1").arg(language))) << "regpresa" << " bar" << language;
        QTest::newRow(qPrintable(QStringLiteral("lambda %1").arg(language))) << "VrScope1" << " V" << language;
        QTest::newRow(qPrintable(QStringLiteral("injection %1").arg(language))) << "injScope" << " ms" << language;
    }
}

void TestUiGraph::scopesHaveScalesAndTimeAxis()
{
    QFETCH(QString, scope);
    QFETCH(QString, unit);
    QFETCH(QString, language);
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(language));
    w->resize(800, 600);
    w->show();
    w->tab1->setCurrentWidget(w->tabgfx);
    auto *s = w->findChild<Scope *>(scope);
    QVERIFY(s);
    QTRY_VERIFY(s->isVisible());
    const QStringList values = s->valueLabels();
    QVERIFY2(values.size() >= 2, qPrintable(values.join(QLatin1Char('|'))));
    for (const QString &v : values)
        QVERIFY2(v.endsWith(unit), qPrintable(v));
    // The user's decimal separator: German shows a comma where there are decimals.
    if (language == QLatin1String("DE") && values.first().contains(QRegularExpression(QStringLiteral("\\d[.,]\\d"))))
        QVERIFY2(values.first().contains(QLatin1Char(',')) || QLocale().decimalPoint() != QLatin1String(","),
                 qPrintable(values.first()));
    const QStringList times = s->timeLabels();
    QVERIFY2(times.size() >= 3, qPrintable(times.join(QLatin1Char('|'))));
    QCOMPARE(times.last(), QStringLiteral("0 s"));
    QVERIFY(times.first().startsWith(QLatin1Char('-')));
    // The labels are on screen: the margin left of the plot is not blank.
    const QImage shot = s->grab().toImage();
    const QRect margin(0, 0, s->plotRect().left(), s->height());
    QVERIFY(columnsWith(shot, margin, 0, margin.right(), [](QColor c) { return c.lightness() > 120; }) > 3);
}

void TestUiGraph::lambdaFillsItsHeight()
{
    auto w = makeWindow();
    w->resize(800, 600);
    w->show();
    w->tab1->setCurrentWidget(w->tabgfx);
    QTRY_VERIFY(w->VrScope1->isVisible());
    w->VrScope1->setActive(false);
    w->VrScope1->clear();
    // A drive's lambda: 0.05 V to 0.93 V and back (9 to 173 counts).
    for (int i = 0; i < 200; ++i) {
        w->Ecu->Lambda = static_cast<std::uint32_t>(std::lround(91 + 82 * std::sin(i * 0.3)));
        w->VrScope1->tick();
    }
    const QImage shot = w->VrScope1->grab().toImage();
    const QRect plot = w->VrScope1->plotRect();
    const auto [top, bottom] = rowsWith(shot, plot, w->VrScope1->channelColor(0));
    QVERIFY(top >= 0);
    // The highest sample, 0.93 V, reaches above three quarters of the plot.
    const double reached = double(plot.bottom() - top) / plot.height();
    QVERIFY2(reached > 0.75, qPrintable(QStringLiteral("the trace reaches %1 of the height").arg(reached)));
    QVERIFY2(reached < 0.95, "0.93 V should not be drawn at the very top");
}

void TestUiGraph::injectionScopeDrawsTheFuelInUse()
{
    auto w = makeWindow();
    w->resize(800, 600);
    w->show();
    w->tab1->setCurrentWidget(w->tabgfx);
    QTRY_VERIFY(w->injScope->isVisible());
    w->injScope->setActive(false);
    w->injScope->clear();
    w->EcuHasSpoken = true;
    w->Ecu->RunningOnGas = 0;
    w->Ecu->InjectionTime[0] = 351;
    for (int i = 0; i < 40; ++i)
        w->injScope->tick();
    w->Ecu->RunningOnGas = 1;
    w->Ecu->InjectionTime[0] = 362;
    for (int i = 0; i < 40; ++i)
        w->injScope->tick();

    // The newest samples: gas only; the older ones: petrol only.
    QCOMPARE(w->injScope->sample(1, 0), 362);
    QCOMPARE(w->injScope->sample(0, 0), Scope::kNoSample);
    QCOMPARE(w->injScope->sample(0, 60), 351);
    QCOMPARE(w->injScope->sample(1, 60), Scope::kNoSample);
    QVERIFY(w->injGas->text().contains(QStringLiteral("3.62 ms")));
    QCOMPARE(w->injPetrol->text(), w->LangMsg(63)); // no value: not the fuel in use
    QCOMPARE(w->injGroup->title(), QStringLiteral("Injection, cylinder 1"));

    // On screen: red on the older side, lime on the newer, each alone.
    const QImage shot = w->injScope->grab().toImage();
    const QRect plot = w->injScope->plotRect();
    const int split = w->injScope->pixelXForAge(40);
    auto red = [](QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    auto lime = [](QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; };
    QVERIFY(columnsWith(shot, plot, split - 60, split - 10, red) > 30);
    QCOMPARE(columnsWith(shot, plot, split + 10, plot.right(), red), 0);
    QVERIFY(columnsWith(shot, plot, split + 10, plot.right() - 5, lime) > 30);
    // 3.5 ms stands well up its scale (at most 5 ms at idle).
    const auto [top, bottom] = rowsWith(shot, plot, w->injScope->channelColor(0));
    QVERIFY(top >= 0);
    QVERIFY(double(plot.bottom() - top) / plot.height() > 0.6);
}

void TestUiGraph::csvPicksItsWireLog_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("played");
    QTest::newRow("csv") << "/d/pellamor-20270101-120000.csv" << "/d/pellamor-20270101-120000.wirelog";
    QTest::newRow("CSV upper case") << "/d/drive.CSV" << "/d/drive.wirelog";
    QTest::newRow("wirelog as it is") << "/d/drive.wirelog" << "/d/drive.wirelog";
    QTest::newRow("other as it is") << "/d/drive.csv.bak" << "/d/drive.csv.bak";
}

void TestUiGraph::csvPicksItsWireLog()
{
    QFETCH(QString, chosen);
    QFETCH(QString, played);
    QCOMPARE(TForm1::WireLogBeside(chosen), played);
}

void TestUiGraph::transportSteersPlayback()
{
    const QString base = m_dir->filePath(QStringLiteral("drive"));
    QString error;
    QVERIFY2(recordDrive(base, 12000, &error), qPrintable(error));

    auto w = makeWindow();
    w->show();
    QVERIFY(!w->playbackBar->isVisible());
    // The .csv chosen: the drive's .wirelog plays.
    QVERIFY(w->PlayBack(TForm1::WireLogBeside(base + QStringLiteral(".csv"))));
    QTRY_VERIFY(w->isPlayback());
    QVERIFY(w->playbackBar->isVisible());
    auto *replay = dynamic_cast<ReplayBytePort *>(w->Ecu->Port.get());
    QVERIFY(replay);
    WireLogPlayer &player = replay->player();
    QVERIFY(player.recording().durationMs() > 11000);
    QCOMPARE(w->playbackPosition->maximum(), int(player.recording().durationMs()));

    // Driven from here: the link's ticks and the player's clock together,
    // the link ticking only while its timer would.
    w->Ecu->LinkTimer->stop();
    DrivenClock clock;
    player.setClock(clock);
    bool linkClockRuns = true;
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 25) {
            clock.advance(25);
            QCoreApplication::sendPostedEvents();
            if (linkClockRuns)
                w->Ecu->LinkTick();
        }
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 400 && !w->Ecu->IsLinkUp(); ++i)
        run(25);
    QVERIFY(w->Ecu->IsLinkUp());
    const qint64 playing = w->playbackPositionMs();
    QVERIFY(playing > 0);

    // Pause: the drive holds, and so does the link's clock, so a pause
    // longer than the watchdog is not a lost link.
    QCOMPARE(w->playbackPlay->accessibleName(), w->LangMsg(17)); // "Pause"
    w->playbackPlay->click();
    QVERIFY(w->isPlaybackPaused());
    QVERIFY(!w->Ecu->LinkTimer->isActive());
    QCOMPARE(w->playbackPlay->accessibleName(), w->LangMsg(18)); // "Continue"
    QVERIFY(!w->VrScope1->isActive());
    linkClockRuns = false;
    run(4000);
    QCOMPARE(w->playbackPositionMs(), playing);
    QVERIFY(w->Ecu->IsLinkUp());

    w->playbackPlay->click();
    QVERIFY(!w->isPlaybackPaused());
    QVERIFY(w->Ecu->LinkTimer->isActive());
    QVERIFY(w->VrScope1->isActive());
    w->Ecu->LinkTimer->stop(); // still driven here
    linkClockRuns = true;
    run(500);
    const qint64 resumed = w->playbackPositionMs();
    QVERIFY2(resumed >= playing + 450 && resumed <= playing + 550, qPrintable(QString::number(resumed - playing)));

    // x10 from the list: half a second of the program's time is five of the drive's.
    const int x10 = w->playbackSpeed->findData(10);
    QVERIFY(w->playbackSpeed->itemText(x10).contains(QStringLiteral("×10")));
    QVERIFY(x10 >= 0);
    w->playbackSpeed->setCurrentIndex(x10);
    emit w->playbackSpeed->activated(x10);
    run(500);
    const qint64 fast = w->playbackPositionMs();
    QVERIFY2(fast >= resumed + 4500 && fast <= std::min<qint64>(resumed + 5500, player.recording().durationMs()),
             qPrintable(QString::number(fast - resumed)));
    QVERIFY(w->Ecu->IsLinkUp());

    // The slider by keyboard: Home goes to the drive's start, End to its end.
    w->playbackPosition->setFocus();
    QTest::keyClick(w->playbackPosition, Qt::Key_Home);
    QCoreApplication::processEvents();
    QVERIFY2(w->playbackPositionMs() <= player.recording().chunks.constFirst().ms + 25,
             qPrintable(QString::number(w->playbackPositionMs())));
    run(250);
    QTRY_COMPARE(w->playbackPosition->value(), int(w->playbackPositionMs())); // its refresh timer
    QVERIFY(w->playbackTime->text().startsWith(QStringLiteral("0:0")));
    QVERIFY(w->playbackTime->text().endsWith(QStringLiteral(" / 0:12")) ||
            w->playbackTime->text().endsWith(QStringLiteral(" / 0:11")));
    QTest::keyClick(w->playbackPosition, Qt::Key_End);
    QCoreApplication::processEvents();
    run(100);
    QVERIFY(player.isFinished());
    QCOMPARE(w->playbackPositionMs(), player.recording().durationMs());

    // Another port ends the playback: the bar goes, the link's clock runs.
    w->playbackPlay->click(); // at the end: plays from the start again
    QVERIFY(!player.isFinished());
    w->playbackPlay->click(); // pause
    QVERIFY(w->isPlaybackPaused());
    QAction *fake = nullptr;
    w->BuildPortMenu();
    for (QAction *a : w->comport->actions())
        if (a->data().toString() == QLatin1String("DEMO"))
            fake = a;
    QVERIFY(fake);
    fake->trigger();
    QVERIFY(!w->isPlayback());
    QVERIFY(!w->playbackBar->isVisible());
    QVERIFY(w->Ecu->LinkTimer->isActive());
}

void TestUiGraph::playbackKeepsNoBackup()
{
    // A recording played back is no ECU: the settings it reports go into
    // no settings history as a link-up backup.
    const QString base = m_dir->filePath(QStringLiteral("drive"));
    QString error;
    QVERIFY2(recordDrive(base, 12000, &error), qPrintable(error));

    const QString historyDir = m_dir->filePath(QStringLiteral("history"));
    TForm1::Options o = windowOptions(m_ini, QStringLiteral("fake0"));
    m_log->openable = {QStringLiteral("fake0")};
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    o.historyDir = historyDir;
    DrivenClock clock;
    auto w = std::make_unique<TForm1>(o, clock);
    w->show();
    DrivenDemo time(*w);
    QVERIFY(w->PlayBack(base + QStringLiteral(".wirelog")));
    QVERIFY(time.runUntilWithEvents([&] { return w->isPlayback(); }, 5000));
    QVERIFY(time.runUntilWithEvents([&] { return w->Ecu->IsLinkUp(); }, 10000));
    // Several status reports after link-up: the look-out for the first
    // one has had many turns.
    const std::uint32_t reported = w->Ecu->StatusDecodeCount;
    QVERIFY(time.runUntilWithEvents([&] { return w->Ecu->StatusDecodeCount >= reported + 3; }, 8000));
    time.runUntilWithEvents([] { return false; }, 500);
    QVERIFY(w->history()->waitForIdle(5000));
    QCOMPARE(QDir(historyDir).entryList({QStringLiteral("*.ECU")}, QDir::Files), QStringList());
}

QTEST_MAIN(TestUiGraph)
#include "test_ui_graph.moc"
