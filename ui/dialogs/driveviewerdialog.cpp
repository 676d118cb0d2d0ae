/*
 * Shows up to two recorded drives on one time chart, with a table of the values at two cursors. A
 * file is read either directly or on a worker thread; both ways end in setDrive, which stores the
 * drive, updates its label and status, and rebuilds the chart's series. Rebuilding records which
 * chart series belongs to which drive and channel, and the cursor table looks its values up
 * through that record. The table is refreshed whenever the cursors move, the series change or the
 * texts are taken again.
 */
#include "ui/dialogs/driveviewerdialog.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ui/text/extratexts.h"
#include "ui/text/formatnumber.h"
#include "ui/text/rtlmarks.h"
#include "widgets/timechart.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// Language table lines.
constexpr int kMsgGas = 11;
constexpr int kMsgPetrol = 12;
constexpr int kMsgLambda = 53;
constexpr int kMsgRpm = 54;
constexpr int kMsgPressure = 73;
constexpr int kMsgInjection = 79;
constexpr int kMsgClose = 37;

// The order is that of the strips given to the chart in the constructor and of the titles in
// applyTexts; the three must change together.
enum Strip { StripRpm, StripTimes, StripLambda, StripPressure, StripCount };

// Both tables are indexed by DriveData::Channel, so their entries must follow that enum's order.
// Petrol and gas times share one strip, which makes them directly comparable.
constexpr Strip kStripOf[DriveData::ChannelCount] = {StripRpm, StripTimes, StripTimes, StripLambda, StripPressure};
constexpr int kDecimals[DriveData::ChannelCount] = {0, 2, 2, 3, 3};

// The first drive in strong colours, the second in light ones; the petrol
// time red and the gas time green, as everywhere in the program.
const QColor kColours[DriveViewerDialog::SlotCount][DriveData::ChannelCount] = {
    {QColor(0, 0, 170), QColor(200, 0, 0), QColor(0, 140, 0), QColor(0, 0, 170), QColor(0, 0, 170)},
    {QColor(240, 130, 0), QColor(255, 90, 190), QColor(0, 190, 200), QColor(240, 130, 0), QColor(240, 130, 0)},
};

QString unitOf(DriveData::Channel c)
{
    switch (c) {
    case DriveData::Rpm: return QStringLiteral("rpm");
    case DriveData::Petrol:
    case DriveData::Gas: return QStringLiteral("ms");
    case DriveData::Lambda: return QStringLiteral("V");
    case DriveData::Pressure: return QStringLiteral("bar");
    case DriveData::ChannelCount: break;
    }
    return {};
}

QString durationText(double seconds)
{
    return TimeChart::formatTime(seconds, 1);
}

} // namespace

