// Engine map page: the map editor (chart, grid, sine slider, reset) and
// the base correction, whose arrows serve the calibration page's too. The
// page also holds the point calibration's panel (unit1_pointcal.cpp) and
// the "Map from drives…" row (unit1_drive.cpp).
//
// The editor writes the twelve points into Ecu's image and sends the map
// from there; whatever the ECU reports back replaces chart and grid
// (ShowMapFromImage), also while a keyboard send is pending.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"

#include "ui/controls/actionlink.h"
#include "ui/controls/mapmath.h"
#include "ui/text/extratexts.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ecu/pointcalibrationrun.h"
#include "ecu/mapwrite.h"
#include "widgets/arrowspinner.h"
#include "widgets/mapchart.h"
#include "widgets/slider.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegion>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Unit1Pages;

namespace {

constexpr int kGridColumnWidth = 44;
constexpr int kMapSideWidth = 116;
const QColor kMarkerColor(0, 0, 255);
const QColor kBallColor(0, 0, 255);
constexpr int kMarkerWidth = 2;
constexpr int kBallRadius = 10;
constexpr int kHeaderColumn = 0;
constexpr int kFirstPointColumn = 1;
constexpr int kLastPointColumn = MapMath::kPoints;

QTableWidgetItem *cell(QTableWidget *grid, int column)
{
    QTableWidgetItem *item = grid->item(0, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        grid->setItem(0, column, item);
    }
    return item;
}

void setCellStep(QTableWidget *grid, int column, int step)
{
    const QString text = QString::number(step);
    QTableWidgetItem *item = cell(grid, column);
    if (item->text() != text)
        item->setText(text);
}

} // namespace

// ---- The page -------------------------------------------------------------------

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

void TForm1::connectMapPage()
{
    // Horizontal as the calibration page's: the left arrow lowers.
    connect(VrSpinner2, &ArrowSpinner::downClicked, this, [this] { tabanspinUpClick(); });
    connect(VrSpinner2, &ArrowSpinner::upClicked, this, [this] { tabanspinDownClick(); });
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
}

// The chart's twelve points at 0 until the ECU reports its map; every
// second one is captioned with its engine speed, the others with "-".
void TForm1::setUpMapChart()
{
    ch->clearPoints();
    for (int i = 1; i <= MapMath::kPoints; ++i)
        ch->addPoint(0.0, i % 2 ? QStringLiteral("-") : QString::number(i * MapMath::kRpmPerPoint), kAqua);
}

// Clicks on the cell row under the chart (its viewport is watched).
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (g && watched == g->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex cell = g->indexAt(mouse->position().toPoint());
        // The second click of a double click arrives as a double click, not
        // a press: quick clicks on the header cell step once each.
        if (cell.isValid())
            gMouseDown(mouse->button(), cell.row(), cell.column());
        // The header cell is a button: pressing it keeps the selection.
        if (cell.isValid() && cell.column() == 0)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}


// ---- Operations -----------------------------------------------------------------

void TForm1::StepSelectedPoints(bool up)
{
    tt->stop();

    // The selected range of point cells; without one, the current cell.
    int left = kLastPointColumn + 1;
    int right = kFirstPointColumn - 1;
    for (const QTableWidgetSelectionRange &range : g->selectedRanges()) {
        left = std::min(left, range.leftColumn());
        right = std::max(right, range.rightColumn());
    }
    if (left > right) {
        left = right = g->currentColumn();
    }
    left = std::max(left, kFirstPointColumn);
    right = std::min(right, kLastPointColumn);

    for (int c = left; c <= right; ++c) {
        bool ok = false;
        const int n = cell(g, c)->text().toInt(&ok, 10);
        // No number in the cell (the map was never shown): stop here, send
        // nothing. Cells already stepped keep their new values.
        if (!ok)
            return;
        const int stepped = MapMath::steppedValue(n, up);
        setCellStep(g, c, stepped);
        ch->setPointY(c - 1, MapMath::chartFromStep(stepped));
    }
    ch->update();
    // The map goes out 1 s after the last of a run of steps; the status
    // bar says meanwhile that it has not gone yet.
    tt->start();
    refreshLinkStatus();
}

