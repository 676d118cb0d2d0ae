/*
 * Compares injection on petrol and on gas and proposes a corrected map, shown as charts, a table
 * and a status line. Samples come from recorded files or from the running ECU, and each source has
 * its own MapAdaptation model. showResult() takes the result of either, keeps it in m_result and
 * redraws everything from it; the apply button and the map handed out read the same copy. Applying
 * goes through the applyMap callback, and m_applying bars a second attempt until its answer
 * arrives.
 */
#include "ui/dialogs/mapadaptationdialog.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ecu/ecuclass_k8.h"
#include "files/recordingcsv.h"
#include "ui/text/extratexts.h"
#include "ui/text/formatnumber.h"
#include "ui/text/rtlmarks.h"
#include "widgets/mapchart.h"
#include "widgets/quantilechart.h"
#include "widgets/stepbars.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Language table lines.
constexpr int kMsgGas = 11;
constexpr int kMsgPetrol = 12;
constexpr int kMsgEngineMap = 23;
constexpr int kMsgClose = 37;
constexpr int kMsgRpm = 54;
constexpr int kMsgStatus = 51;
constexpr int kMsgInjection = 79;
constexpr int kMsgMap = 86;

const QColor kPetrolColour(200, 0, 0);
const QColor kGasColour(0, 140, 0);
const QColor kProposedColour(240, 130, 0);
const QColor kChangedBar(240, 130, 0);
const QColor kMatchedBar(0, 140, 0);
const QColor kTooLittle(200, 0, 0);
constexpr int kMapPoints = MapAdaptation::kPoints;
// The editor's axis: steps of 0.032 ms from -1 to 1 ms.
constexpr double kAxisMin = -1.001, kAxisMax = 1.0, kAxisStep = 0.032;
// Spacing of the speed labels on the injection chart, and the multiple its right end is rounded up
// to.
constexpr int kXLabelRpm = 500;

QString dash()
{
    return QStringLiteral("—");
}

// Turns a stored map value into milliseconds around zero: kMapZero itself gives 0, and ten steps
// above it give 10 * kStepMs.
double chartValue(int mapValue)
{
    return (mapValue - MapAdaptation::kMapZero) * MapAdaptation::kStepMs;
}

} // namespace

