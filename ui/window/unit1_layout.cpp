// Building the window: pages, instrument strip, status bar, menu, actions and
// timers, with their design-time captions, ranges and colours.

#include "ui/window/Unit1.h"

#include "ui/controls/mapmath.h"

#include "ui/controls/actionlink.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/paintbox.h"
#include "ui/controls/panel.h"
#include "ui/controls/readoutlabel.h"
#include "ui/controls/stripscaler.h"
#include "ui/controls/valuelabel.h"
#include "ui/controls/updown.h"

#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/scope.h"
#include "widgets/slider.h"
#include "widgets/statuslight.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Colours of the design's palette.
const QColor kWindowColor(64, 128, 128);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
// Engine speed: green to 70 %, yellow to 85 %, red above (6800 rpm).
constexpr int kRpmYellowPercent = 15;
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kSkyBlue(166, 202, 240);
const QColor kUnlitLamp(0, 62, 0);
const QColor kTankPanel(0, 64, 128);

constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
constexpr int kStripHeight = 127;
constexpr int kFontPixels = 13;
constexpr int kReadoutPixels = 96;
constexpr int kTestRowPitch = 32;
constexpr int kGridColumnWidth = 44;
constexpr int kMapSideWidth = 116;
constexpr int kTankBoxHeight = 34;

template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QGroupBox *groupBox(const char *name, const QString &title)
{
    return named(new QGroupBox(title), name);
}

QLabel *label(const char *name, const QString &text, bool bold = false)
{
    auto *l = named(new QLabel(text), name);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A live value of the strip: bold, its laid-out texts kept.
QLabel *valueLabel(const char *name, const QString &text)
{
    auto *l = named(new ValueLabel(text), name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Input fields keep dark arrows and text on their light faces, whatever
// text colour the page around them uses.
void darkText(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    w->setPalette(pal);
}

QCheckBox *checkBox(const char *name, const QString &text)
{
    return named(new QCheckBox(text), name);
}

void setFaceColors(QWidget *w, const QColor &face, const QColor &text)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, face);
    if (qobject_cast<QCheckBox *>(w))
        pal.setColor(QPalette::Button, face); // check boxes fill with this role
    pal.setColor(QPalette::Active, QPalette::WindowText, text);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, text);
    w->setPalette(pal);
}

// A label that shows a live value: as wide as its longest expected text,
// whatever it shows now, and opaque. A changing width would relayout the
// window, and a see-through label would make its parents repaint beneath
// it, on every one of the 40 updates a second.
void reserveWidth(QLabel *l, const QString &sample)
{
    // Fixed in both directions: only then does a new text not invalidate
    // the layouts above it.
    l->setFixedSize(l->fontMetrics().horizontalAdvance(sample) + 4, l->sizeHint().height());
    if (auto *value = dynamic_cast<ValueLabel *>(l))
        value->setOpaque();
    else
        l->setAutoFillBackground(true);
}

QString readoutFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const char *candidate : {"Times New Roman", "Noto Serif", "DejaVu Serif", "Liberation Serif"}) {
        const QString family = QString::fromLatin1(candidate);
        if (families.contains(family))
            return family;
    }
    return QStringLiteral("serif");
}

ReadoutLabel *readout(const char *name, const QString &text)
{
    auto *l = named(new ReadoutLabel(text), name);
    QFont f(readoutFamily());
    f.setPixelSize(kReadoutPixels);
    f.setStyleHint(QFont::Serif);
    l->setFont(f);
    l->setFontColor(kYellow);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return l;
}

} // namespace

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, kMinHeight);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(170, 200, 200));
    setPalette(pal);
    applyFonts();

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
        tabs.setColor(QPalette::Window, QColor(212, 208, 200));
        tabs.setColor(QPalette::Button, QColor(212, 208, 200));
        tabs.setColor(QPalette::WindowText, Qt::black);
        tabs.setColor(QPalette::ButtonText, Qt::black);
        tab1->tabBar()->setPalette(tabs);
    }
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
    column->addWidget(tab1, 1);
    column->addWidget(buildPlaybackBar());

    buildStrip();
    column->addWidget(TntPanel1);
    setCentralWidget(central);

    sb = named(new QStatusBar(this), "sb");
    sb->setSizeGripEnabled(true);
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

    buildTimers();
    applyFonts();
    connectControls();
    buildKeyboard();
}