void TForm1::SendMapFromChart()
{
    if (!Ecu)
        return;
    for (int i = 0; i < MapMath::kPoints; ++i)
        Ecu->CorrectionMap[std::size_t(i)] = MapMath::mapFromChart(ch->pointY(i));
    SendEditedMap();
    ch->update();
}

// ---- Delivery: a map edit reaches the ECU, or says why not ------------------------

void TForm1::setMapNote(const char *id)
{
    if (m_mapNoteId == id)
        return;
    m_mapNoteId = id;
    refreshLinkStatus();
}

MapWrite &TForm1::editWrite()
{
    if (!m_editWrite) {
        m_editWrite = new MapWrite(*Ecu, *m_clock, this);
        m_editWrite->setObjectName(QStringLiteral("mapEditWrite"));
        m_editWrite->othersWriting = [this] { return mapMovedElsewhere(); };
        connect(m_editWrite, &MapWrite::delivery, this, [this](MapWrite::Delivery d) { mapDelivery(d); });
    }
    return *m_editWrite;
}

void TForm1::mapDelivery(MapWrite::Delivery state)
{
    switch (state) {
    case MapWrite::Delivery::Waiting:
        // An edit kept while the link was down stays marked until reported.
        if (!m_editWrite->isLate())
            setMapNote(nullptr);
        break;
    case MapWrite::Delivery::Resending: setMapNote(ExtraTexts::kMapResending); break;
    case MapWrite::Delivery::Kept: setMapNote(ExtraTexts::kMapNotSent); break;
    case MapWrite::Delivery::Refused: setMapNote(ExtraTexts::kMapRefusedNoEcu); break;
    case MapWrite::Delivery::Confirmed:
    case MapWrite::Delivery::GivenWay: setMapNote(nullptr); break;
    case MapWrite::Delivery::ConfirmedLate:
        setMapNote(nullptr);
        showActionNote(ExtraTexts::kMapDeliveredLate);
        break;
    }
}

const std::optional<std::array<std::uint8_t, 12>> &TForm1::mapNotSent() const
{
    static const std::optional<std::array<std::uint8_t, 12>> none;
    return m_editWrite ? m_editWrite->kept() : none;
}

bool TForm1::mapAwaitingReport() const
{
    return m_editWrite && m_editWrite->isWaiting();
}

void TForm1::SendEditedMap()
{
    if (!Ecu)
        return;
    // No ECU's map to build on while none has answered: the chart holds the
    // program's start values, and sent again later they would overwrite
    // whichever ECU answers first. Said, not kept.
    editWrite().send(Ecu->CorrectionMap, EcuHasSpoken);
}

void TForm1::OnCorrectionMapReport()
{
    if (!Ecu)
        return;
    editWrite().reportSeen();
    if (const auto &kept = m_editWrite->kept()) {
        // The fitter's map stays on screen, marked not sent; the ECU's own
        // is in the image until the link is up again and the map goes out.
        const std::array<std::uint8_t, 12> ecuMap = Ecu->CorrectionMap;
        Ecu->CorrectionMap = *kept;
        ShowMapFromImage();
        Ecu->CorrectionMap = ecuMap;
        return;
    }
    ShowMapFromImage();
}

bool TForm1::mapMovedElsewhere() const
{
    // A calibration, an upload or the map adaptation's write sends maps of
    // its own meanwhile: a report that is not the editor's map is theirs,
    // and the editor's must not be sent over it.
    return m_uploading || (Ecu && Ecu->IsCalibrationRunning()) || (m_pointRun && m_pointRun->isRunning())
           || !m_mapWrite.isNull();
}

void TForm1::MapLinkLost()
{
    if (!Ecu)
        return;
    // An edit sent but never reported back may not have reached the ECU:
    // kept, not dropped.
    editWrite().linkLost();
    // One still waiting for its one-second delay is newer still.
    if (tt->isActive()) {
        tt->stop();
        // The image keeps what the ECU last reported; the edit waits apart.
        std::array<std::uint8_t, 12> edited{};
        for (int i = 0; i < MapMath::kPoints; ++i)
            edited[std::size_t(i)] = MapMath::mapFromChart(ch->pointY(i));
        m_editWrite->keep(edited);
    }
}