// Texts are left empty here and filled by applyTexts(), which must come last: its refresh() draws
// the first result and needs the charts, the table's items, the labels and the apply button.
// Neither timer is started; that is left to setSource().
MapAdaptationDialog::MapAdaptationDialog(Tecu &ecu, std::function<QString(int)> lang,
                                         std::function<QString(const char *)> text, const QString &folder,
                                         QWidget *parent)
    : QDialog(parent)
    , m_ecu(ecu)
    , m_lang(std::move(lang))
    , m_text(std::move(text))
    , m_folder(folder)
{
    setObjectName(QStringLiteral("MapAdaptationDialog"));

    m_sourceBox = new QComboBox(this);
    m_sourceBox->setObjectName(QStringLiteral("adaptSource"));
    // Two empty entries, so applyTexts() can set their texts by index. Index 0 stands for files
    // and 1 for live, as setSource() also assumes.
    m_sourceBox->addItem(QString());
    m_sourceBox->addItem(QString());
    connect(m_sourceBox, &QComboBox::activated, this,
            [this](int i) { setSource(i == 1 ? Source::Live : Source::Files); });
    m_petrolButton = new QPushButton(this);
    m_petrolButton->setObjectName(QStringLiteral("adaptPetrolDrive"));
    m_gasButton = new QPushButton(this);
    m_gasButton->setObjectName(QStringLiteral("adaptGasDrive"));
    // Enter, for instance after typing a threshold, must not open a file dialog.
    for (QPushButton *b : {m_petrolButton, m_gasButton})
        b->setAutoDefault(false);
    connect(m_petrolButton, &QPushButton::clicked, this, [this] { chooseFile(true); });
    connect(m_gasButton, &QPushButton::clicked, this, [this] { chooseFile(false); });
    m_petrolLabel = new QLabel(dash(), this);
    m_petrolLabel->setObjectName(QStringLiteral("adaptPetrolFile"));
    m_gasLabel = new QLabel(dash(), this);
    m_gasLabel->setObjectName(QStringLiteral("adaptGasFile"));
    m_minSeconds = new QDoubleSpinBox(this);
    m_minSeconds->setObjectName(QStringLiteral("adaptMinSeconds"));
    m_minSeconds->setRange(0.5, 120);
    m_minSeconds->setDecimals(1);
    m_minSeconds->setSingleStep(0.5);
    m_minSeconds->setValue(MapAdaptation::kDefaultMinSeconds);
    m_minLabel = new QLabel(this);
    m_minLabel->setBuddy(m_minSeconds);
    // Connected only after setValue(), so the default value does not call refresh() before the
    // charts and the table exist.
    connect(m_minSeconds, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });

    // Charts run left to right in every language, as the map editor's.
    m_times = new QuantileChart(this);
    m_times->setObjectName(QStringLiteral("adaptTimes"));
    m_times->setLayoutDirection(Qt::LeftToRight);
    m_times->setUnits(QStringLiteral("rpm"), QStringLiteral("ms"));
    m_bars = new StepBars(this);
    m_bars->setObjectName(QStringLiteral("adaptBars"));
    m_bars->setLayoutDirection(Qt::LeftToRight);
    m_bars->setLeastRange(MapAdaptation::kMaxStepsPerRound);
    m_map = new MapChart(this);
    m_map->setObjectName(QStringLiteral("adaptMap"));
    m_map->setLayoutDirection(Qt::LeftToRight);
    m_map->setLeftAxis(kAxisMin, kAxisMax, kAxisStep);
    // Placeholders at height 0; showResult() moves them to the map's values. The points have to
    // exist first, because it addresses them by index.
    for (int i = 0; i < kMapPoints; ++i)
        m_map->addPoint(0, QString::number((i + 1) * MapAdaptation::kPointRpm));
    // Which labels fit depends on the chart's width and font, so eventFilter() watches for changes
    // of both.
    m_map->installEventFilter(this);
    // The proposal over the map now, in its own colour.
    m_map->onAfterDraw = [this](QPainter &p) {
        if (m_result.points.size() != std::size_t(kMapPoints))
            return;
        QPolygon line;
        for (int i = 0; i < kMapPoints; ++i)
            line << QPoint(m_map->pixelXForIndex(i), m_map->pixelYForValue(chartValue(m_result.proposed[std::size_t(i)])));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(kProposedColour, 2, Qt::DashLine));
        p.drawPolyline(line);
        p.setPen(kProposedColour);
        // Squares of 7 by 7 pixels centred on the point, 3 to each side of it.
        for (const QPoint &pt : line)
            p.fillRect(QRect(pt - QPoint(3, 3), QSize(7, 7)), kProposedColour);
    };

    m_table = new QTableWidget(kMapPoints, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("adaptTable"));
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Every cell gets its item once here; showResult() changes the items in place and does not
    // check them for null.
    for (int r = 0; r < kMapPoints; ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(c == ColStatus ? Qt::AlignLeading | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("adaptSummary"));
    m_summary->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("adaptStatus"));
    m_status->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    m_apply->setObjectName(QStringLiteral("adaptApply"));
    m_apply->setAutoDefault(false);
    m_close = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { applyClicked(); });

    // Takes the member pointer by reference, so that the box created here can be given its title
    // later by applyTexts().
    auto group = [this](QGroupBox *&box, QWidget *inside) {
        box = new QGroupBox(this);
        (new QVBoxLayout(box))->addWidget(inside);
        return box;
    };
    auto *top = new QGridLayout;
    top->addWidget(m_sourceBox, 0, 0, 1, 2);
    top->addWidget(m_minLabel, 0, 2);
    top->addWidget(m_minSeconds, 0, 3);
    top->addWidget(m_petrolButton, 1, 0);
    top->addWidget(m_petrolLabel, 1, 1, 1, 3);
    top->addWidget(m_gasButton, 2, 0);
    top->addWidget(m_gasLabel, 2, 1, 1, 3);
    top->setColumnStretch(1, 1);
    auto *charts = new QGridLayout;
    charts->addWidget(group(m_timesBox, m_times), 0, 0);
    charts->addWidget(group(m_barsBox, m_bars), 1, 0);
    charts->addWidget(group(m_mapBox, m_map), 0, 1);
    charts->addWidget(m_table, 1, 1);
    charts->setRowStretch(0, 3);
    charts->setRowStretch(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(charts, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    // As large as is useful, never larger than the screen it opens on.
    const QSize want(1180, 780);
    // With no parent the primary screen is the measure. An available area of 1000 by 800 limits
    // the dialog to 950 by 760; without a screen the wanted size is used as it is.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    resize(screen ? want.boundedTo(screen->availableGeometry().size() * 0.95) : want);

    // Both timers run on the ECU's clock. Sampling and fitting have separate intervals, so the fit
    // need not be repeated for each sample.
    m_liveTimer = new ClockTimer(m_ecu.clock(), this);
    m_liveTimer->setObjectName(QStringLiteral("adaptLiveTimer"));
    m_liveTimer->setInterval(kLiveSampleMs);
    connect(m_liveTimer, &ClockTimer::timeout, this, [this] { sampleLive(); });
    m_liveRefresh = new ClockTimer(m_ecu.clock(), this);
    m_liveRefresh->setInterval(kLiveRefreshMs);
    connect(m_liveRefresh, &ClockTimer::timeout, this, [this] { refresh(); });
    applyTexts();
}

// Can be called again after a change of language. It ends in refresh() because the chart legends,
// the status column and the summary are texts as well, and those are written by showResult().
void MapAdaptationDialog::applyTexts()
{
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption) + QStringLiteral(" - ") + m_text(ExtraTexts::kAdaptTitle));
    m_sourceBox->setItemText(0, m_text(ExtraTexts::kAdaptFromFiles));
    m_sourceBox->setItemText(1, m_text(ExtraTexts::kAdaptLive));
    m_sourceBox->setAccessibleName(m_text(ExtraTexts::kAdaptTitle));
    m_petrolButton->setText(m_text(ExtraTexts::kAdaptPetrolDrive));
    m_gasButton->setText(m_text(ExtraTexts::kAdaptGasDrive));
    // The button's ellipsis announces a file dialog; the label beside it opens none, so its
    // accessible name goes without.
    m_petrolLabel->setAccessibleName(m_text(ExtraTexts::kAdaptPetrolDrive).remove(QStringLiteral("…")));
    m_gasLabel->setAccessibleName(m_text(ExtraTexts::kAdaptGasDrive).remove(QStringLiteral("…")));
    m_minLabel->setText(m_text(ExtraTexts::kAdaptMinSeconds));
    m_minSeconds->setAccessibleName(m_minLabel->text());
    // Paired with the columns by position, so the order here has to follow the column enumeration.
    const QString headers[ColumnCount] = {m_text(ExtraTexts::kAdaptPoint), m_lang(kMsgRpm), m_text(ExtraTexts::kAdaptSeconds),
                                          m_lang(kMsgPetrol) + QStringLiteral(" ms"), m_lang(kMsgGas) + QStringLiteral(" ms"),
                                          m_text(ExtraTexts::kAdaptDifference), m_lang(kMsgMap),
                                          m_text(ExtraTexts::kAdaptProposed), m_lang(kMsgStatus)};
    for (int c = 0; c < ColumnCount; ++c)
        m_table->horizontalHeaderItem(c)->setText(headers[c]);
    m_timesBox->setTitle(m_lang(kMsgPetrol) + QStringLiteral(" / ") + m_lang(kMsgGas) + QStringLiteral(" · ") + m_lang(kMsgInjection));
    m_barsBox->setTitle(m_text(ExtraTexts::kAdaptSteps));
    m_mapBox->setTitle(m_lang(kMsgEngineMap));
    m_apply->setText(m_text(ExtraTexts::kAdaptApply));
    m_close->setText(m_lang(kMsgClose));
    // The last outcome was said in the language before.
    m_message.clear();
    refresh();
}

