// The file dialogs built ahead in idle time: they are built once, without
// showing, and the window's save action uses them and writes the file as
// before, also when the fitter opens the dialog before the warm-up is over.
// The program's style keeps the standard icons the warm-up makes: an icon
// kept must still follow the direction it is asked in.

#include "tests/common/fakeport.h"

#include "tests/common/golden.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testfiles.h"
#include "tests/common/testwindow.h"

#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ui/window/Unit1.h"
#include "ui/platform/appstyle.h"
#include "ui/window/dialogwarmup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

QList<QFileDialog *> fileDialogs(const QWidget *window)
{
    return window->findChildren<QFileDialog *>(Qt::FindDirectChildrenOnly);
}

// In place of the program's 5 s after the first paint: long enough to see
// that nothing is built before it, short enough not to wait for nothing.
constexpr int kTestDelayMs = 300;

// Starts a clock at a widget's first paint.
class FirstPaintClock : public QObject {
public:
    explicit FirstPaintClock(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !clock.isValid())
            clock.start();
        return false;
    }
    QElapsedTimer clock;
};

} // namespace

class TestUiWarmup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveUsesTheWarmDialog_data();
    void saveUsesTheWarmDialog();
    void keptIconsFollowTheDirection_data();
    void keptIconsFollowTheDirection();
    void iconsAskedFromAnotherThreadAreNotKept();
};

void TestUiWarmup::initTestCase()
{
    QApplication::setStyle(NewAppStyle()); // as the program runs
}

void TestUiWarmup::saveUsesTheWarmDialog_data()
{
    QTest::addColumn<bool>("openBeforeWarm");
    QTest::newRow("warm-up done first") << false;
    QTest::newRow("dialog open while it runs") << true;
}