void TForm1::MapLinkUp()
{
    if (!Ecu)
        return;
    // Called from the link-up report itself, before the link counts as up.
    if (editWrite().linkBack()) {
        ShowMapFromImage();
        return;
    }
    // An edit made before any ECU answered: the ECU's own map is shown now.
    if (m_mapNoteId == ExtraTexts::kMapRefusedNoEcu)
        setMapNote(nullptr);
}

void TForm1::ShowMapFromImage()
{
    if (!Ecu)
        return;
    // A held slider is left where the hand keeps it; its release sends.
    if (!bbHeld) {
        const auto made = std::find_if(bbMaps.begin(), bbMaps.end(),
                                       [this](const CurveMap &c) { return c.map == Ecu->CorrectionMap; });
        const QSignalBlocker quiet(bb); // moved without reshaping
        bb->setPosition(made == bbMaps.end() ? 0 : made->position);
    }
    for (int i = 0; i < MapMath::kPoints; ++i) {
        const std::uint8_t m = Ecu->CorrectionMap[std::size_t(i)];
        ch->setPointY(i, MapMath::chartFromMap(m));
        setCellStep(g, i + 1, MapMath::stepFromMap(m));
    }
    ch->update();
}

// ---- Keys, grid and timer ----------------------------------------------------------

void TForm1::yukariExecute()
{
    StepSelectedPoints(true);
}

void TForm1::asagiExecute()
{
    StepSelectedPoints(false);
}

void TForm1::gMouseDown(Qt::MouseButton button, int row, int column)
{
    // The empty header cell is the step button; other cells only select.
    if (row != 0 || column != kHeaderColumn)
        return;
    if (button == Qt::LeftButton)
        StepSelectedPoints(true);
    else if (button == Qt::RightButton)
        StepSelectedPoints(false);
}

void TForm1::ttTimer()
{
    tt->stop();
    SendMapFromChart();
    refreshLinkStatus();
}

// ---- Reset and sine shaping ------------------------------------------------------------

void TForm1::asifirlaExecute()
{
    // Flattening the map cannot be taken back on the ECU: keep a copy
    // first, and reset once it is on disk. Without it the fitter is asked,
    // as before an upload; Cancel (the default) leaves the map alone.
    if (!Ecu || !Ecu->IsLinkUp()) {
        ResetMapNow(); // no ECU's settings to keep
        return;
    }
    Session->backupThen(*history(), BackupHistory::Action::BeforeMapReset,
                        [this](bool ok, const QString &pathOrError) {
                            if (m_closeState != CloseState::Running)
                                return;
                            if (ok
                                || AskWithoutBackup(pathOrError, ExtraText(ExtraTexts::kBackupFailedAskReset),
                                                    ExtraText(ExtraTexts::kResetWithoutBackup),
                                                    QStringLiteral("ResetWithoutBackup"),
                                                    QStringLiteral("DoNotReset"), this))
                                ResetMapNow();
                        });
}

void TForm1::ResetMapNow()
{
    const double y0 = ch->pointY(0);
    {
        // Back to the middle without reshaping.
        const QSignalBlocker quiet(bb);
        bb->setPosition(0);
    }
    const int step = MapMath::sentStep(y0);
    for (int i = 1; i < MapMath::kPoints; ++i) {
        ch->setPointY(i, y0);
        setCellStep(g, i + 1, step);
    }
    SendMapFromChart();
}