MapAdaptationDialog::~MapAdaptationDialog() = default;

// Only listens: the event is passed on, so the chart still handles its own resize and font change.
bool MapAdaptationDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_map && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        labelMapPoints();
    return QDialog::eventFilter(watched, event);
}

void MapAdaptationDialog::labelMapPoints()
{
    // A narrow chart labels every second (third...) point, so the speeds
    // above it never run into each other.
    const int spacing = std::max(1, m_map->pixelXForIndex(1) - m_map->pixelXForIndex(0));
    const QFontMetrics fm(m_map->font());
    const int widest = fm.horizontalAdvance(QStringLiteral("6000")) + fm.averageCharWidth();
    // Division rounded up. A label 40 wide with points 30 apart gives (40 + 29) / 30 = 2, so every
    // second point is labelled; with points 45 apart it gives 84 / 45 = 1.
    const int every = std::max(1, (widest + spacing - 1) / spacing);
    // Most resizes leave the spacing as it is, and the points are then not rebuilt.
    if (every == m_mapLabelEvery)
        return;
    m_mapLabelEvery = every;
    // The labels are changed by adding the points anew, so their heights are saved first and put
    // back with them. Otherwise the map's line would drop to zero until the next showResult().
    QVector<double> ys;
    for (int i = 0; i < kMapPoints; ++i)
        ys << m_map->pointY(i);
    m_map->clearPoints();
    for (int i = 0; i < kMapPoints; ++i)
        m_map->addPoint(ys[i], i % every == 0 ? QString::number((i + 1) * MapAdaptation::kPointRpm) : QString());
}

