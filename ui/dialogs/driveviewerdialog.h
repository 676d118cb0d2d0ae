#pragma once

// DriveViewerDialog: looks at recorded drives. One recording's engine
// speed, petrol and gas times, lambda and pressure on a time chart, a
// second recording laid over it (a petrol drive and a gas drive, aligned at
// their starts), and the values at the cursors A and B with their
// differences. Opens recordings' CSV files; the wire log beside them is not
// needed. Reads files only: nothing here talks to the ECU.

#include "ui/dialogs/drivedata.h"

#include <QDialog>
#include <QFutureWatcher>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TimeChart;

class DriveViewerDialog : public QDialog {
    Q_OBJECT

public:
    enum Slot { First, Second, SlotCount };
    static constexpr int kSlots = SlotCount;
    // Rows of the cursor table: the time, then each channel of each drive.
    static constexpr int kTimeRow = 0;
    // Columns: A, B, B - A.
    enum Column { ColumnA, ColumnB, ColumnDiff, ColumnCount };

    // `lang` gives a line of the current language table, `text` one of our
    // own texts; `folder` is where the open dialog starts.
    DriveViewerDialog(std::function<QString(int)> lang, std::function<QString(const char *)> text,
                      const QString &folder, QWidget *parent = nullptr);

    // Reads `path` into a slot and shows it; false with the reason shown
    // (and in `error`) when it cannot be read; the slot keeps what it had.
    bool openRecording(Slot slot, const QString &path, QString *error = nullptr, qint64 maxRows = DriveData::kMaxRows);
    // The same on a worker thread, as the open buttons do: the window keeps
    // painting while a long drive is read; the buttons wait meanwhile.
    // loaded() tells when it is in (or not).
    void openInBackground(Slot slot, const QString &path);
    bool isReading() const;
    // Shows a drive already in memory.
    void setDrive(Slot slot, DriveData drive);
    // Takes every text again (after a change of language).
    void applyTexts();
    const DriveData &drive(Slot slot) const { return m_drives[std::size_t(slot)]; }

    TimeChart *chart() const { return m_chart; }
    QTableWidget *cursorTable() const { return m_table; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *overlayButton() const { return m_overlay; }
    QLabel *driveLabel(Slot slot) const { return m_labels[std::size_t(slot)]; }
    static int rowOf(Slot slot, DriveData::Channel channel) { return 1 + int(slot) * DriveData::kChannels + int(channel); }

signals:
    void loaded(bool ok);

private:
    struct Loaded {
        bool ok = false;
        DriveData drive;
        QString error;
    };
    void chooseFile(Slot slot);
    void takeLoaded(Slot slot, const Loaded &result);
    void rebuildChart();
    void showSummary(Slot slot);
    void refreshCursors();
    void showStatus(const QString &message, bool error);
    QString channelName(DriveData::Channel channel) const;

    std::function<QString(int)> m_lang;
    std::function<QString(const char *)> m_text;
    QString m_folder;
    std::array<DriveData, SlotCount> m_drives;
    std::array<int, kSlots * DriveData::kChannels> m_seriesIndex{};
    TimeChart *m_chart = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_overlay = nullptr;
    std::array<QLabel *, SlotCount> m_labels{};
    QLabel *m_status = nullptr;
    QLabel *m_help = nullptr;
    QPushButton *m_close = nullptr;
    QFutureWatcher<Loaded> *m_reading = nullptr;
};