void TForm1::bbChange()
{
    if (!Ecu)
        return;
    // Points 2..12 that the curve did not make (keys, a drag, a file, the
    // ECU) are about to go: keep them first. The record is taken now; the
    // disk gets it off this thread.
    const bool curveMade = std::any_of(bbMaps.begin(), bbMaps.end(),
                                       [this](const CurveMap &c) { return c.map == Ecu->CorrectionMap; });
    if (!curveMade && Ecu->IsLinkUp())
        BackupEcu(BackupHistory::Action::BeforeCurve);
    const auto steps = MapMath::sineSteps(bb->position(), Ecu->CorrectionMap[0]);
    for (int i = 1; i < MapMath::kPoints; ++i) {
        const int v = steps[std::size_t(i - 1)];
        Ecu->CorrectionMap[std::size_t(i)] = static_cast<std::uint8_t>(v + MapMath::kZero);
        setCellStep(g, i + 1, v);
    }
    // A report of this map (also a late one, after further moves) shows
    // the slider at this position; a whole drag's worth is plenty to keep.
    constexpr std::size_t kRememberedMaps = 256;
    const CurveMap made{Ecu->CorrectionMap, bb->position()};
    std::erase_if(bbMaps, [&made](const CurveMap &c) { return c.map == made.map; });
    if (bbMaps.size() >= kRememberedMaps)
        bbMaps.erase(bbMaps.begin());
    bbMaps.push_back(made);
    // While the slider is dragged, its release sends the map once.
    if (!bbHeld)
        SendEditedMap();
    ShowMapFromImage();
}

void TForm1::bbMouseDown()
{
    bbHeld = true;
}

void TForm1::bbMouseUp()
{
    bbHeld = false;
    if (Ecu)
        SendEditedMap();
}

void TForm1::VrSpinner1UpClick()
{
    bb->setPosition(bb->position() + 1);
}

void TForm1::VrSpinner1DownClick()
{
    bb->setPosition(bb->position() - 1);
}

// ---- Dragging points on the chart ---------------------------------------------------------

void TForm1::chClickSeries(int index, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button != Qt::LeftButton || index < 0 || index >= MapMath::kPoints)
        return;
    DraggedPoint = index;
    PointDragging = true;
}

void TForm1::chMouseDown(QMouseEvent *)
{
    // A press starts a drag only on a point (chClickSeries).
}

void TForm1::chMouseMove(QMouseEvent *event)
{
    if (!PointDragging)
        return;
    const QRect plot = ch->plotRect();
    const double a = MapMath::dragValue(event->position().toPoint().y(), plot.top(), plot.bottom());
    const int step = MapMath::sentStep(a); // the step that will go out
    auto set = [&](int i) {
        ch->setPointY(i, a);
        setCellStep(g, i + 1, step);
    };
    set(DraggedPoint);
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) // every point to its left
        for (int i = 0; i < DraggedPoint; ++i)
            set(i);
    if (mods & Qt::ControlModifier) // every point to its right
        for (int i = DraggedPoint; i < MapMath::kPoints; ++i)
            set(i);
    ch->update();
}

void TForm1::chMouseUp(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    PointDragging = false;
    SendMapFromChart();
}

// ---- Grid alignment and the engine-speed marker ---------------------------------------------

void TForm1::chAfterDraw(QPainter &painter)
{
    const int x0 = ch->pixelXForIndex(0);
    const int x11 = ch->pixelXForIndex(MapMath::kPoints - 1);
    if (x0 != AlignedFirstX || x11 != AlignedLastX) {
        AlignedFirstX = x0;
        AlignedLastX = x11;
        // Each point's cell spans from half-way to its left neighbour to
        // half-way to its right one, so the steps sit under their points;
        // the header cell takes the room under the chart's axis labels.
        // The grid and the chart share their left edge.
        QHeaderView *columns = g->horizontalHeader();
        columns->setDefaultSectionSize(std::max(1, (x11 - x0) / (MapMath::kPoints - 1)));
        int edge = x0 - (ch->pixelXForIndex(1) - x0) / 2 - g->frameWidth();
        columns->resizeSection(kHeaderColumn, std::max(1, edge));
        for (int c = kFirstPointColumn; c < kLastPointColumn; ++c) {
            const int next = (ch->pixelXForIndex(c - 1) + ch->pixelXForIndex(c)) / 2 - g->frameWidth();
            columns->resizeSection(c, std::max(1, next - edge));
            edge = next;
        }
        // The last cell reaches to the grid's right edge.
        columns->resizeSection(kLastPointColumn, std::max(1, g->viewport()->width() - edge));
    }

    const std::uint32_t rpm = Ecu ? Ecu->EngineSpeed : 0;
    m_markerRect = markerRectFor(rpm);
    m_ballRect = ballRectFor(rpm);
    painter.fillRect(m_markerRect, kMarkerColor);

    // A shaded ball on the point in use at this speed; the point's own
    // marker stays visible through it.
    const QPointF centre = QRectF(m_ballRect).center();
    QRadialGradient shade(centre, kBallRadius, centre - QPointF(kBallRadius / 3.0, kBallRadius / 3.0));
    QColor light(210, 225, 255);
    QColor mid = kBallColor;
    QColor dark = kBallColor.darker(250);
    light.setAlpha(150);
    mid.setAlpha(150);
    dark.setAlpha(170);
    shade.setColorAt(0.0, light);
    shade.setColorAt(0.6, mid);
    shade.setColorAt(1.0, dark);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, kBallRadius, kBallRadius);
}