DriveViewerDialog::DriveViewerDialog(std::function<QString(int)> lang, std::function<QString(const char *)> text,
                                     const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_lang(std::move(lang))
    , m_text(std::move(text))
    , m_folder(folder)
{
    setObjectName(QStringLiteral("DriveViewerDialog"));
    // -1 means the channel has no series. The array starts out as zeros, and 0 would pass for a
    // real series index in refreshCursors.
    m_seriesIndex.fill(-1);

    m_open = new QPushButton(this);
    m_open->setObjectName(QStringLiteral("driveOpen"));
    m_overlay = new QPushButton(this);
    m_overlay->setObjectName(QStringLiteral("driveOverlay"));
    // There is nothing to lay a second drive over until the first slot is filled; setDrive then
    // enables the button.
    m_overlay->setEnabled(false);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then open
    // a file dialog.
    for (QPushButton *b : {m_open, m_overlay})
        b->setAutoDefault(false);
    connect(m_open, &QPushButton::clicked, this, [this] { chooseFile(First); });
    connect(m_overlay, &QPushButton::clicked, this, [this] { chooseFile(Second); });

    for (int s = 0; s < SlotCount; ++s) {
        auto *label = new QLabel(this);
        label->setObjectName(s == First ? QStringLiteral("driveLabel1") : QStringLiteral("driveLabel2"));
        label->setTextFormat(Qt::PlainText);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kColours[s][DriveData::Rpm]);
        label->setPalette(pal);
        m_labels[std::size_t(s)] = label;
    }

    m_chart = new TimeChart(this);
    m_chart->setObjectName(QStringLiteral("driveChart"));
    // Time runs left to right in every language, as on the map chart.
    m_chart->setLayoutDirection(Qt::LeftToRight);
    m_chart->setStrips({QString(), QString(), QString(), QString()}, {unitOf(DriveData::Rpm), unitOf(DriveData::Petrol), unitOf(DriveData::Lambda),
                                unitOf(DriveData::Pressure)},
                       {0, 1, 2, 2});
    connect(m_chart, &TimeChart::cursorsChanged, this, [this] { refreshCursors(); });

    // One time row plus five channels for each of two drives: 11 rows.
    m_table = new QTableWidget(1 + kSlots * DriveData::kChannels, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("cursorTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B − A")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A header has no item until one is set, and both the colouring below and applyTexts use these
    // items without a null check.
    for (int r = 0; r < m_table->rowCount(); ++r)
        m_table->setVerticalHeaderItem(r, new QTableWidgetItem);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
        if (r > 0) {
            // The inverse of rowOf: row 8 gives slot 7 / 5 = 1 and channel 7 % 5 = 2, the second
            // drive's gas time.
            const int slot = (r - 1) / DriveData::ChannelCount, channel = (r - 1) % DriveData::ChannelCount;
            m_table->verticalHeaderItem(r)->setForeground(kColours[slot][channel]);
        }
    }

    m_help = new QLabel(this);
    m_help->setObjectName(QStringLiteral("driveHelp"));
    m_help->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("driveStatus"));
    m_status->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_open);
    top->addWidget(m_labels[First], 1);
    top->addWidget(m_overlay);
    top->addWidget(m_labels[Second], 1);

    auto *split = new QSplitter(this);
    split->addWidget(m_chart);
    split->addWidget(m_table);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    split->setSizes({760, 300});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(m_help);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    // As large as is useful, never larger than the screen it opens on.
    const QSize want(1100, 680);
    // Without a parent the primary screen sets the limit; the window takes at most 95% of the
    // available width and height.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    resize(screen ? want.boundedTo(screen->availableGeometry().size() * 0.95) : want);
    // Has to come last, because it writes to the labels, buttons, chart and table header created
    // above.
    applyTexts();
}

// Besides the fixed texts this rebuilds the drive summaries and the cursor table, which hold
// translated or direction-marked text. The drives and the chart's series stay as they are, so a
// language change needs no file read again.
void DriveViewerDialog::applyTexts()
{
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption) + QStringLiteral(" - ") + m_text(ExtraTexts::kDriveViewerTitle));
    m_open->setText(m_text(ExtraTexts::kDriveViewerMenu));
    m_overlay->setText(m_text(ExtraTexts::kDriveOverlay));
    m_chart->setAccessibleName(m_text(ExtraTexts::kDriveViewerTitle));
    const QString titles[] = {m_lang(kMsgRpm),
                              m_lang(kMsgPetrol) + QStringLiteral(" / ") + m_lang(kMsgGas) + QStringLiteral(" · ") + m_lang(kMsgInjection),
                              m_lang(kMsgLambda), m_lang(kMsgPressure)};
    for (int s = 0; s < StripCount; ++s)
        m_chart->setStripTitle(s, titles[s]);
    m_table->verticalHeaderItem(kTimeRow)->setText(m_text(ExtraTexts::kDriveTime));
    for (int s = 0; s < SlotCount; ++s) {
        // The number in front tells the two drives' rows apart, since both use the same channel
        // names.
        for (int c = 0; c < DriveData::ChannelCount; ++c)
            m_table->verticalHeaderItem(rowOf(Slot(s), DriveData::Channel(c)))
                ->setText(QStringLiteral("%1 %2").arg(s + 1).arg(channelName(DriveData::Channel(c))));
    }
    m_help->setText(m_text(ExtraTexts::kDriveHelp));
    m_close->setText(m_lang(kMsgClose));
    for (int s = 0; s < SlotCount; ++s)
        showSummary(Slot(s));
    refreshCursors();
}

// An empty first slot shows a hint, an empty second one stays blank. A drive set from memory
// without a path goes by its slot number. The three values are filled in by one arg() call, so a
// percent sign in a file name is not taken for a later placeholder.
void DriveViewerDialog::showSummary(Slot slot)
{
    const DriveData &d = m_drives[std::size_t(slot)];
    QLabel *label = m_labels[std::size_t(slot)];
    if (d.isEmpty()) {
        label->setText(slot == First ? m_text(ExtraTexts::kDriveNone) : QString());
        label->setToolTip(QString());
        return;
    }
    // The name, the count and the duration each kept whole among right-to-left words.
    label->setText(m_text(ExtraTexts::kDriveSummary)
                       .arg(RtlMarks::leftToRight(d.path.isEmpty() ? QString::number(slot + 1) : QFileInfo(d.path).fileName()),
                            RtlMarks::value(QString::number(d.rows())), RtlMarks::value(durationText(d.end() - d.start()))));
    label->setToolTip(QDir::toNativeSeparators(d.path));
}