void TForm1::buildActions()
{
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
    TntMainMenu1 = named(menuBar(), "TntMainMenu1");

    N11 = named(TntMainMenu1->addMenu(QStringLiteral("Dosya")), "N11");
    N11->menuAction()->setObjectName(QStringLiteral("N11Item"));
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
    portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (auto [name, caption] : {std::pair{"com11", "com"}, std::pair{"com21", "com2"}}) {
        auto *item = named(comport->addAction(QString::fromLatin1(caption)), name);
        item->setCheckable(true);
        portGroup->addAction(item);
    }
    connect(portGroup, &QActionGroup::triggered, this, [this](QAction *item) { PortMenuItemClick(item); });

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

    auto *grid = new QGridLayout(TntPanel1);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    TntButton1 = named(new QPushButton, "TntButton1");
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
    for (QLabel *value : {TntLabel2, TntLabel4})
        reserveWidth(value, QStringLiteral("00,00 mS"));
    reserveWidth(TntLabel6, QStringLiteral("0,00 bar"));
    reserveWidth(TntLabel11, QStringLiteral("-000 °C"));
    reserveWidth(TntLabel8, QStringLiteral("00000"));

    auto makeTimeBar = [](const char *name) {
        auto *bar = named(new GradientBar, name);
        bar->setMinValue(0);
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
    VrLevelBar3->setMaxValue(1023);

    struct Row {
        QLabel *caption;
        QLabel *value;
        QWidget *bar;
    };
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
    grid->addWidget(VrLevelBar1, 1, 4, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(3, 206);
    grid->setColumnStretch(4, 328);
    new StripScaler(TntPanel1, this, QSize(kMinWidth, kMinHeight));
}

void TForm1::buildStatusPage()
{
    TntTabSheet1 = named(new QWidget, "TntTabSheet1");
    auto *grid = new QGridLayout(TntTabSheet1);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);

    auto makeReadout = [&](QGroupBox *&box, const char *boxName, const QString &title,
                           ReadoutLabel *&value, const char *valueName, const QString &text, int r, int c) {
        box = groupBox(boxName, title);
        value = readout(valueName, text);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(value);
        grid->addWidget(box, r, c);
    };
    makeReadout(TntGroupBox13, "TntGroupBox13", QStringLiteral("Devir"), TntLabel18, "TntLabel18",
                QStringLiteral("devir"), 0, 0);
    makeReadout(TntGroupBox14, "TntGroupBox14", QStringLiteral("Enjektör zamanı"), TntLabel17, "TntLabel17",
                QStringLiteral("0,0 mS"), 0, 1);
    makeReadout(TntGroupBox15, "TntGroupBox15", QStringLiteral("Sıcaklık"), TntLabel19, "TntLabel19",
                QStringLiteral("0 °C"), 1, 0);
    makeReadout(TntGroupBox16, "TntGroupBox16", QStringLiteral("Gaz basıncı"), TntLabel20, "TntLabel20",
                QStringLiteral("0,00bar"), 1, 1);
    tab1->addTab(TntTabSheet1, QStringLiteral("Durum"));
}

void TForm1::buildSensorsPage()
{
    tabsensors = named(new QWidget, "tabsensors");
    auto *page = new QHBoxLayout(tabsensors);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    auto *left = new QVBoxLayout;
    TntGroupBox1 = groupBox("TntGroupBox1", QStringLiteral("MAP"));
    TntCheckBox1 = checkBox("TntCheckBox1", QStringLiteral("Basınç sensörü"));
    (new QVBoxLayout(TntGroupBox1))->addWidget(TntCheckBox1);
    left->addWidget(TntGroupBox1);

    TntGroupBox2 = groupBox("TntGroupBox2", QStringLiteral("Devir"));
    TntUpDown1 = named(new UpDown, "TntUpDown1");
    TntUpDown1->setRange(1, 8);
    TntUpDown1->setPosition(1);
    TntLabel9 = label("TntLabel9", QStringLiteral("Devir böleni 1"));
    TntCheckBox2 = checkBox("TntCheckBox2", QStringLiteral("Devir ucu"));
    {
        auto *grid = new QGridLayout(TntGroupBox2);
        grid->addWidget(TntUpDown1, 0, 0);
        grid->addWidget(TntLabel9, 0, 1);
        grid->addWidget(TntCheckBox2, 1, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
    left->addWidget(TntGroupBox2);
    left->addStretch(1);
    page->addLayout(left, 2);

    TntGroupBox3 = groupBox("TntGroupBox3", QStringLiteral("Depo Seviye"));
    auto makeTrack = [](const char *name, int position, QSlider::TickPosition ticks) {
        auto *t = named(new QSlider(Qt::Horizontal), name);
        t->setRange(1, 1022);
        t->setValue(position);
        t->setTickInterval(100);
        t->setTickPosition(ticks);
        t->setPageStep(100);
        return t;
    };
    TrackBar1 = makeTrack("TrackBar1", 20, QSlider::TicksBelow);
    TrackBar2 = makeTrack("TrackBar2", 10, QSlider::TicksAbove);
    TntLabel12 = label("TntLabel12", QStringLiteral("Depo üst seviye"));
    TntLabel13 = label("TntLabel13", QStringLiteral("Depo alt seviye"));
    TntLabel15 = label("TntLabel15", QStringLiteral("0,0 V"), true);
    TntLabel16 = label("TntLabel16", QStringLiteral("0,0 V"), true);
    TntLabel14 = label("TntLabel14", QStringLiteral("0,0 V"), true);
    for (QLabel *l : {TntLabel14, TntLabel15, TntLabel16})
        reserveWidth(l, QStringLiteral("0,00 V"));

    p = named(new Panel, "p");
    p->setBevel(Panel::Bevel::Lowered);
    p->setColor(QColor(32, 64, 64));
    tp = named(new PaintBox(p), "tp");
    tp->setColor(kLime);
    tp->setFixedHeight(kTankBoxHeight);
    {
        auto *inside = new QVBoxLayout(p);
        inside->setContentsMargins(1, 1, 1, 1);
        inside->addWidget(tp);
    }
    p->setFixedHeight(kTankBoxHeight + 2);

    // The thresholds, the gauge and its marks share one pixel scale from
    // the left; keep them left to right in a right-to-left language too.
    for (QWidget *w : {static_cast<QWidget *>(TrackBar1), static_cast<QWidget *>(TrackBar2),
                       static_cast<QWidget *>(p)})
        w->setLayoutDirection(Qt::LeftToRight);

    Panel5 = named(new Panel, "Panel5");
    Panel5->setColor(kTankPanel);
    {
        auto *lamps = new QHBoxLayout(Panel5);
        lamps->setContentsMargins(6, 4, 6, 4);
        lamps->setSpacing(6);
        const int heights[4] = {25, 41, 57, 73};
        Panel **leds[4] = {&led1, &led2, &led3, &led4};
        const char *names[4] = {"led1", "led2", "led3", "led4"};
        for (int i = 0; i < 4; ++i) {
            *leds[i] = named(new Panel, names[i]);
            (*leds[i])->setColor(kUnlitLamp);
            (*leds[i])->setFixedSize(28, heights[i]);
            lamps->addWidget(*leds[i], 0, Qt::AlignBottom);
        }
    }
    Panel5->setFixedSize(4 * 28 + 3 * 6 + 12, 73 + 8);
    // The lamps read with the gauge above them: smallest (led1) on the left.
    Panel5->setLayoutDirection(Qt::LeftToRight);

    {
        auto *grid = new QGridLayout(TntGroupBox3);
        grid->setHorizontalSpacing(8);
        grid->addWidget(TntLabel12, 0, 0);
        grid->addWidget(TrackBar1, 0, 1);
        grid->addWidget(TntLabel15, 0, 2);
        grid->addWidget(TntLabel13, 1, 0);
        grid->addWidget(TrackBar2, 1, 1);
        grid->addWidget(TntLabel16, 1, 2);
        grid->addWidget(p, 2, 1);
        grid->addWidget(TntLabel14, 2, 2);
        grid->addWidget(Panel5, 3, 1, Qt::AlignLeft | Qt::AlignTop);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(4, 1);
    }
    page->addWidget(TntGroupBox3, 3);
    tab1->addTab(tabsensors, QStringLiteral("Sensörler"));
}

void TForm1::buildOptionsPage()
{
    tabsecenekler = named(new QWidget, "tabsecenekler");
    auto *page = new QGridLayout(tabsecenekler);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    TntGroupBox4 = groupBox("TntGroupBox4", QStringLiteral("Gaz enjektörleri çalışma izinleri"));
    TntGroupBox5 = groupBox("TntGroupBox5", QStringLiteral("Ana ECU"));
    TntGroupBox6 = groupBox("TntGroupBox6", QStringLiteral("Yardımcı ECU"));
    QCheckBox **boxes[8] = {&TntCheckBox3, &TntCheckBox4, &TntCheckBox5, &TntCheckBox6,
                            &TntCheckBox7, &TntCheckBox8, &TntCheckBox9, &TntCheckBox10};
    const QColor cylinderColors[4] = {kNavy, kMaroon, kGreen, kOlive};
    auto *masterRow = new QHBoxLayout(TntGroupBox5);
    auto *slaveRow = new QHBoxLayout(TntGroupBox6);
    for (int i = 0; i < 8; ++i) {
        const QByteArray name = "TntCheckBox" + QByteArray::number(i + 3);
        auto *box = checkBox(name.constData(), QString::number(i + 1));
        setFaceColors(box, cylinderColors[i % 4], Qt::white);
        box->setContentsMargins(4, 2, 6, 2);
        *boxes[i] = box;
        (i < 4 ? masterRow : slaveRow)->addWidget(box);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox4);
        row->addWidget(TntGroupBox5);
        row->addWidget(TntGroupBox6);
    }
    page->addWidget(TntGroupBox4, 0, 0);

    TntGroupBox7 = groupBox("TntGroupBox7", QStringLiteral("Enjektör Koruma"));
    TntCheckBox11 = checkBox("TntCheckBox11", QStringLiteral("PWM"));
    (new QVBoxLayout(TntGroupBox7))->addWidget(TntCheckBox11);
    page->addWidget(TntGroupBox7, 0, 1);

    TntGroupBox8 = groupBox("TntGroupBox8", QStringLiteral("Benzin - Gaz geçiş"));
    ComboBox1 = named(new QComboBox, "ComboBox1");
    for (int item = 0; item < MapMath::kChangeOverItems; ++item)
        ComboBox1->addItem(QString::number(MapMath::changeOverRpm(item)));
    ComboBox1->setCurrentIndex(2);
    Label38 = label("Label38", QStringLiteral("Gaz'a Geçiş Devri"));
    CSpinEdit1 = named(new QSpinBox, "CSpinEdit1");
    CSpinEdit1->setRange(0, 100);
    CSpinEdit1->setValue(40);
    // Typed digits go to the ECU as one value on Enter or on leaving the
    // field, not digit by digit ("45" would first send 4 degrees).
    CSpinEdit1->setKeyboardTracking(false);
    darkText(CSpinEdit1);
    darkText(ComboBox1);
    Label39 = label("Label39", QStringLiteral("Gaz'a Geçiş Isısı °C"));
    TntUpDown2 = named(new UpDown, "TntUpDown2");
    TntUpDown2->setRange(0, 1023);
    TntUpDown2->setPosition(0);
    TntEdit1 = named(new QLineEdit(QStringLiteral("0,00")), "TntEdit1");
    TntEdit1->setReadOnly(true);
    darkText(TntEdit1);
    TntEdit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label41 = label("Label41", QStringLiteral("Min. Gaz Basıncı (bar)"));
    TntCheckBox12 = checkBox("TntCheckBox12", QStringLiteral("Gaz - Benzin Hızlı Geçiş"));
    {
        constexpr int kFieldWidth = 90;
        ComboBox1->setFixedWidth(kFieldWidth);
        CSpinEdit1->setFixedWidth(kFieldWidth);
        TntEdit1->setFixedWidth(kFieldWidth - TntUpDown2->width() - 2);
        auto *pressure = new QHBoxLayout;
        pressure->setSpacing(2);
        pressure->addWidget(TntEdit1);
        pressure->addWidget(TntUpDown2);
        pressure->addStretch(1);

        auto *grid = new QGridLayout(TntGroupBox8);
        grid->setHorizontalSpacing(10);
        grid->addWidget(ComboBox1, 0, 0);
        grid->addWidget(Label38, 0, 1);
        grid->addWidget(CSpinEdit1, 1, 0);
        grid->addWidget(Label39, 1, 1);
        grid->addLayout(pressure, 2, 0);
        grid->addWidget(Label41, 2, 1);
        grid->addWidget(TntCheckBox12, 3, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
    page->addWidget(TntGroupBox8, 1, 0, 1, 2);
    page->setColumnStretch(0, 3);
    page->setColumnStretch(1, 1);
    page->setRowStretch(2, 1);
    tab1->addTab(tabsecenekler, QStringLiteral("Seçenekler"));
}

void TForm1::buildCalibrationPage()
{
    tabcalib = named(new QWidget, "tabcalib");
    auto *page = new QVBoxLayout(tabcalib);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    GroupBox3 = groupBox("GroupBox3", QStringLiteral("Otomatik Kalibrasyon"));
    startbtn = named(new QPushButton(QStringLiteral("Başlat")), "startbtn");
    pausebtn = named(new QPushButton(QStringLiteral("Duraklat")), "pausebtn");
    stopbtn = named(new QPushButton(QStringLiteral("Durdur")), "stopbtn");
    pausebtn->setEnabled(false);
    stopbtn->setEnabled(false);
    for (QPushButton *b : {startbtn, pausebtn, stopbtn})
        b->setMinimumSize(110, 30);
    Label44 = label("Label44", QStringLiteral("Kalibrasyon Bilgi Satırı"), true);
    Label44->setAlignment(Qt::AlignCenter);
    Label44->setWordWrap(true);
    {
        // The advice and its warnings must read from the engine bay.
        QFont advice = Label44->font();
        advice.setPixelSize(kFontPixels + 4);
        Label44->setFont(advice);
    }
    {
        // The advice line blinks by hiding; keep its room so nothing jumps.
        QSizePolicy policy = Label44->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        Label44->setSizePolicy(policy);
    }
    Label44->setVisible(false);
    calp = named(new GradientBar, "calp");
    calp->setMinValue(0);
    calp->setMaxValue(200);
    calp->setStartColor(Qt::white);
    calp->setEndColor(Qt::white);
    calp->setMinimumSize(300, 46);
    calp->setFixedHeight(46);
    {
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(startbtn);
        buttons->addWidget(pausebtn);
        buttons->addWidget(stopbtn);
        buttons->addStretch(1);
        auto *column = new QVBoxLayout(GroupBox3);
        column->setSpacing(10);
        column->addLayout(buttons);
        column->addWidget(Label44);
        column->addWidget(calp);
        // Paused, waiting for the reducer, started cold, the result: a line
        // of its own under the bar, two lines high so nothing below jumps.
        calNote = label("calNote", QString());
        calNote->setWordWrap(true);
        calNote->setMinimumHeight(2 * calNote->fontMetrics().lineSpacing() + 4);
        column->addWidget(calNote);
    }
    page->addWidget(GroupBox3);

    GroupBox2 = groupBox("GroupBox2", QStringLiteral("Taban Düzeltme Değeri"));
    Label45 = label("Label45", QStringLiteral("0,0 mS"), true);
    reserveWidth(Label45, QStringLiteral("0,00 ms"));
    VrTrackBar13 = named(new Slider(Qt::Horizontal), "VrTrackBar13");
    VrTrackBar13->setRange(0, 127);
    VrTrackBar13->setGutterColor(kSkyBlue);
    VrTrackBar13->setMinimumHeight(30);
    tabanspin = named(new ArrowSpinner(Qt::Horizontal), "tabanspin");
    tabanspin->setFixedSize(60, 30);
    {
        auto *row = new QHBoxLayout(GroupBox2);
        row->setSpacing(10);
        row->addWidget(Label45);
        row->addWidget(VrTrackBar13, 1);
        row->addWidget(tabanspin);
    }
    page->addWidget(GroupBox2);
    page->addStretch(1);
    tab1->addTab(tabcalib, QStringLiteral("Kalibrasyon"));
}

void TForm1::buildMapPage()
{
    tabharita = named(new QWidget, "tabharita");
    auto *page = new QVBoxLayout(tabharita);
    page->setContentsMargins(8, 4, 8, 4);
    page->setSpacing(4);

    TntGroupBox17 = groupBox("TntGroupBox17", QStringLiteral("Taban Düzeltme Değeri"));
    TntLabel21 = label("TntLabel21", QStringLiteral("0,0 mS"), true);
    reserveWidth(TntLabel21, QStringLiteral("0,00 ms"));
    VrTrackBar1 = named(new Slider(Qt::Horizontal), "VrTrackBar1");
    VrTrackBar1->setRange(0, 127);
    VrTrackBar1->setGutterColor(kSkyBlue);
    VrTrackBar1->setFixedHeight(24);
    VrSpinner2 = named(new ArrowSpinner(Qt::Horizontal), "VrSpinner2");
    VrSpinner2->setFixedSize(52, 24);
    {
        auto *row = new QHBoxLayout(TntGroupBox17);
        row->setContentsMargins(8, 2, 8, 4);
        row->setSpacing(10);
        row->addWidget(TntLabel21);
        row->addWidget(VrTrackBar1, 1);
        row->addWidget(VrSpinner2);
    }
    page->addWidget(TntGroupBox17);

    GroupBox1 = groupBox("GroupBox1", QStringLiteral("Motor Haritası"));
    Panel6 = named(new QFrame, "Panel6");
    // The grid's columns sit under the chart's points: same direction as the chart.
    Panel6->setLayoutDirection(Qt::LeftToRight);
    ch = named(new MapChart(Panel6), "ch");
    ch->setLeftAxis(-1.001, 1.0, 0.032);
    ch->setSeriesColor(kAqua);
    ch->setPointCursor(Qt::SizeVerCursor);
    ch->setMinimumHeight(160);

    g = named(new QTableWidget(1, 13, Panel6), "g");
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->horizontalHeader()->setDefaultSectionSize(kGridColumnWidth);
    g->horizontalHeader()->setMinimumSectionSize(10);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::ContiguousSelection);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setShowGrid(true);
    g->setTabKeyNavigation(false);
    for (int c = 0; c < 13; ++c) {
        auto *item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        if (c == 0) {
            // The fixed header cell: a step button, never part of the
            // selection, skipped by the arrow keys.
            item->setFlags(Qt::NoItemFlags);
            item->setBackground(palette().color(QPalette::Button));
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        g->setItem(0, c, item);
    }
    g->setCurrentCell(0, 1);
    const int rowHeight = g->verticalHeader()->defaultSectionSize();
    g->setFixedHeight(rowHeight + 2 * g->frameWidth());
    g->viewport()->installEventFilter(this);
    {
        auto *column = new QVBoxLayout(Panel6);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(ch, 1);
        column->addWidget(g);
    }

    Panel7 = named(new QFrame, "Panel7");
    Panel7->setFixedWidth(kMapSideWidth);
    VrSpinner1 = named(new ArrowSpinner(Qt::Vertical), "VrSpinner1");
    VrSpinner1->setFixedSize(26, 60);
    bb = named(new Slider(Qt::Vertical), "bb");
    bb->setRange(-70, 70);
    bb->setPosition(0);
    bb->setMinimumSize(28, 80);
    BitBtn1 = named(new QPushButton, "BitBtn1");
    BitBtn2 = named(new QPushButton, "BitBtn2");
    Button16 = named(new QPushButton, "Button16");
    ActionLink::bind(BitBtn1, yukari);
    ActionLink::bind(BitBtn2, asagi);
    ActionLink::bind(Button16, asifirla);
    {
        auto *shaping = new QHBoxLayout;
        shaping->addStretch(1);
        shaping->addWidget(bb);
        shaping->addWidget(VrSpinner1, 0, Qt::AlignVCenter);
        shaping->addStretch(1);
        auto *column = new QVBoxLayout(Panel7);
        column->setContentsMargins(2, 0, 0, 0);
        column->setSpacing(4);
        column->addLayout(shaping, 1);
        for (QPushButton *b : {BitBtn1, BitBtn2, Button16}) {
            b->setMinimumHeight(28);
            b->setFocusPolicy(Qt::TabFocus);
            column->addWidget(b);
        }
    }
    {
        auto *row = new QHBoxLayout(GroupBox1);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(Panel6, 1);
        row->addWidget(Panel7);
    }
    page->addWidget(GroupBox1, 1);
    buildPointCalPanel(page);
    buildMapAdaptRow(page);
    tab1->addTab(tabharita, QStringLiteral("Motor Haritası"));
}

void TForm1::buildTestPage()
{
    tabtest = named(new QWidget, "tabtest");
    auto *page = new QVBoxLayout(tabtest);
    page->setContentsMargins(8, 8, 8, 8);

    TntGroupBox9 = groupBox("TntGroupBox9", QStringLiteral("Enjektör Test"));
    auto *grid = new QGridLayout(TntGroupBox9);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(10);

    QPushButton **buttons[8] = {&b1, &b2, &b3, &b4, &b5, &b6, &b7, &b8};
    StatusLight **lights[8] = {&c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8};
    QLabel **times[8] = {&b1d, &b2d, &b3d, &b4d, &b5d, &b6d, &b7d, &b8d};
    GradientBar **bars[8] = {&b1a, &b2a, &b3a, &b4a, &b5a, &b6a, &b7a, &b8a};
    Panel **numbers[8] = {&TntPanel4, &TntPanel11, &TntPanel5, &TntPanel6,
                          &TntPanel7, &TntPanel10, &TntPanel8, &TntPanel9};
    const char *numberNames[8] = {"TntPanel4", "TntPanel11", "TntPanel5", "TntPanel6",
                                  "TntPanel7", "TntPanel10", "TntPanel8", "TntPanel9"};
    const QColor faces[4] = {kNavy, kMaroon, kGreen, kYellow};
    const QColor texts[4] = {Qt::white, Qt::white, Qt::white, Qt::black};

    for (int i = 0; i < 8; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        auto *number = named(new Panel(QString::number(i + 1)), numberNames[i]);
        number->setColor(faces[i % 4]);
        number->setFontColor(texts[i % 4]);
        number->setFixedSize(26, 26);
        QFont bold = number->font();
        bold.setBold(true);
        number->setFont(bold);

        auto *button = named(new QPushButton(QStringLiteral("Benzin")), ("b" + n).constData());
        button->setFixedHeight(28);
        button->setMinimumWidth(100);

        auto *light = named(new StatusLight, ("c" + n).constData());
        light->setLitColor(kLime);
        light->setUnlitColor(Qt::black);
        light->setFixedSize(18, 18);
        {
            // A slave ECU's lamps hide while it is absent; keep their room.
            QSizePolicy policy = light->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            light->setSizePolicy(policy);
        }

        auto *time = label(("b" + n + "d").constData(), QStringLiteral("0,0 mS"), true);
        reserveWidth(time, QStringLiteral("00,0 mS"));

        auto *bar = named(new GradientBar, ("b" + n + "a").constData());
        bar->setMinValue(0);
        bar->setMaxValue(2000);
        bar->setStartColor(kLime);
        bar->setEndColor(kMaroon);
        bar->setSmooth(true);
        bar->setFixedHeight(16);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        *numbers[i] = number;
        *buttons[i] = button;
        *lights[i] = light;
        *times[i] = time;
        *bars[i] = bar;
        grid->addWidget(number, i, 0);
        grid->addWidget(button, i, 1);
        grid->addWidget(light, i, 2);
        grid->addWidget(time, i, 3);
        grid->addWidget(bar, i, 4);
        grid->setRowMinimumHeight(i, kTestRowPitch);
    }
    grid->setColumnStretch(4, 1);
    page->addWidget(TntGroupBox9);
    // Why cylinders set to gas inject none (empty while there is no such).
    testNote = label("testNote", QString());
    testNote->setWordWrap(true);
    testNote->setVisible(false);
    page->addWidget(testNote);
    page->addStretch(1);
    tab1->addTab(tabtest, QStringLiteral("Enjektör Test"));
}

void TForm1::buildGraphPage()
{
    tabgfx = named(new QWidget, "tabgfx");
    auto *page = new QVBoxLayout(tabgfx);
    page->setContentsMargins(8, 4, 8, 4);
    page->setSpacing(4);

    auto blackGroup = [](const char *name, const QString &title) {
        auto *box = groupBox(name, title);
        setFaceColors(box, Qt::black, Qt::white);
        return box;
    };
    auto sidePanel = [](const char *name) {
        auto *panel = named(new Panel, name);
        panel->setColor(Qt::black);
        panel->setFontColor(Qt::white);
        panel->setBevel(Panel::Bevel::None);
        panel->setFixedWidth(130);
        return panel;
    };

    TntGroupBox10 = blackGroup("TntGroupBox10", QStringLiteral("Regulator Basıncı"));
    regpresa = named(new Scope, "regpresa");
    regpresa->setInterval(100);
    regpresa->setMinValue(0);
    regpresa->setMaxValue(600);
    regpresa->setChannelCount(1);
    regpresa->setBarStyle(0, true);
    regpresa->setBaseOffset(-1); // no base line until the ECU reports its minimum pressure
    TntPanel2 = sidePanel("TntPanel2");
    TntLabel23 = label("TntLabel23", QStringLiteral("0.00 bar"), true);
    reserveWidth(TntLabel23, QStringLiteral("0,00 bar"));
    presssetpointd = named(new LedLabel, "presssetpointd");
    presssetpointd->setText(QStringLiteral("0.00 bar"));
    presssetpointd->setColor(kLime);
    presssetpointd->setFixedHeight(26);
    VrSpinner3 = named(new ArrowSpinner(Qt::Vertical), "VrSpinner3");
    VrSpinner3->setColors(kGreen, kLime);
    VrSpinner3->setFixedSize(30, 50);
    {
        auto *column = new QVBoxLayout(TntPanel2);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(TntLabel23, 0, Qt::AlignHCenter);
        auto *setpoint = new QHBoxLayout;
        setpoint->addWidget(presssetpointd, 1);
        setpoint->addWidget(VrSpinner3);
        column->addLayout(setpoint);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox10);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(regpresa, 1);
        row->addWidget(TntPanel2);
    }
    page->addWidget(TntGroupBox10, 1);

    TntGroupBox11 = blackGroup("TntGroupBox11", QStringLiteral("Lambda"));
    VrScope1 = named(new Scope, "VrScope1");
    VrScope1->setInterval(100);
    VrScope1->setMinValue(0);
    // 1.1 V at the top: a lambda sensor swings 0.1..0.9 V, which filled a
    // fifth of the 0..500 range (5.5 V). The base line at 10 % is 0 V.
    VrScope1->setMaxValue(110);
    VrScope1->setBaseOffset(10);
    VrScope1->setChannelCount(1);
    VrScope1->setBarStyle(0, true);
    TntPanel3 = sidePanel("TntPanel3");
    TntLabel22 = label("TntLabel22", QStringLiteral("0.00 V"), true);
    reserveWidth(TntLabel22, QStringLiteral("00,00 V"));
    {
        auto *column = new QVBoxLayout(TntPanel3);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(TntLabel22, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox11);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(VrScope1, 1);
        row->addWidget(TntPanel3);
    }
    page->addWidget(TntGroupBox11, 1);

    injGroup = blackGroup("injGroup", QStringLiteral("Enjeksiyon"));
    injScope = named(new Scope, "injScope");
    injScope->setInterval(100);
    injScope->setMinValue(0);
    injScope->setMaxValue(2000);
    injScope->setChannelCount(2);
    injScope->setChannelColor(0, kRed);  // petrol, as the strip's petrol colour
    injScope->setChannelColor(1, kLime); // gas
    injScope->setBaseOffset(-1);
    injPanel = sidePanel("injPanel");
    injPetrol = label("injPetrol", QStringLiteral("0,00 ms"), true);
    injGas = label("injGas", QStringLiteral("0,00 ms"), true);
    for (QLabel *l : {injPetrol, injGas})
        reserveWidth(l, QStringLiteral("Benzin: 00,00 ms"));
    setFaceColors(injPetrol, Qt::black, kRed);
    setFaceColors(injGas, Qt::black, kLime);
    {
        auto *column = new QVBoxLayout(injPanel);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(injPetrol);
        column->addWidget(injGas);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(injGroup);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(injScope, 1);
        row->addWidget(injPanel);
    }
    page->addWidget(injGroup, 1);
    setUpScopeAxes();
    buildRecordControls(page);
    tab1->addTab(tabgfx, QStringLiteral("Grafik"));

    regpresa->setActive(true);
    VrScope1->setActive(true);
    injScope->setActive(true);
}

void TForm1::buildTimers()
{
    auto makeTimer = [this](const char *name, int interval) {
        auto *t = named(new ClockTimer(*m_clock, this), name);
        t->setInterval(interval);
        return t;
    };
    leveltimer = makeTimer("leveltimer", 300);
    Timer1 = makeTimer("Timer1", 500);
    tt = makeTimer("tt", 1000);
    m_gasWait = makeTimer("gasWait", kGasWaitMs);
    m_gasWait->setSingleShot(true);
}

void TForm1::connectControls()
{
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

    // Sensors page
    connect(TntCheckBox1, &QCheckBox::clicked, this, [this] { TntCheckBox1Click(); });
    connect(TntUpDown1, &UpDown::clicked, this, [this] { TntUpDown1Click(); });
    connect(TntCheckBox2, &QCheckBox::clicked, this, [this] { TntCheckBox2Click(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    tp->onPaint = [this](QPainter &painter) { tpPaint(painter); };
    connect(tab1, &QTabWidget::currentChanged, this, [this] {
        if (Ecu && tab1->currentWidget() == tabsensors)
            UpdateTankLamps();
    });

    // Options page
    void (TForm1::*enableClicks[8])() = {&TForm1::TntCheckBox3Click, &TForm1::TntCheckBox4Click,
                                         &TForm1::TntCheckBox5Click, &TForm1::TntCheckBox6Click,
                                         &TForm1::TntCheckBox7Click, &TForm1::TntCheckBox8Click,
                                         &TForm1::TntCheckBox9Click, &TForm1::TntCheckBox10Click};
    QCheckBox *enableBoxes[8] = {TntCheckBox3, TntCheckBox4, TntCheckBox5, TntCheckBox6,
                                 TntCheckBox7, TntCheckBox8, TntCheckBox9, TntCheckBox10};
    for (int i = 0; i < 8; ++i) {
        auto handler = enableClicks[i];
        connect(enableBoxes[i], &QCheckBox::clicked, this, [this, handler] { (this->*handler)(); });
    }
    connect(TntCheckBox11, &QCheckBox::clicked, this, [this] { TntCheckBox11Click(); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(CSpinEdit1, &QSpinBox::valueChanged, this, [this] { CSpinEdit1Change(); });
    connect(TntCheckBox12, &QCheckBox::clicked, this, [this] { TntCheckBox12Click(); });
    connect(TntUpDown2, &UpDown::clicked, this, [this] { TntUpDown2Click(); });
    connect(VrSpinner3, &ArrowSpinner::upClicked, this, [this] { VrSpinner3UpClick(); });
    connect(VrSpinner3, &ArrowSpinner::downClicked, this, [this] { VrSpinner3DownClick(); });

    // Calibration page
    connect(startbtn, &QPushButton::clicked, this, [this] { startbtnClick(); });
    connect(pausebtn, &QPushButton::clicked, this, [this] { pausebtnClick(); });
    connect(stopbtn, &QPushButton::clicked, this, [this] { stopbtnClick(); });
    connect(VrTrackBar13, &Slider::changed, this, [this] { VrTrackBar13Change(); });
    connect(VrTrackBar13, &Slider::mousePressed, this, [this] { VrTrackBar13MouseDown(); });
    connect(VrTrackBar13, &Slider::mouseReleased, this, [this] { VrTrackBar13MouseUp(); });
    // The base-correction spinners are horizontal: their left arrow lowers
    // the value (tabanspinUpClick sends b - 1), the right arrow raises it.
    for (ArrowSpinner *spinner : {tabanspin, VrSpinner2}) {
        connect(spinner, &ArrowSpinner::downClicked, this, [this] { tabanspinUpClick(); });
        connect(spinner, &ArrowSpinner::upClicked, this, [this] { tabanspinDownClick(); });
    }

    // Engine map page
    connect(VrTrackBar1, &Slider::changed, this, [this] { VrTrackBar1Change(); });
    connect(VrTrackBar1, &Slider::mousePressed, this, [this] { VrTrackBar1MouseDown(); });
    connect(VrTrackBar1, &Slider::mouseReleased, this, [this] { VrTrackBar1MouseUp(); });
    connect(VrSpinner1, &ArrowSpinner::upClicked, this, [this] { VrSpinner1UpClick(); });
    connect(VrSpinner1, &ArrowSpinner::downClicked, this, [this] { VrSpinner1DownClick(); });
    connect(bb, &Slider::changed, this, [this] { bbChange(); });
    connect(bb, &Slider::mousePressed, this, [this] { bbMouseDown(); });
    connect(bb, &Slider::mouseReleased, this, [this] { bbMouseUp(); });
    connect(ch, &MapChart::pointClicked, this,
            [this](int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) {
                chClickSeries(index, button, modifiers, pos);
            });
    connect(ch, &MapChart::mousePressed, this, [this](QMouseEvent *e) { chMouseDown(e); });
    connect(ch, &MapChart::mouseMoved, this, [this](QMouseEvent *e) { chMouseMove(e); });
    connect(ch, &MapChart::mouseReleased, this, [this](QMouseEvent *e) { chMouseUp(e); });
    ch->onAfterDraw = [this](QPainter &painter) { chAfterDraw(painter); };

    // Injector test page
    void (TForm1::*testClicks[8])() = {&TForm1::b1Click, &TForm1::b2Click, &TForm1::b3Click,
                                       &TForm1::b4Click, &TForm1::b5Click, &TForm1::b6Click,
                                       &TForm1::b7Click, &TForm1::b8Click};
    for (int i = 0; i < 8; ++i) {
        auto handler = testClicks[i];
        connect(testButton(i + 1), &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }

    // Graph page: the scopes read the ECU image, which is gone after close.
    regpresa->onNeedData = [this](int, int &value) {
        if (Ecu)
            regpresaNeedData(value);
    };
    VrScope1->onNeedData = [this](int, int &value) {
        if (Ecu)
            VrScope1NeedData(value);
    };
    injScope->onNeedData = [this](int channel, int &value) {
        if (Ecu)
            injScopeNeedData(channel, value);
    };
}

void TForm1::applyFonts()
{
    const QFontDatabase::WritingSystem script =
        m_fontCharset == 204 ? QFontDatabase::Cyrillic : QFontDatabase::Latin;
    const QStringList available = QFontDatabase::families(script);
    QString family;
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
    if (tab1)
        tab1->setFont(f);
}