QRect TForm1::markerRectFor(std::uint32_t rpm) const
{
    const QRect plot = ch->plotRect();
    const int x0 = ch->pixelXForIndex(0);
    // Beyond the last point the line stays at the plot's right edge.
    const int xl = std::min(MapMath::markerX(rpm, x0, ch->pixelXForIndex(1)), plot.right() - kMarkerWidth + 1);
    return QRect(xl, plot.top(), kMarkerWidth, plot.height());
}

QRect TForm1::ballRectFor(std::uint32_t rpm) const
{
    const int j = MapMath::ballIndex(rpm);
    const QPoint centre(ch->pixelXForIndex(j), ch->pixelYForValue(ch->pointY(j)));
    return QRect(centre.x() - kBallRadius, centre.y() - kBallRadius, 2 * kBallRadius + 1, 2 * kBallRadius + 1);
}

void TForm1::MarkEngineSpeed()
{
    if (!ch->isVisible())
        return; // painted anew when the page is shown
    const std::uint32_t rpm = Ecu ? Ecu->EngineSpeed : 0;
    const QRect marker = markerRectFor(rpm);
    const QRect ball = ballRectFor(rpm);
    if (marker == m_markerRect && ball == m_ballRect)
        return;
    // The antialiased ball may touch one pixel around its box.
    QRegion dirty(m_markerRect);
    dirty += marker;
    dirty += m_ballRect.adjusted(-1, -1, 1, 1);
    dirty += ball.adjusted(-1, -1, 1, 1);
    ch->update(dirty);
}

// ---- Base correction -------------------------------------------------------------------------

void TForm1::tabanspinUpClick()
{
    // b - 1 may be -1, which SendBaseCorrection sends as 0.
    if (Ecu)
        Ecu->SendBaseCorrection(static_cast<std::uint32_t>(int(Ecu->BaseCorrection) - 1));
}

void TForm1::tabanspinDownClick()
{
    // b + 1 may be 128, which SendBaseCorrection sends as 127.
    if (Ecu)
        Ecu->SendBaseCorrection(static_cast<std::uint32_t>(int(Ecu->BaseCorrection) + 1));
}

void TForm1::VrTrackBar1Change()
{
    if (Ecu)
        Ecu->SendBaseCorrection(static_cast<std::uint32_t>(VrTrackBar1->position()));
}

void TForm1::VrTrackBar1MouseDown()
{
    VrTrackBar1Held = true;
}

void TForm1::VrTrackBar1MouseUp()
{
    VrTrackBar1Held = false;
    VrTrackBar1Change();
}

void TForm1::OnBaseCorrectionSetting(std::uint32_t v)
{
    Label45->setText(FormatNumber(MapMath::baseCorrectionMs(v), 2) + QStringLiteral(" ms"));
    TntLabel21->setText(Label45->text());
    // A slider that moves here sends the reported value back once through
    // its change handler; a held slider stays where the hand keeps it.
    const int position = static_cast<int>(std::min<std::uint32_t>(v, MapMath::kBaseMax));
    if (!VrTrackBar13Held)
        VrTrackBar13->setPosition(position);
    if (!VrTrackBar1Held)
        VrTrackBar1->setPosition(position);
}
