#pragma once

// HistoryDialog: the automatic backups of the ECU's settings, newest first,
// with the time and the action that made each. The selected backup is shown
// beside the ECU's current settings (or another file), changed rows
// highlighted and both maps on one chart. "Load into ECU" closes the window
// with the backup chosen; the caller uploads it through the normal upload
// dialog (which backs up first, so loading a backup can be undone too).

#include "files/backuphistory.h"
#include "files/settingsrecord.h"

#include <QDialog>
#include <QLocale>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class SettingsDiffView;

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    HistoryDialog(const QString &directory, std::function<EcuSettings()> ecuNow, bool canLoad,
                  std::function<QString(const char *)> text, const QString &closeText,
                  QWidget *parent = nullptr);

    // Re-reads the folder (keeps the selection on the same file if it is
    // still there, else the newest).
    void reload();
    // The locale the backups' times are shown in (default: the user's).
    void setDateLocale(const QLocale &locale);
    void selectRow(int row);
    // Compare with a file instead of the ECU; an empty path goes back to the ECU.
    void compareWith(const QString &path);

    // The backup chosen with "Load into ECU" (set when the dialog is accepted).
    std::optional<EcuSettings> chosen() const { return m_chosen; }
    QString chosenPath() const { return m_chosenPath; }

    QTableWidget *list() const { return m_list; }
    SettingsDiffView *view() const { return m_view; }
    QPushButton *loadButton() const { return m_load; }
    QComboBox *compareBox() const { return m_compare; }
    // The backup shown now, when its file is valid.
    std::optional<EcuSettings> selectedSettings() const;
    QString selectedPath() const;

    static QString actionText(BackupHistory::Action action, const std::function<QString(const char *)> &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSelected();
    void loadClicked();

    QString m_dir;
    QLocale m_dates;
    std::function<EcuSettings()> m_ecuNow;
    std::function<QString(const char *)> m_text;
    bool m_canLoad = false;
    QList<BackupHistory::Entry> m_entries;
    QTableWidget *m_list = nullptr;
    QSplitter *m_split = nullptr;
    bool m_sized = false; // the list's width set at the first show
    SettingsDiffView *m_view = nullptr;
    QComboBox *m_compare = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_load = nullptr;
    QString m_comparePath;
    std::optional<EcuSettings> m_chosen;
    QString m_chosenPath;
};
