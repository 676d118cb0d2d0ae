/*
 * Lists the backups of one folder in a table and shows the selected one beside a second set of
 * settings. The table's first column carries each file's path, and that path is what the selection
 * means here: showing and loading both decode the file again from it. A changed selection, a new
 * comparison source and a reload end in showSelected(), which also decides whether the load button
 * is usable. Loading only stores the settings with their path and accepts the dialog, so the
 * caller has to fetch them afterwards.
 */
#include "ui/dialogs/historydialog.h"

#include "ui/text/extratexts.h"
#include "ui/dialogs/settingsdiffview.h"

#include "ui/dialogs/Msgdlg_.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An empty path, a failed read and a record that does not validate all give nullopt, so callers
// cannot tell them apart. The tests run in that order, and Decode() sees only a record that has
// passed Validate().
std::optional<EcuSettings> readSettings(const QString &path)
{
    using namespace SettingsRecord;
    QByteArray record;
    if (path.isEmpty() || ReadFile(path, &record) != ReadResult::Ok || Validate(record) != Validity::Valid)
        return std::nullopt;
    return Decode(record);
}

} // namespace

// Static, with the text lookup passed in, so it works without a dialog. A value outside the cases
// gives an empty string.
QString HistoryDialog::actionText(BackupHistory::Action action, const std::function<QString(const char *)> &text)
{
    switch (action) {
    case BackupHistory::Action::BeforeUpload: return text(ExtraTexts::kActionBeforeUpload);
    case BackupHistory::Action::BeforeCalibration: return text(ExtraTexts::kActionBeforeCalibration);
    case BackupHistory::Action::BeforeMapReset: return text(ExtraTexts::kActionBeforeMapReset);
    case BackupHistory::Action::LinkUp: return text(ExtraTexts::kActionLinkUp);
    case BackupHistory::Action::BeforeMapAdaptation: return text(ExtraTexts::kActionBeforeMapAdaptation);
    case BackupHistory::Action::BeforeRecall: return text(ExtraTexts::kActionBeforeRecall);
    case BackupHistory::Action::BeforeCurve: return text(ExtraTexts::kActionBeforeCurve);
    }
    return {};
}

// ecuNow is kept and called whenever a comparison needs the ECU's side, so that side follows later
// changes; it may be empty. canLoad holds for the life of the dialog. The reload() at the end must
// stay last, since it uses the list, the status label, the view and the load button without null
// checks.
HistoryDialog::HistoryDialog(const QString &directory, std::function<EcuSettings()> ecuNow, bool canLoad,
                             std::function<QString(const char *)> text, const QString &closeText, QWidget *parent)
    : QDialog(parent)
    , m_dir(directory)
    , m_ecuNow(std::move(ecuNow))
    , m_text(std::move(text))
    , m_canLoad(canLoad)
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption) + QStringLiteral(" - ") + m_text(ExtraTexts::kHistoryTitle));

    m_list = new QTableWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setColumnCount(3);
    m_list->setHorizontalHeaderLabels(
        {m_text(ExtraTexts::kHistoryWhen), m_text(ExtraTexts::kHistoryAction), m_text(ExtraTexts::kHistoryVersion)});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->setVisible(false);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->horizontalHeader()->setStretchLastSection(true);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, [this] { showSelected(); });

    m_view = new SettingsDiffView(m_text, this);
    m_view->setObjectName(QStringLiteral("historyDiffView"));

    m_compare = new QComboBox(this);
    m_compare->setObjectName(QStringLiteral("compareBox"));
    m_compare->addItem(m_text(ExtraTexts::kCompareEcu));
    m_compare->addItem(m_text(ExtraTexts::kCompareFile));
    // activated comes only from the user's choice, and also when the current item is picked again,
    // so a second file can be chosen directly after the first.
    connect(m_compare, &QComboBox::activated, this, [this](int index) {
        if (index == 0) {
            compareWith(QString());
            return;
        }
        const QString path = QFileDialog::getOpenFileName(this, m_text(ExtraTexts::kCompareFile), m_dir,
                                                          QStringLiteral("Ecu Files (*.ECU *.ecu)"));
        // A cancelled file dialog gives an empty path, which puts the comparison back on the ECU.
        compareWith(path);
    });
    auto *compareLabel = new QLabel(m_text(ExtraTexts::kCompareWith), this);
    compareLabel->setBuddy(m_compare);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("historyStatus"));

    auto *buttons = new QDialogButtonBox(this);
    m_load = buttons->addButton(m_text(ExtraTexts::kLoadIntoEcu), QDialogButtonBox::ActionRole);
    m_load->setObjectName(QStringLiteral("loadButton"));
    // Push buttons in a dialog are auto-default unless told otherwise; Enter must not start a
    // load.
    m_load->setAutoDefault(false);
    QPushButton *close = buttons->addButton(closeText, QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_load, &QPushButton::clicked, this, [this] { loadClicked(); });

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *compareRow = new QHBoxLayout;
    compareRow->addWidget(compareLabel);
    compareRow->addWidget(m_compare, 1);
    rightLayout->addLayout(compareRow);
    rightLayout->addWidget(m_view, 1);

    auto *split = m_split = new QSplitter(this);
    split->addWidget(m_list);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({340, 560});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(900, 600);

    reload();
}

void HistoryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_sized)
        return;
    // Set once, so a splitter position the user has chosen survives hiding and showing the dialog
    // again.
    m_sized = true;
    // The list as wide as its columns need once the fonts are known (dates
    // and reasons are longer in some languages), so no column is cut and no
    // scroll bar hides the last one; the dialog widens for it when the
    // comparison beside it would be left too narrow, as far as the screen
    // allows.
    QHeaderView *header = m_list->horizontalHeader();
    // A stretched last section reports the width it fills, not the width its text needs, so
    // stretching is off while measuring.
    header->setStretchLastSection(false);
    m_list->resizeColumnsToContents();
    int need = 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width() + 2;
    for (int c = 0; c < m_list->columnCount(); ++c)
        need += header->sectionSize(c);
    header->setStretchLastSection(true);
    constexpr int kViewMin = 420;
    const int handle = m_split->handleWidth();
    int total = m_split->width();
    if (need + handle + kViewMin > total) {
        // width() - total is what lies outside the splitter. With a dialog of 900, a splitter of
        // 880, a need of 500 and a handle of 5, the room is 900 + 925 - 880 = 945.
        int room = width() + need + handle + kViewMin - total;
        if (const QScreen *s = screen())
            room = std::min(room, s->availableGeometry().width());
        resize(std::max(width(), room), height());
        total = m_split->width();
        // Without this the splitter could still report its width from before the resize.
        if (layout())
            layout()->activate();
        total = std::max(total, m_split->width());
    }
    // The list gets what it needs as long as 200 pixels stay for the comparison; on a narrow
    // splitter half the width is the limit instead. With a total of 300 and a handle of 5 that is
    // max(95, 150) = 150.
    const int listWidth = std::min(need, std::max(total - handle - 200, total / 2));
    m_split->setSizes({listWidth, total - handle - listWidth});
}

void HistoryDialog::reload()
{
    // Taken before the rows are rebuilt, because the path is read from the table's own items.
    const QString keep = selectedPath();
    m_entries = BackupHistory::list(m_dir);
    // Holds until the function returns, so rebuilding the rows does not decode a backup at each
    // selection change; the call at the end does it once.
    const QSignalBlocker quiet(m_list);
    m_list->setRowCount(int(m_entries.size()));
    int select = 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        const BackupHistory::Entry &e = m_entries.at(i);
        if (e.path == keep)
            select = i;
        auto *when = new QTableWidgetItem(m_dates.toString(e.when, QLocale::ShortFormat));
        when->setData(Qt::UserRole, e.path);
        m_list->setItem(i, 0, when);
        m_list->setItem(i, 1, new QTableWidgetItem(actionText(e.action, m_text)));
        m_list->setItem(i, 2, new QTableWidgetItem(QStringLiteral("%1.%2").arg(e.versionMajor).arg(e.versionMinor)));
    }
    QString why;
    if (!BackupHistory::canList(m_dir, &why)) {
        // Listed as empty, but it is not known to be: say so, never "no backups".
        m_status->setText(m_text(ExtraTexts::kHistoryUnreadable).arg(QDir::toNativeSeparators(m_dir), why));
    } else {
        m_status->setText(m_entries.isEmpty() ? m_text(ExtraTexts::kHistoryEmpty) : QDir::toNativeSeparators(m_dir));
    }
    if (!m_entries.isEmpty())
        m_list->selectRow(select);
    // Needed because the blocker swallows the selection signal. With an empty list it clears the
    // comparison and disables loading.
    showSelected();
}

// The dates are stored in the cells as finished text, so the rows have to be built again.
void HistoryDialog::setDateLocale(const QLocale &locale)
{
    m_dates = locale;
    reload();
}

void HistoryDialog::selectRow(int row)
{
    m_list->selectRow(row);
}

// A selected row yields one item per column; only the first column's holds the path. Empty when
// nothing is selected.
QString HistoryDialog::selectedPath() const
{
    const QList<QTableWidgetItem *> items = m_list->selectedItems();
    for (QTableWidgetItem *item : items) {
        if (item->column() == 0)
            return item->data(Qt::UserRole).toString();
    }
    return {};
}

// Reads the disk on each call, so a file removed or damaged since it was listed gives nullopt.
std::optional<EcuSettings> HistoryDialog::selectedSettings() const
{
    return readSettings(selectedPath());
}

void HistoryDialog::compareWith(const QString &path)
{
    m_comparePath = path;
    {
        const QSignalBlocker quiet(m_compare);
        m_compare->setCurrentIndex(path.isEmpty() ? 0 : 1);
    }
    showSelected();
}

void HistoryDialog::showSelected()
{
    const std::optional<EcuSettings> backup = selectedSettings();
    m_load->setEnabled(m_canLoad && backup.has_value());
    if (!backup) {
        // Default settings on both sides, so nothing of the row shown before remains.
        m_view->setSettings(EcuSettings{}, m_text(ExtraTexts::kDiffBackup), EcuSettings{}, QString());
        return;
    }
    EcuSettings other;
    QString otherCaption;
    // An empty path and a file without valid settings both lead to the ECU's side, and the caption
    // then names the ECU.
    if (const auto file = readSettings(m_comparePath)) {
        other = *file;
        otherCaption = QFileInfo(m_comparePath).fileName();
    } else {
        other = m_ecuNow ? m_ecuNow() : EcuSettings{};
        otherCaption = m_text(ExtraTexts::kCompareEcu);
    }
    m_view->setSettings(*backup, m_text(ExtraTexts::kDiffBackup), other, otherCaption);
}

void HistoryDialog::loadClicked()
{
    // Read again, since the file may have changed after the button was enabled; if it is no longer
    // valid the dialog stays open.
    const std::optional<EcuSettings> backup = selectedSettings();
    if (!m_canLoad || !backup)
        return;
    // Stored before accept(), so the choice is in place when the caller learns of the acceptance.
    m_chosen = backup;
    m_chosenPath = selectedPath();
    accept();
}
