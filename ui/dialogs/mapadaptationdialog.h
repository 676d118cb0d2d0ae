#pragma once

// MapAdaptationDialog: the correction map from the road. The fitter picks
// a petrol drive and a gas drive (recordings' CSV files; one file that
// holds both fuels may be picked for both), or follows this drive live
// from the link. Shown: the petrol and gas times over engine speed with
// their spread, the difference per map point as bars, the map now and the
// proposal on the map chart, and per point its seconds of data (too little
// is said as such). Apply hands the proposal to `applyMap` (the window backs
// up, sends the map once and has it confirmed); nothing is sent otherwise.

#include "ecu/mapadaptation.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class MapChart;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class ClockTimer;
class QuantileChart;
class StepBars;
class Tecu;

class MapAdaptationDialog : public QDialog {
    Q_OBJECT

public:
    enum class Source { Files, Live };
    enum Column { ColPoint, ColRpm, ColSeconds, ColPetrol, ColGas, ColDifference, ColMap, ColProposed, ColStatus, ColumnCount };
    static constexpr int kLiveSampleMs = 25;   // one sample per link tick
    static constexpr int kLiveRefreshMs = 1000; // the views follow once a second

    // `applyMap` is given the proposed map and a callback for the outcome
    // (true when the ECU confirmed it, else the reason to show).
    using ApplyDone = std::function<void(bool confirmed, const QString &message)>;
    MapAdaptationDialog(Tecu &ecu, std::function<QString(int)> lang, std::function<QString(const char *)> text,
                        const QString &folder, QWidget *parent = nullptr);
    ~MapAdaptationDialog() override;

    std::function<void(const std::array<std::uint8_t, 12> &map, ApplyDone done)> applyMap;

    void setSource(Source source);
    Source source() const { return m_source; }
    // Reads a drive; false with the reason shown (and in `error`).
    bool setPetrolDrive(const QString &path, QString *error = nullptr);
    bool setGasDrive(const QString &path, QString *error = nullptr);
    void setMinSeconds(double seconds);
    // Live: one sample of the image now (a timer on the link's clock calls
    // it every tick).
    void sampleLive();
    // Reads the files again (or takes the live model) and shows the result.
    void refresh();
    // Takes every text again (after a change of language).
    void applyTexts();

    const MapAdaptation::Result &result() const { return m_result; }
    // What Apply would send: the proposal as map values (0..63).
    std::array<std::uint8_t, 12> proposedMap() const;
    bool canApply() const;

    QPushButton *applyButton() const { return m_apply; }
    QTableWidget *table() const { return m_table; }
    MapChart *mapChart() const { return m_map; }
    QuantileChart *timesChart() const { return m_times; }
    StepBars *stepBars() const { return m_bars; }
    QLabel *statusLabel() const { return m_status; }
    QComboBox *sourceBox() const { return m_sourceBox; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void labelMapPoints();
    void chooseFile(bool petrol);
    bool readFiles(QString *error);
    void showResult(const MapAdaptation::Result &r);
    void applyClicked();
    QString statusText(const MapAdaptation::PointResult &p) const;
    void setStatus(const QString &text, bool error);
    bool underDrivenMap() const;

    Tecu &m_ecu;
    std::function<QString(int)> m_lang;
    std::function<QString(const char *)> m_text;
    QString m_folder;
    Source m_source = Source::Files;
    QString m_petrolPath, m_gasPath;
    MapAdaptation m_files; // the drives read; the least data per point applies at result()
    MapAdaptation m_live;
    double m_liveStartMs = 0;
    MapAdaptation::Result m_result;
    QString m_message;      // the last outcome of Apply or a file error
    bool m_messageIsError = false;
    bool m_applying = false;

    QComboBox *m_sourceBox = nullptr;
    QPushButton *m_petrolButton = nullptr, *m_gasButton = nullptr;
    QLabel *m_petrolLabel = nullptr, *m_gasLabel = nullptr;
    QDoubleSpinBox *m_minSeconds = nullptr;
    QuantileChart *m_times = nullptr;
    StepBars *m_bars = nullptr;
    MapChart *m_map = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_minLabel = nullptr;
    QGroupBox *m_timesBox = nullptr, *m_barsBox = nullptr, *m_mapBox = nullptr;
    ClockTimer *m_liveTimer = nullptr;   // on the link's clock
    ClockTimer *m_liveRefresh = nullptr;
    qint64 m_liveClockMs = 0;
    int m_mapLabelEvery = 1;
};
