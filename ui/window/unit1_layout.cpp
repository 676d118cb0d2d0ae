// Building the window: its frame and pages' tabs, the instrument strip,
// the status bar, the menu, the actions and the timers, with their
// design-time captions, ranges and colours. Each page is built and wired
// in its own file (see Unit1.h); connectControls() calls their wiring.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/actionlink.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/panel.h"
#include "ui/controls/stripscaler.h"
#include "ui/controls/valuelabel.h"

#include "widgets/gradientbar.h"
#include "widgets/levelbar.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Unit1Pages;

namespace {

// Builds the main window once, from the form's palette down to the last signal connection.
// buildWindow() drives the rest: actions first, then the menu that binds to them, the page control
// with its pages, the instrument strip, the status bar and the timers, and connectControls() near
// the end because it needs those pointers. The widgets are kept in form members, which the
// live-value handlers later write to by pointer. applyFonts() runs twice in that sequence, before
// and after the child widgets exist.
const QColor kWindowColor(64, 128, 128);
// Engine speed: green to 70 %, yellow to 85 %, red above (6800 rpm).
constexpr int kRpmYellowPercent = 15;

// The window opens at this minimum size, and buildStrip() passes the same pair to StripScaler, so
// a change here reaches the strip's scaling too.
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
constexpr int kStripHeight = 127;

// A live value of the strip: bold, its laid-out texts kept.
QLabel *valueLabel(const char *name, const QString &text)
{
    // Created without a parent; the label gets one when buildStrip() puts it in the panel's grid.
    // Only the weight is set explicitly on its font, so family and pixel size still come from the
    // form through applyFonts().
    auto *l = named(new ValueLabel(text), name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, kMinHeight);

    // Set on the form so that child widgets inherit it. The disabled text colour has to follow the
    // plain WindowText call, because that call writes all colour groups and would overwrite it.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(170, 200, 200));
    setPalette(pal);
    applyFonts();

    // Must precede buildMenu() and buildStrip(): both hand these action pointers to
    // ActionLink::bind().
    buildActions();
    buildMenu();

    auto *central = named(new QWidget(this), "Form1Client");
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tab1 = named(new PageControl(central), "tab1");
    {
        // Tabs in the classic face colour with dark text; pages in the window colour.
        QPalette tabs = tab1->tabBar()->palette();
        // Without a palette of its own the tab bar would inherit the form's white text, which is
        // hard to read on this light face.
        tabs.setColor(QPalette::Window, QColor(212, 208, 200));
        tabs.setColor(QPalette::Button, QColor(212, 208, 200));
        tabs.setColor(QPalette::WindowText, Qt::black);
        tabs.setColor(QPalette::ButtonText, Qt::black);
        tab1->tabBar()->setPalette(tabs);
    }
    // A page appends itself to tab1, as buildStatusPage() does with addTab(), so the order of
    // these calls is the order of the tabs. The status page goes first and is therefore index 0,
    // the one selected below.
    buildStatusPage();
    buildSensorsPage();
    buildOptionsPage();
    buildCalibrationPage();
    buildMapPage();
    buildTestPage();
    buildGraphPage();
    for (int i = 0; i < tab1->count(); ++i)
        tab1->widget(i)->setAutoFillBackground(true); // the window colour, not the style's pane
    tab1->setCurrentIndex(0);
    // Stretch 1 gives the pages the spare height when the window grows; the strip below keeps its
    // fixed height.
    column->addWidget(tab1, 1);
    column->addWidget(buildPlaybackBar());

    // Creates TntPanel1, so it has to run before the panel is added to the column.
    buildStrip();
    column->addWidget(TntPanel1);
    setCentralWidget(central);

    sb = named(new QStatusBar(this), "sb");
    sb->setSizeGripEnabled(true);
    // Minimum widths of the panels sb0 to sb3, 450 pixels together. Only the last one has a
    // stretch factor, so it takes up the spare width while the first three stay compact.
    const int widths[4] = {100, 200, 100, 50};
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(sb);
        panel->setObjectName(QStringLiteral("sb%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        sb->addWidget(panel, i == 3 ? 1 : 0);
    }
    // What the fitter's last action came to and what is still on its way
    // (a map not yet taken by the ECU); shown only while there is something.
    auto *note = new QLabel(sb);
    note->setObjectName(QStringLiteral("sbNote"));
    note->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    note->setWordWrap(true);
    note->setVisible(false);
    sb->addWidget(note, 1);
    setStatusBar(sb);

    // The timers must exist before connectControls() connects their timeouts. The second
    // applyFonts() call now finds tab1 and sets its font as well.
    buildTimers();
    applyFonts();
    connectControls();
    buildKeyboard();
}

void TForm1::buildActions()
{
    // Adding the action to the window itself keeps its shortcut working even where no menu holds
    // it, as with yukari and asagi. An empty key sequence leaves the action without a shortcut.
    auto makeAction = [this](const char *name, const QString &text, QKeySequence keys) {
        auto *a = named(new QAction(text, this), name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    asivic = makeAction("asivic", QStringLiteral("Benzin"), QKeySequence(Qt::Key_F1));
    adosyayayaz = makeAction("adosyayayaz", QStringLiteral("Dosya'ya kaydet"), QKeySequence(QKeySequence::Save));
    adosyadanoku = makeAction("adosyadanoku", QStringLiteral("Dosyadan yükle"), QKeySequence(QKeySequence::Open));
    aecuyekaydet = makeAction("aecuyekaydet", QStringLiteral("Ecu'ye kaydet"), QKeySequence(Qt::Key_F5));
    aecudenoku = makeAction("aecudenoku", QStringLiteral("Ecu'den yükle"), {});
    yukari = makeAction("yukari", QStringLiteral("F8- Arttır"), QKeySequence(Qt::Key_F8));
    asagi = makeAction("asagi", QStringLiteral("F7-Azalt"), QKeySequence(Qt::Key_F7));
    asifirla = makeAction("asifirla", QStringLiteral("Sıfırla"), {});
    // Ctrl+Z: the map back to the last backup taken before a map change.
    aundo = makeAction("aundo", QString(), QKeySequence(QKeySequence::Undo));
}

void TForm1::buildMenu()
{
    // QMainWindow creates the menu bar on the first call and owns it.
    TntMainMenu1 = named(menuBar(), "TntMainMenu1");

    N11 = named(TntMainMenu1->addMenu(QStringLiteral("Dosya")), "N11");
    N11->menuAction()->setObjectName(QStringLiteral("N11Item"));
    // Appends a menu item of its own, bound to a shared action, at the current end of N11. The
    // calls and the separators between them therefore set the order of the menu, and the action
    // must already exist.
    auto boundItem = [this](const char *name, QAction *action) {
        auto *item = named(new QAction(this), name);
        ActionLink::bind(item, action);
        N11->addAction(item);
        return item;
    };
    N21 = boundItem("N21", adosyayayaz);
    N31 = boundItem("N31", adosyadanoku);
    N1 = named(N11->addSeparator(), "N1");
    Ecuyekaydet1 = boundItem("Ecuyekaydet1", aecuyekaydet);
    Ecudenykle1 = boundItem("Ecudenykle1", aecudenoku);
    Gecmis1 = named(N11->addAction(QStringLiteral("Ayar geçmişi…")), "Gecmis1");
    connect(Gecmis1, &QAction::triggered, this, [this] { Gecmis1Click(); });
    DriveViewer1 = named(N11->addAction(QStringLiteral("Kaydı aç…")), "DriveViewer1");
    connect(DriveViewer1, &QAction::triggered, this, [this] { DriveViewer1Click(); });
    N2 = named(N11->addSeparator(), "N2");
    Programdank1 = named(N11->addAction(QStringLiteral("Programdan çık")), "Programdank1");
    connect(Programdank1, &QAction::triggered, this, [this] { Programdank1Click(); });

    Dil1 = named(TntMainMenu1->addMenu(QStringLiteral("Dil")), "Dil1");
    languageGroup = named(new QActionGroup(this), "languageGroup");
    languageGroup->setExclusive(true);
    // The handler is passed as a member pointer and called through this. It hangs on triggered,
    // which setChecked() does not emit, so code can tick the current language without running the
    // handler. No item is ticked here.
    auto languageItem = [this](const char *name, const QString &caption, void (TForm1::*handler)()) {
        auto *item = named(Dil1->addAction(caption), name);
        item->setCheckable(true);
        languageGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return item;
    };
    Arabic1 = languageItem("Arabic1", QStringLiteral("Arabic"), &TForm1::Arabic1Click);
    Deutsch1 = languageItem("Deutsch1", QStringLiteral("Deutsch"), &TForm1::Deutsch1Click);
    English1 = languageItem("English1", QStringLiteral("English"), &TForm1::English1Click);
    Farsian1 = languageItem("Farsian1", QStringLiteral("Farsian"), &TForm1::Farsian1Click);
    Italiano1 = languageItem("Italiano1", QStringLiteral("Italiano"), &TForm1::Italiano1Click);
    Russian1 = languageItem("Russian1", QStringLiteral("Russian"), &TForm1::Russian1Click);
    Thai1 = languageItem("Thai1", QStringLiteral("Thai"), &TForm1::Thai1Click);
    Turkish1 = languageItem("Turkish1", QStringLiteral("Turkish"), &TForm1::Turkish1Click);

    comport = named(TntMainMenu1->addMenu(QStringLiteral("ComPort")), "comport");
    portGroup = named(new QActionGroup(this), "portGroup");
    // ExclusiveOptional allows at most one ticked port but also lets the user untick it, so
    // PortMenuItemClick() can receive an item that is no longer checked.
    portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (auto [name, caption] : {std::pair{"com11", "com"}, std::pair{"com21", "com2"}}) {
        auto *item = named(comport->addAction(QString::fromLatin1(caption)), name);
        item->setCheckable(true);
        portGroup->addAction(item);
    }
    // One connection on the group serves both ports; the handler learns from its argument which
    // item was chosen.
    connect(portGroup, &QActionGroup::triggered, this, [this](QAction *item) { PortMenuItemClick(item); });

    // Placed directly on the menu bar, without a submenu, as a further way to the fuel switch
    // beside the strip button and F1.
    Benzin1 = named(new QAction(this), "Benzin1");
    ActionLink::bind(Benzin1, asivic, false);
    TntMainMenu1->addAction(Benzin1);
}

void TForm1::buildStrip()
{
    TntPanel1 = named(new QFrame, "TntPanel1");
    TntPanel1->setFixedHeight(kStripHeight);
    TntPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFaceColors(TntPanel1, QColor(48, 96, 96), Qt::white);

    // Column 0 holds the button and the lamp, 1 the captions, 2 the values, 3 the bars and 4 the
    // engine speed. The grid is installed on the panel at once, so widgets made without a parent
    // are adopted as they are added.
    auto *grid = new QGridLayout(TntPanel1);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    TntButton1 = named(new QPushButton, "TntButton1");
    // Button, lamp and the gap between them need 84 + 25 + 2 = 111 pixels. With 8 pixels of
    // vertical margin that makes 119, which fits the strip's 127; growing either one uses up the
    // little that remains.
    TntButton1->setFixedSize(121, 84);
    {
        QFont f = TntButton1->font();
        f.setBold(true);
        f.setPixelSize(16);
        TntButton1->setFont(f);
    }
    ActionLink::bind(TntButton1, asivic);
    lambda = named(new Panel(QStringLiteral("Lambda")), "lambda");
    lambda->setFixedSize(120, 25);
    lambda->setColor(kGreen);
    lambda->setFontColor(Qt::black);
    {
        QFont f = lambda->font();
        f.setBold(true);
        lambda->setFont(f);
    }
    // The button spans rows 0 to 2, which leaves row 3 of this column to the lamp.
    grid->addWidget(TntButton1, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(lambda, 3, 0, Qt::AlignBottom);

    TntLabel1 = label("TntLabel1", QStringLiteral("Benzin"));
    TntLabel2 = valueLabel("TntLabel2", QStringLiteral("0,00 mS"));
    TntLabel3 = label("TntLabel3", QStringLiteral("LPG"));
    TntLabel4 = valueLabel("TntLabel4", QStringLiteral("0,00 mS"));
    TntLabel5 = label("TntLabel5", QStringLiteral("Gaz basıncı"));
    TntLabel6 = valueLabel("TntLabel6", QStringLiteral("0,00 bar"));
    TntLabel7 = label("TntLabel7", QStringLiteral("Devir"));
    TntLabel8 = valueLabel("TntLabel8", QStringLiteral("0000"));
    TntLabel10 = label("TntLabel10", QStringLiteral("Sıcaklık"));
    TntLabel11 = valueLabel("TntLabel11", QStringLiteral("0 °C"));
    // Reserves room for longer readings than the start texts: two digits before the comma for the
    // times, a sign and three digits for the temperature, five digits for the engine speed.
    for (QLabel *value : {TntLabel2, TntLabel4})
        reserveWidth(value, QStringLiteral("00,00 mS"));
    reserveWidth(TntLabel6, QStringLiteral("0,00 bar"));
    reserveWidth(TntLabel11, QStringLiteral("-000 °C"));
    reserveWidth(TntLabel8, QStringLiteral("00000"));

    auto makeTimeBar = [](const char *name) {
        auto *bar = named(new GradientBar, name);
        bar->setMinValue(0);
        // The bars take the ECU's raw count, at 0.01 ms each, so full scale is 20 ms. A count of
        // 350 reads 3.5 mS and fills 17.5 % of the bar.
        bar->setMaxValue(2000);
        bar->setStartColor(kLime);
        bar->setEndColor(kRed);
        bar->setMinimumSize(120, 16);
        bar->setFixedHeight(16);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return bar;
    };
    VrProgressBar1 = makeTimeBar("VrProgressBar1");
    VrProgressBar2 = makeTimeBar("VrProgressBar2");

    VrLevelBar1 = named(new LevelBar, "VrLevelBar1");
    VrLevelBar1->setMinValue(0);
    VrLevelBar1->setMaxValue(8000);
    // Both percentages are widths of zones, not limits. On 8000 rpm the green zone ends at 5600,
    // and yellow adds 15 % of the range, 1200 rpm, before red begins.
    VrLevelBar1->setPercent1(70);
    VrLevelBar1->setPercent2(kRpmYellowPercent); // the rest, the top, is red
    VrLevelBar1->setZoneColors(1, QColor(0, 34, 0), kLime);
    VrLevelBar1->setZoneColors(2, kOlive, kYellow);
    VrLevelBar1->setZoneColors(3, QColor(47, 0, 0), kRed);
    VrLevelBar1->setSpacing(3);
    VrLevelBar1->setTickHeight(10);
    VrLevelBar1->setMinimumSize(200, 49);
    VrLevelBar1->setFixedHeight(49);
    VrLevelBar1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto makeSmallLevel = [](const char *name) {
        auto *bar = named(new LevelBar, name);
        // One zone covers the whole bar, so only zone 1 needs colours. It starts red;
        // OnGasPressure() and OnTemperature() turn its bright colour lime once the reading is
        // above the ECU's limit.
        bar->setPercent1(100);
        bar->setPercent2(0);
        bar->setZoneColors(1, QColor(31, 0, 0), kRed);
        bar->setSpacing(2);
        bar->setTickHeight(5);
        bar->setMinimumSize(120, 16);
        bar->setFixedHeight(16);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return bar;
    };
    VrLevelBar2 = makeSmallLevel("VrLevelBar2"); // the bar's own range 0..100
    VrLevelBar3 = makeSmallLevel("VrLevelBar3");
    // The pressure bar is fed raw counts rather than bar, unlike VrLevelBar2, which receives whole
    // degrees.
    VrLevelBar3->setMaxValue(1023);

    struct Row {
        QLabel *caption;
        QLabel *value;
        QWidget *bar;
    };
    // The position in this table is the grid row. The level bars do not follow their numbers:
    // VrLevelBar3 shows the pressure in row 2 and VrLevelBar2 the temperature in row 3.
    const Row rows[] = {{TntLabel1, TntLabel2, VrProgressBar1},
                        {TntLabel3, TntLabel4, VrProgressBar2},
                        {TntLabel5, TntLabel6, VrLevelBar3},
                        {TntLabel10, TntLabel11, VrLevelBar2}};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(rows[r].caption, r, 1);
        grid->addWidget(rows[r].value, r, 2);
        grid->addWidget(rows[r].bar, r, 3);
    }

    auto *rpmHead = new QHBoxLayout;
    rpmHead->setSpacing(8);
    rpmHead->addWidget(TntLabel7);
    rpmHead->addWidget(TntLabel8);
    rpmHead->addStretch(1);
    grid->addLayout(rpmHead, 0, 4);
    // Spans rows 1 and 2 under the engine speed heading, since its 49 pixels are more than a
    // single 16-pixel bar row needs.
    grid->addWidget(VrLevelBar1, 1, 4, 2, 1, Qt::AlignVCenter);
    // Columns 3 and 4 share the width left by the others at about 39 to 61, as far as their bars'
    // minimum widths of 120 and 200 allow. Columns 0 to 2 have no stretch.
    grid->setColumnStretch(3, 206);
    grid->setColumnStretch(4, 328);
    new StripScaler(TntPanel1, this, QSize(kMinWidth, kMinHeight));
}

void TForm1::buildTimers()
{
    // Dereferences m_clock, which must be set before the window is built. Only the interval is set
    // here; nothing is started.
    auto makeTimer = [this](const char *name, int interval) {
        auto *t = named(new ClockTimer(*m_clock, this), name);
        t->setInterval(interval);
        return t;
    };
    leveltimer = makeTimer("leveltimer", 300);
    Timer1 = makeTimer("Timer1", 500);
    tt = makeTimer("tt", 1000);
    m_gasWait = makeTimer("gasWait", kGasWaitMs);
    // asivicExecute() starts this wait when it asks for gas, and a report of gas or a lost link
    // stops it. Without single shot, gasWaitExpired() would run again after each further interval.
    m_gasWait->setSingleShot(true);
}

void TForm1::connectControls()
{
    // Run this method once only: a second call would connect the lambdas again and carry out each
    // command twice. The status page has no wiring call because it holds nothing but read-outs.
    connect(asivic, &QAction::triggered, this, [this] { asivicExecute(); });
    connect(adosyayayaz, &QAction::triggered, this, [this] { adosyayayazExecute(); });
    connect(adosyadanoku, &QAction::triggered, this, [this] { adosyadanokuExecute(); });
    connect(aecuyekaydet, &QAction::triggered, this, [this] { aecuyekaydetExecute(); });
    connect(aecudenoku, &QAction::triggered, this, [this] { aecudenokuExecute(); });
    connect(yukari, &QAction::triggered, this, [this] { yukariExecute(); });
    connect(asagi, &QAction::triggered, this, [this] { asagiExecute(); });
    connect(asifirla, &QAction::triggered, this, [this] { asifirlaExecute(); });
    connect(aundo, &QAction::triggered, this, [this] { UndoMapChange(); });

    connect(leveltimer, &ClockTimer::timeout, this, [this] { leveltimerTimer(); });
    connect(Timer1, &ClockTimer::timeout, this, [this] { Timer1Timer(); });
    connect(tt, &ClockTimer::timeout, this, [this] { ttTimer(); });
    connect(m_gasWait, &ClockTimer::timeout, this, [this] { gasWaitExpired(); });

    // Each page wires its own controls, in the pages' order.
    connectSensorsPage();
    connectOptionsPage();
    connectCalibrationPage();
    connectMapPage();
    connectTestPage();
    connectGraphPage();
}

void TForm1::applyFonts()
{
    // Charset 204 asks for families that cover Cyrillic; any other value asks for Latin ones.
    const QFontDatabase::WritingSystem script =
        m_fontCharset == 204 ? QFontDatabase::Cyrillic : QFontDatabase::Latin;
    const QStringList available = QFontDatabase::families(script);
    QString family;
    // The first installed candidate wins, so a system with both DejaVu Sans and Arial gets DejaVu
    // Sans. If none is installed, family stays empty and the system's general font is used, at the
    // same pixel size.
    for (const char *candidate : {"Noto Sans", "DejaVu Sans", "Liberation Sans", "Segoe UI", "Tahoma", "Arial"}) {
        if (available.contains(QString::fromLatin1(candidate))) {
            family = QString::fromLatin1(candidate);
            break;
        }
    }
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(kFontPixels);
    setFont(f);
    // The first call from buildWindow() comes before tab1 is created, so the pointer has to be
    // null until then.
    if (tab1)
        tab1->setFont(f);
}