QString DriveViewerDialog::channelName(DriveData::Channel channel) const
{
    switch (channel) {
    case DriveData::Rpm: return m_lang(kMsgRpm);
    case DriveData::Petrol: return m_lang(kMsgPetrol);
    case DriveData::Gas: return m_lang(kMsgGas);
    case DriveData::Lambda: return m_lang(kMsgLambda);
    case DriveData::Pressure: return m_lang(kMsgPressure);
    case DriveData::ChannelCount: break;
    }
    return {};
}

// The button text doubles as the dialog title, without its ellipsis. An empty path means the user
// cancelled.
void DriveViewerDialog::chooseFile(Slot slot)
{
    const QString path = QFileDialog::getOpenFileName(this, m_text(slot == First ? ExtraTexts::kDriveViewerMenu : ExtraTexts::kDriveOverlay)
                                                                .remove(QStringLiteral("…")),
                                                      m_folder, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // Remembered before reading, so the next choice starts in this folder even if the file turns
    // out to be unreadable.
    m_folder = QFileInfo(path).absolutePath();
    openInBackground(slot, path);
}

// A request made while another file is being read is dropped, with no loaded() signal for it. Both
// buttons are disabled meanwhile, so this concerns callers in code.
void DriveViewerDialog::openInBackground(Slot slot, const QString &path)
{
    if (isReading())
        return;
    m_open->setEnabled(false);
    m_overlay->setEnabled(false);
    showStatus(m_text(ExtraTexts::kDriveReading).arg(QFileInfo(path).fileName()), false);
    // The watcher is the dialog's: closed meanwhile, the result goes nowhere.
    m_reading = new QFutureWatcher<Loaded>(this);
    connect(m_reading, &QFutureWatcher<Loaded>::finished, this, [this, slot] {
        // The result is copied out before the watcher goes. The watcher is the sender of the
        // signal being handled, hence deleteLater instead of a direct delete.
        const Loaded result = m_reading->result();
        m_reading->deleteLater();
        // Cleared before takeLoaded emits loaded(), so a receiver of that signal finds isReading()
        // false and can start the next file at once.
        m_reading = nullptr;
        // The overlay button is left to takeLoaded, because its state depends on whether there is
        // a first drive.
        m_open->setEnabled(true);
        takeLoaded(slot, result);
    });
    // The worker gets its own copy of the path and fills its own Loaded. It must not touch the
    // dialog or its widgets, which belong to the GUI thread and may be gone before the read ends.
    m_reading->setFuture(QtConcurrent::run([path] {
        Loaded r;
        r.ok = DriveData::load(path, r.drive, &r.error);
        return r;
    }));
}

// Stays true until the finished handler has run in the dialog's thread, slightly longer than the
// reading itself.
bool DriveViewerDialog::isReading() const
{
    return m_reading != nullptr;
}

void DriveViewerDialog::takeLoaded(Slot slot, const Loaded &result)
{
    if (result.ok)
        setDrive(slot, result.drive);
    else {
        // A failed read keeps the slot's earlier drive, so overlaying is possible again if a first
        // drive was there. On success setDrive takes care of this.
        m_overlay->setEnabled(!m_drives[First].isEmpty());
        showStatus(m_text(ExtraTexts::kDriveCannotOpen).arg(result.error), true);
    }
    // Sent last, when the slot, chart and status already show the outcome.
    emit loaded(result.ok);
}

// Blocks until the file is read, and reports through the return value, not through loaded().
// Reading into a local drive leaves the slot alone on failure.
bool DriveViewerDialog::openRecording(Slot slot, const QString &path, QString *error, qint64 maxRows)
{
    DriveData drive;
    QString why;
    if (!DriveData::load(path, drive, &why, maxRows)) {
        showStatus(m_text(ExtraTexts::kDriveCannotOpen).arg(why), true);
        if (error)
            *error = why;
        return false;
    }
    setDrive(slot, std::move(drive));
    return true;
}

// The common end of every way to fill a slot. It sets the status line too: a cut recording is
// announced with the number of rows kept, otherwise the line is cleared, which also removes the
// "reading" message.
void DriveViewerDialog::setDrive(Slot slot, DriveData drive)
{
    m_drives[std::size_t(slot)] = std::move(drive);
    const DriveData &d = m_drives[std::size_t(slot)];
    showSummary(slot);
    m_overlay->setEnabled(!m_drives[First].isEmpty());
    if (d.truncated)
        showStatus(m_text(ExtraTexts::kDriveTruncated).arg(d.rows()), false);
    else
        showStatus(QString(), false);
    rebuildChart();
}

void DriveViewerDialog::rebuildChart()
{
    // Old indices mean nothing once the series are cleared, so they are reset together. The slots
    // of an empty drive stay at -1.
    m_chart->clearSeries();
    m_seriesIndex.fill(-1);
    // The second drive is laid over the first from the same start.
    const double shift = m_drives[Second].isEmpty() || m_drives[First].isEmpty()
                             ? 0
                             : m_drives[First].start() - m_drives[Second].start();
    // The second drive first, so the first is drawn over it.
    for (int s = SlotCount - 1; s >= 0; --s) {
        const DriveData &d = m_drives[std::size_t(s)];
        if (d.isEmpty())
            continue;
        for (int c = 0; c < DriveData::ChannelCount; ++c) {
            TimeChart::Series series;
            series.strip = kStripOf[c];
            series.times = d.times;
            series.values = d.values[std::size_t(c)];
            // With the first drive starting at 12.0 s and the second at 3.5 s the shift is 8.5 s.
            // It applies to the second drive alone, and is 0 unless both are loaded.
            series.offset = s == Second ? shift : 0;
            series.color = kColours[s][c];
            // Series are added with the second drive first, so the chart's index does not equal
            // the position in this array and has to be stored.
            m_seriesIndex[std::size_t(s * DriveData::ChannelCount + c)] = m_chart->addSeries(series);
        }
    }
    refreshCursors();
}

// Fills the table from the chart's two cursors. A cursor that is not set has a non-finite time and
// shows as a dash, as does any difference that lacks one side.
void DriveViewerDialog::refreshCursors()
{
    const double a = m_chart->cursor(TimeChart::Cursor::A), b = m_chart->cursor(TimeChart::Cursor::B);
    auto put = [this](int row, int column, const QString &plain) {
        // Numbers keep their sign in front among right-to-left texts.
        const QString text = RtlMarks::value(plain);
        QTableWidgetItem *item = m_table->item(row, column);
        // Setting an item's text notifies the table even when nothing changed; the comparison
        // spares that work while a cursor is being dragged.
        if (item->text() != text)
            item->setText(text);
    };
    auto timeText = [](double t) { return std::isfinite(t) ? TimeChart::formatTime(t, 0.1) : QStringLiteral("—"); };
    put(kTimeRow, ColumnA, timeText(a));
    put(kTimeRow, ColumnB, timeText(b));
    put(kTimeRow, ColumnDiff, std::isfinite(a) && std::isfinite(b) ? timeText(b - a) : QStringLiteral("—"));
    for (int s = 0; s < SlotCount; ++s) {
        for (int c = 0; c < DriveData::ChannelCount; ++c) {
            const int row = rowOf(Slot(s), DriveData::Channel(c));
            const int index = m_seriesIndex[std::size_t(s * DriveData::ChannelCount + c)];
            // NaN stands for a missing value and carries through vb - va, so one missing side is
            // enough to turn the difference into a dash.
            const double va = index < 0 ? NAN : m_chart->valueAt(index, a);
            const double vb = index < 0 ? NAN : m_chart->valueAt(index, b);
            auto number = [c](double v) { return std::isfinite(v) ? FormatFixed(v, kDecimals[c]) : QStringLiteral("—"); };
            put(row, ColumnA, number(va));
            put(row, ColumnB, number(vb));
            put(row, ColumnDiff, number(vb - va));
            // Rows of an empty slot are hidden, not removed, so the fixed numbering of rowOf
            // holds.
            m_table->setRowHidden(row, m_drives[std::size_t(s)].isEmpty());
        }
    }
}

// Errors appear in red. The style is set on each call, so an ordinary message after an error
// returns to the normal colour.
void DriveViewerDialog::showStatus(const QString &message, bool error)
{
    m_status->setText(message);
    m_status->setStyleSheet(error ? QStringLiteral("color: rgb(200,0,0);") : QString());
}