void TestUiWarmup::saveUsesTheWarmDialog()
{
    QFETCH(bool, openBeforeWarm);
    QTemporaryDir dir;
    auto log = std::make_shared<FakePortLog>();
    // No ECU: saving writes the start values.
    TForm1::Options o = windowOptions(dir.filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("ttyNONE"));
    o.devicePortFactory = [log] { return std::make_unique<FakePort>(log); };
    o.historyDir = dir.filePath(QStringLiteral("history"));
    TForm1 w(o);
    FirstPaintClock painted(&w);
    w.show();
    DialogWarmup::AfterFirstPaint(&w, kTestDelayMs);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    if (!openBeforeWarm) {
        // Nothing is built before the delay is over, then both dialogs.
        QTRY_VERIFY_WITH_TIMEOUT(!fileDialogs(&w).isEmpty(), 20000);
        QVERIFY(painted.clock.isValid());
        QVERIFY2(painted.clock.elapsed() >= kTestDelayMs, qPrintable(QString::number(painted.clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(fileDialogs(&w).size(), 2, 20000);
        // The last steps give each dialog its window on the display.
        const auto allOnDisplay = [&w] {
            const QList<QFileDialog *> dialogs = fileDialogs(&w);
            return std::all_of(dialogs.cbegin(), dialogs.cend(),
                               [](const QFileDialog *d) { return d->internalWinId() != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allOnDisplay(), 5000);
        for (QFileDialog *d : fileDialogs(&w))
            QVERIFY2(!d->isVisible(), "the warm-up showed a dialog");
    }
    const QList<QFileDialog *> before = fileDialogs(&w);

    const QString path = dir.filePath(QStringLiteral("warm.ECU"));
    QPointer<QFileDialog> used;
    bool typed = false;
    g_pollers = std::make_unique<QObject>();
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        used = dialog;
        if (openBeforeWarm) // both dialogs built while this one is open
            QTRY_COMPARE_WITH_TIMEOUT(fileDialogs(&w).size(), 2, 20000);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            dialog->reject();
            return;
        }
        edit->setFocus();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
        typed = true;
    });
    w.EcuHasSpoken = true; // an ECU answered earlier in this run: saving is allowed
    w.adosyayayaz->trigger();
    g_pollers.reset();

    QVERIFY(typed);
    QVERIFY(used);
    QVERIFY(!used->isVisible());
    QCOMPARE(used->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(used->nameFilters(), QStringList{QStringLiteral("Ecu files (*.ECU *.ecu *.DEF)")});
    if (!openBeforeWarm)
        QVERIFY(before.contains(used.data())); // the warm one, not a new one
    QCOMPARE(fileDialogs(&w).size(), 2); // never a third
    const QByteArray saved = readAll(path);
    QCOMPARE(saved, golden("start.ECU")); // written by hand from the file format
    QCOMPARE(int(w.Ecu->EventsEnabled), 1);
}

void TestUiWarmup::keptIconsFollowTheDirection_data()
{
    QTest::addColumn<Qt::LayoutDirection>("app");
    QTest::addColumn<int>("option"); // -1: no option, else the option's direction
    QTest::newRow("left to right") << Qt::LeftToRight << -1;
    QTest::newRow("right to left after left to right") << Qt::RightToLeft << -1;
    QTest::newRow("option says right to left") << Qt::LeftToRight << int(Qt::RightToLeft);
    QTest::newRow("option says left to right") << Qt::RightToLeft << int(Qt::LeftToRight);
}

void TestUiWarmup::keptIconsFollowTheDirection()
{
    QFETCH(Qt::LayoutDirection, app);
    QFETCH(int, option);
    auto *style = dynamic_cast<AppStyle *>(QApplication::style());
    QVERIFY(style);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto image = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage(); };

    // Both directions asked once before, so a cache that ignored the
    // direction would hand back the first one made.
    for (Qt::LayoutDirection d : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(d);
        style->standardIcon(QStyle::SP_ArrowBack);
    }
    QApplication::setLayoutDirection(app);
    QStyleOption opt;
    const QStyleOption *o = nullptr;
    if (option >= 0) {
        opt.direction = Qt::LayoutDirection(option);
        o = &opt;
    }
    const QImage got = image(style->standardIcon(QStyle::SP_ArrowBack, o));
    QApplication::setLayoutDirection(Qt::LeftToRight);
    const Qt::LayoutDirection wanted = o ? o->direction : app;
    opt.direction = wanted;
    QCOMPARE(got, image(fusion->standardIcon(QStyle::SP_ArrowBack, &opt)));
    opt.direction = wanted == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
    QVERIFY(got != image(fusion->standardIcon(QStyle::SP_ArrowBack, &opt))); // the arrows do differ
    // Kept: the same icon again, not a fresh decode.
    QApplication::setLayoutDirection(app);
    if (!o)
        QCOMPARE(style->standardIcon(QStyle::SP_ArrowBack).cacheKey(),
                 style->standardIcon(QStyle::SP_ArrowBack).cacheKey());
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// A file dialog's folder model asks the style for icons from its own
// thread, while the window asks from the UI thread: the kept icons are not
// shared with it (nor changed by it).
void TestUiWarmup::iconsAskedFromAnotherThreadAreNotKept()
{
    auto *style = dynamic_cast<AppStyle *>(QApplication::style());
    QVERIFY(style);
    const qint64 kept = style->standardIcon(QStyle::SP_FileIcon).cacheKey();
    QList<qint64> fromWorker;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 50; ++i)
            fromWorker << style->standardIcon(QStyle::SP_FileIcon).cacheKey();
    }));
    worker->start();
    for (int i = 0; i < 50; ++i)
        QCOMPARE(style->standardIcon(QStyle::SP_FileIcon).cacheKey(), kept);
    QVERIFY(worker->wait(10000));
    QCOMPARE(fromWorker.size(), 50);
    QVERIFY(!fromWorker.contains(kept));
    QCOMPARE(style->standardIcon(QStyle::SP_FileIcon).cacheKey(), kept);
}

QTEST_MAIN(TestUiWarmup)
#include "test_ui_warmup.moc"