// Choosing live starts a new recording even when live was already on. Going back to files stops
// both timers but leaves m_files alone, so drives read earlier are shown again without reading
// them.
void MapAdaptationDialog::setSource(Source source)
{
    m_source = source;
    {
        // Brings the box in line when the source is set from code, without sending signals.
        const QSignalBlocker quiet(m_sourceBox);
        m_sourceBox->setCurrentIndex(source == Source::Live ? 1 : 0);
    }
    const bool files = source == Source::Files;
    for (QWidget *w : {static_cast<QWidget *>(m_petrolButton), static_cast<QWidget *>(m_gasButton)})
        w->setEnabled(files);
    if (files) {
        m_liveTimer->stop();
        m_liveRefresh->stop();
    } else {
        // A fresh start: the drive from here on.
        m_live = MapAdaptation(MapAdaptation::Settings{m_minSeconds->value()});
        m_live.beginRecording();
        // Sample times count from the start of this recording.
        m_liveClockMs = 0;
        m_liveTimer->start();
        m_liveRefresh->start();
    }
    // An old message would hide the status of the new source, since showResult() puts it before
    // everything else.
    m_message.clear();
    refresh();
}

// The path is stored first because readFiles() works from the members, and put back if that fails.
// As m_files and the labels change only on success, path, label and data stay together. Both
// drives are read again, so trouble with the gas file also turns down a new petrol file.
bool MapAdaptationDialog::setPetrolDrive(const QString &path, QString *error)
{
    const QString was = m_petrolPath;
    m_petrolPath = path;
    QString why;
    if (!readFiles(&why)) {
        m_petrolPath = was;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

// Works as setPetrolDrive() does, with the paths' roles swapped. An empty path is accepted: that
// drive is skipped and its label shows a dash.
bool MapAdaptationDialog::setGasDrive(const QString &path, QString *error)
{
    const QString was = m_gasPath;
    m_gasPath = path;
    QString why;
    if (!readFiles(&why)) {
        m_gasPath = was;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

// Goes through the spin box, which limits the value to 0.5 to 120 with one decimal and starts the
// new fit by its signal. Setting the value it already has does nothing.
void MapAdaptationDialog::setMinSeconds(double seconds)
{
    m_minSeconds->setValue(seconds);
}

void MapAdaptationDialog::chooseFile(bool petrol)
{
    const QString path = QFileDialog::getOpenFileName(
        this, m_text(petrol ? ExtraTexts::kAdaptPetrolDrive : ExtraTexts::kAdaptGasDrive).remove(QStringLiteral("…")),
        m_folder, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // Remembered even if the file turns out to be unreadable, so the next attempt opens in the
    // same folder.
    m_folder = QFileInfo(path).absolutePath();
    // The result can be ignored here, because readFiles() has already put the reason on the status
    // line.
    if (petrol)
        setPetrolDrive(path);
    else
        setGasDrive(path);
}

bool MapAdaptationDialog::readFiles(QString *error)
{
    // Filled on the side and copied to m_files only when each chosen drive has been read, so a
    // failure halfway leaves the earlier data whole.
    MapAdaptation model(MapAdaptation::Settings{m_minSeconds->value()});
    const struct {
        const QString &path;
        MapAdaptation::Use use;
    } drives[] = {{m_petrolPath, MapAdaptation::Use::PetrolOnly}, {m_gasPath, MapAdaptation::Use::GasOnly}};
    for (const auto &d : drives) {
        if (d.path.isEmpty())
            continue;
        RecordingCsv csv;
        QString why;
        // Each file starts a recording of its own, told which fuel's samples it is to supply.
        model.beginRecording(d.use);
        if (!csv.open(d.path, &why) || !MapAdaptation::feedRecording(csv, model, d.use, &why)) {
            // Kept in m_message so later redraws repeat it, and shown at once because showResult()
            // is not reached on this path.
            m_message = m_text(ExtraTexts::kDriveCannotOpen).arg(why);
            m_messageIsError = true;
            setStatus(m_message, true);
            if (error)
                *error = why;
            return false;
        }
    }
    m_petrolLabel->setText(m_petrolPath.isEmpty() ? dash() : QFileInfo(m_petrolPath).fileName());
    m_gasLabel->setText(m_gasPath.isEmpty() ? dash() : QFileInfo(m_gasPath).fileName());
    // Cleared before showResult(), which would otherwise show the old message instead of the new
    // state.
    m_message.clear();
    m_files = model;
    showResult(m_files.result());
    return true;
}

void MapAdaptationDialog::sampleLive()
{
    if (m_source != Source::Live)
        return;
    // Time is counted in ticks, not measured: the first sample is stamped kLiveSampleMs / 1000
    // seconds, the tenth ten times that.
    m_liveClockMs += kLiveSampleMs;
    m_live.addSample(MapAdaptation::Sample::fromImage(m_ecu, m_liveClockMs / 1000.0));
}

// Fits again from samples already held, so it is cheap enough for the live timer and for each
// change of the threshold. With no drive chosen it shows the result of a model without samples.
void MapAdaptationDialog::refresh()
{
    if (m_source == Source::Live) {
        m_live.setSettings(MapAdaptation::Settings{m_minSeconds->value()});
        showResult(m_live.result());
    } else if (!m_petrolPath.isEmpty() || !m_gasPath.isEmpty()) {
        // The drives are read once; a new threshold only fits again.
        m_files.setSettings(MapAdaptation::Settings{m_minSeconds->value()});
        showResult(m_files.result());
    } else {
        showResult(MapAdaptation().result());
    }
}

QString MapAdaptationDialog::statusText(const MapAdaptation::PointResult &p) const
{
    switch (p.status) {
    case MapAdaptation::Status::Changed: return m_text(ExtraTexts::kAdaptChanged);
    case MapAdaptation::Status::Matched: return m_text(ExtraTexts::kAdaptMatched);
    case MapAdaptation::Status::NoData: return m_text(ExtraTexts::kAdaptNoData);
    case MapAdaptation::Status::Idle: return m_text(ExtraTexts::kAdaptIdle);
    }
    return {};
}

// r may be m_result itself, as after applying a map from files, so everything below works on the
// member.
void MapAdaptationDialog::showResult(const MapAdaptation::Result &r)
{
    m_result = r;
    // Without gas data the map now is the ECU's.
    if (!m_result.hasMap) {
        // Map and proposal become equal, so the chart shows no correction. hasMap stays false, and
        // canApply() refuses such a result.
        for (int i = 0; i < kMapPoints; ++i)
            m_result.map[std::size_t(i)] = m_result.proposed[std::size_t(i)] = m_ecu.CorrectionMap[std::size_t(i)];
    }

    QVector<QuantileChart::Box> petrol, gas;
    double top = 1000;
    for (const MapAdaptation::BinResult &b : m_result.bins) {
        // A speed range without samples of a fuel gets no box for it, rather than one at zero.
        if (b.petrolCount > 0)
            petrol.push_back({double(b.rpmFrom), b.petrol.q10, b.petrol.q25, b.petrol.q50, b.petrol.q75, b.petrol.q90});
        if (b.gasCount > 0)
            gas.push_back({double(b.rpmFrom), b.gas.q10, b.gas.q25, b.gas.q50, b.gas.q75, b.gas.q90});
        top = std::max(top, double(b.rpmTo));
    }
    // Rounded up to a full label: 3250 gives 7 * 500 = 3500, while 3500 stays as it is.
    top = std::ceil(top / kXLabelRpm) * kXLabelRpm;
    m_times->setXAxis(0, top, MapAdaptation::kBinRpm, kXLabelRpm);
    m_times->setSeries({{m_lang(kMsgPetrol), kPetrolColour, petrol}, {m_lang(kMsgGas), kGasColour, gas}});

    QVector<StepBars::Bar> bars;
    for (int i = 0; i < kMapPoints; ++i) {
        const MapAdaptation::PointResult *p =
            i < int(m_result.points.size()) ? &m_result.points[std::size_t(i)] : nullptr;
        StepBars::Bar bar;
        bar.label = QString::number((i + 1) * MapAdaptation::kPointRpm);
        // Only these two states come with a difference worth showing; the others get a dash in the
        // bars and in the difference column.
        const bool data = p && (p->status == MapAdaptation::Status::Changed || p->status == MapAdaptation::Status::Matched);
        bar.hasData = data;
        if (data) {
            bar.value = p->differenceSteps;
            bar.color = p->status == MapAdaptation::Status::Changed ? kChangedBar : kMatchedBar;
            bar.text = FormatFixed(p->differenceSteps, 1);
        } else {
            bar.text = dash();
        }
        bars << bar;
        m_map->setPointY(i, chartValue(m_result.map[std::size_t(i)]));

        auto put = [this, i](int column, const QString &plain) {
            // Numbers keep their sign in front among right-to-left texts.
            const QString text = column == ColStatus ? plain : RtlMarks::value(plain);
            QTableWidgetItem *item = m_table->item(i, column);
            if (item->text() != text)
                item->setText(text);
        };
        put(ColPoint, QString::number(i + 1));
        put(ColRpm, QString::number((i + 1) * MapAdaptation::kPointRpm));
        // Without a fitted point the number and speed still stand, and the remaining columns are
        // dashes.
        if (!p) {
            for (int c = ColSeconds; c < ColumnCount; ++c)
                put(c, dash());
            continue;
        }
        const bool tooLittle = p->status == MapAdaptation::Status::NoData;
        put(ColSeconds, FormatFixed(p->seconds, 1));
        put(ColPetrol, p->petrolMs > 0 ? FormatFixed(p->petrolMs, 2) : dash());
        put(ColGas, p->gasMs > 0 ? FormatFixed(p->gasMs, 2) : dash());
        put(ColDifference, data ? FormatFixed(p->differenceMs, 3) : dash());
        // Steps, as the map editor's cells show them.
        put(ColMap, QString::number(p->map - MapAdaptation::kMapZero));
        put(ColProposed, QString::number(p->proposed - MapAdaptation::kMapZero));
        put(ColStatus, statusText(*p));
        // An empty brush brings back the normal colour. The items are reused, so red from an
        // earlier result has to be undone; the bold font below is set both ways for the same
        // reason.
        const QBrush ink = tooLittle ? QBrush(kTooLittle) : QBrush();
        m_table->item(i, ColSeconds)->setForeground(ink);
        m_table->item(i, ColStatus)->setForeground(ink);
        QFont f = m_table->font();
        f.setBold(p->status == MapAdaptation::Status::Changed);
        m_table->item(i, ColProposed)->setFont(f);
    }
    m_bars->setBars(bars);
    m_map->update();

    const MapAdaptation::Counters &c = m_result.counters;
    const qint64 used = c.petrolUsed + c.gasUsed;
    // The third number is what was neither used nor ignored for its fuel: 1000 samples with 400
    // petrol, 350 gas and 50 ignored leave 200. It never goes below zero.
    m_summary->setText(m_text(ExtraTexts::kAdaptSummary).arg(c.petrolUsed).arg(c.gasUsed).arg(std::max<qint64>(0, c.samples - used - c.ignoredFuel)));
    m_summary->setToolTip(m_result.notes.join(QLatin1Char('\n')));

    const bool sameMap = underDrivenMap();
    QString why;
    bool error = false;
    // The first reason that applies is the one shown: the last message, no proposal, no link, then
    // a different map. With none of them the line is empty.
    if (!m_message.isEmpty()) {
        why = m_message;
        error = m_messageIsError;
    } else if (!m_result.hasProposal()) {
        why = m_text(ExtraTexts::kAdaptNoProposal);
    } else if (!m_ecu.IsLinkUp()) {
        why = m_text(ExtraTexts::kAdaptNoLink);
    } else if (!sameMap) {
        why = m_text(ExtraTexts::kAdaptOtherMap);
        error = true;
    }
    setStatus(why, error);
    m_apply->setEnabled(canApply());
}

// An exact comparison with the ECU as it is now, where one differing point is enough to fail. The
// base correction counts only if the result brought its own map.
bool MapAdaptationDialog::underDrivenMap() const
{
    // The proposal corrects the map (and base correction) the gas drive was
    // driven with; on another it would correct the wrong thing.
    if (m_result.hasMap && int(m_ecu.BaseCorrection) != m_result.baseCorrection)
        return false;
    for (int i = 0; i < kMapPoints; ++i) {
        if (m_ecu.CorrectionMap[std::size_t(i)] != m_result.map[std::size_t(i)])
            return false;
    }
    return true;
}

// Asked when a result is drawn and again on the click, since the link or the ECU's map may have
// changed in between.
bool MapAdaptationDialog::canApply() const
{
    if (m_applying || !m_ecu.IsLinkUp() || !m_result.hasMap || !m_result.hasProposal() || !m_result.changesSomething())
        return false;
    return underDrivenMap();
}

std::array<std::uint8_t, 12> MapAdaptationDialog::proposedMap() const
{
    std::array<std::uint8_t, 12> out{};
    // Clamped before the cast, because a byte wraps around: 260 would turn into 4.
    for (int i = 0; i < kMapPoints; ++i)
        out[std::size_t(i)] = static_cast<std::uint8_t>(std::clamp(m_result.proposed[std::size_t(i)], MapAdaptation::kMapMin,
                                                                   MapAdaptation::kMapMax));
    return out;
}

// Does nothing while no applyMap is set. The answer uses this dialog, so it has to arrive while
// the dialog exists.
void MapAdaptationDialog::applyClicked()
{
    if (!canApply() || !applyMap)
        return;
    // Set before the call, because the answer may come back before applyMap() returns.
    m_applying = true;
    m_apply->setEnabled(false);
    applyMap(proposedMap(), [this](bool confirmed, const QString &message) {
        // Cleared before the redraw below; canApply() would otherwise keep the button disabled.
        m_applying = false;
        // Stored before showResult(), so the outcome is what the status line shows. It stays until
        // a drive is read, the source is switched or the texts are set again.
        m_message = message;
        m_messageIsError = !confirmed;
        // Live, the gas data belongs to the old map from now on.
        if (confirmed && m_source == Source::Live)
            m_live.clearGas();
        // Live, the fit is made again from what is left. From files the same result is drawn once
        // more, and when the ECU's map no longer equals the one driven with, underDrivenMap()
        // keeps the button off.
        if (m_source == Source::Live)
            showResult(m_live.result());
        else
            showResult(m_result);
    });
}

void MapAdaptationDialog::setStatus(const QString &text, bool error)
{
    m_status->setText(text);
    // An empty style sheet takes the red of an earlier error away again.
    m_status->setStyleSheet(error ? QStringLiteral("color: rgb(200,0,0);") : QString());
}
