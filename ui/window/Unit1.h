#pragma once

// TForm1: the program's one main window. Seven pages of read-outs and
// settings, the always-visible instrument strip, the status bar, the menu,
// the actions and the link to the ECU (`Ecu`).
//
// Controls and handlers keep their short form names (Turkish words and
// numbered widgets: `asivic`, `TntCheckBox3`, `regpresa`); each is glossed
// where it is declared below, and ui/window/README.md lists them all with
// what they are on screen.
//
// Each page is built, wired and handled in a file of its own; the rest of
// the window by concern:
//   Unit1.cpp           construction glue, close sequence, small helpers
//   unit1_layout.cpp    the window's frame, the instrument strip, the status
//                       bar, menu, actions and timers; calls each page's wiring
//   unit1_pages.h       what the page files share: palette, builders' helpers
//   unit1_startup.cpp   start-up, port selection, port menu, INI file, link status
//   unit1_language.cpp  language tables and captions
//   unit1_live.cpp      page 1 "Status"; live read-outs, F1 fuel switch, link state
//   unit1_sensors.cpp   page 2 "Sensors": MAP sensor, rpm input, tank sensor
//   unit1_settings.cpp  page 3 "Options": injector enables, protection, change-over
//   unit1_calib.cpp     page 4 "Calibration": automatic calibration, its base correction
//   unit1_map.cpp       page 5 "Engine Map": map editor, base correction, grid clicks
//   unit1_pointcal.cpp  the point calibration panel of page 5
//   unit1_injtest.cpp   page 6 "Injector Test": rows, slave rows, row 1's time
//   unit1_graph.cpp     page 7 "Graphic": scopes, minimum gas pressure arrows
//   unit1_record.cpp    recording and playback, the recording row of page 7
//   unit1_playback.cpp  the playback transport under the pages
//   unit1_file.cpp      settings files: save, and loading a settings set whole
//                       (checks, what it would change, backup, upload); store, recall
//   unit1_history.cpp   settings history and backups
//   unit1_drive.cpp     drive viewer and map adaptation (its row on page 5)
//   unit1_keys.cpp      access keys, F10, focus frame, first focus

#include "ecu/clock.h"
#include "ecu/mapwrite.h"
#include "files/backuphistory.h"
#include "files/settingsrecord.h"

#include <QMainWindow>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BytePort;
class DriveViewerDialog;
class EcuSession;
class MapAdaptationDialog;
class CalibrationListener;
class EcuSimulator;
class FocusRing;
class WireLogPlayer;
class PointCalibration;
class PointCalibrationRun;
class QStackedWidget;
class Tecu;
class TForm7;
struct TankGauge;
class Tmsgdlg;

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QPainter;
class QPushButton;
class QSettings;
class QSlider;
class QSpinBox;
class QStatusBar;
class QBoxLayout;
class Recorder;
class QTableWidget;
class QThread;
class QToolButton;

class ArrowSpinner;
class GradientBar;
class LedLabel;
class LevelBar;
class MapChart;
class PortList;
class PageControl;
class PaintBox;
class Panel;
class ReadoutLabel;
class Scope;
class Slider;
class StatusLight;
class UpDown;

// The main window (the program's unit 1).
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // Everything the window takes from its surroundings; the defaults are
    // what the installed program uses. Tests and the command line replace
    // single pieces.
    struct Options {
        // Program settings file. Empty: $PELLAMOR_INI if set, else the
        // default location (see DefaultIniPath).
        QString iniPath;
        // Replaces the "Comport" value of the INI for this run only
        // ("DEMO" for the simulated ECU, a device name, "COM3"...).
        QString portOverride;
        // Makes the port for real devices (default: a SerialBytePort).
        std::function<std::unique_ptr<BytePort>()> devicePortFactory;
        // Names of the serial ports present, for the port menu and the
        // port chooser (default: the system's serial ports).
        std::function<QStringList()> portLister;
        // Asked when no port is chosen; returns a port name, "DEMO", or an
        // empty string for cancel (default: the port chooser dialog).
        std::function<QString()> portChooser;
        // Folder of the automatic settings backups (empty: the user's data
        // folder, see BackupHistory::defaultDirectory).
        QString historyDir;
        // A settings file named on the command line (an .ECU file opened
        // from the file manager): offered for loading into the ECU, with
        // the checks and the confirmation of "Load from File", once the
        // link is first up.
        QString settingsFile;
    };

    explicit TForm1(QWidget *parent = nullptr);
    explicit TForm1(const Options &options, QWidget *parent = nullptr);
    // Everything the window waits on (the link, the demo ECU, the
    // calibrations, the upload, its own timers) runs on `clock`.
    TForm1(const Options &options, Clock &clock, QWidget *parent = nullptr);
    ~TForm1() override;
    Clock &windowClock() const { return *m_clock; }

    // ---- Program settings, start-up and shutdown (unit1_startup.cpp, Unit1.cpp) --
    std::unique_ptr<Tecu> Ecu; // the link to the ECU
    std::unique_ptr<QSettings> SettingsIni; // open only while settings are read or written
    QStringList LangTable; // lines of the current language table

    static constexpr const char *kCaption = "Pellamor ECU SETUP 1.09 ";
    static constexpr const char *kDemoPortName = "DEMO";

    void FormCreate(); // start-up: INI, port, language, link
    void FormClose();  // close: release the ECU twice, close the port
    void Programdank1Click(); // menu Program > Close
    void WireEcuEvents();
    void BuildPortMenu();
    void PortMenuItemClick(QAction *item);
    // The serial ports present, listed off the UI thread; the port menu is
    // built again from it each time it opens and when a listing finishes.
    PortList *portList = nullptr;
    // Shows in status panel 3 what the link is doing (set-up step, or why
    // the port did not open); refreshed by its own timer.
    void refreshLinkStatus();
    // A calibration under way: where it leaves the ECU (for stderr at close).
    QString CalibrationLeftAt() const;
    ClockTimer *linkStatusTimer = nullptr;
    // The panel right of it (object name "sbNote"): what the last action
    // came to, a map on its way, "Changing over…"; hidden while empty.
    void refreshNotePanel();
    QString notePanelText() const;
    // Panel 1: "Connected to ECU", and "ECU Communication is lost" only
    // once a link has been up on this port; before that what is going on
    // (connecting, no ECU answers, busy, the port did not open); during a
    // playback the recording's name, then its end.
    QString linkPanelText() const;
    // While the port is open and nothing answers, "connecting" turns into
    // "no ECU answers" after this many link ticks without an answer (one a
    // second; the demo ECU is up after three).
    static constexpr int kNoAnswerTicks = 5;
    // The playback's last recorded byte has been delivered.
    bool isPlaybackFinished() const;
    static constexpr int kLinkStatusMs = 200;

    // "COM" followed by a run of digits gives that number; anything else 0.
    static int PortNumberFromText(const QString &text);
    // The settings file used when no path is given.
    static QString DefaultIniPath();
    QString iniPath() const { return m_iniPath; }
    // True once the close sequence has finished (Ecu is gone).
    bool isShutDown() const { return m_closeState == CloseState::Done; }

    // Status bar panels 0..3.
    QString sbPanel(int index) const;
    void setSbPanel(int index, const QString &text);

    // ---- Languages (unit1_language.cpp) ----------------------------------------
    QString LangMsg(int index) const;
    QByteArray LangMsgAnsi(int index) const;
    void ApplyLanguage(const QString &name);
    // Applies an already split table (ApplyLanguage's steps after loading).
    void ApplyLanguageTable(const QStringList &lines);
    bool SelectLanguage(const QString &code);
    // Applies a language by code ("DE") or table name ("Deutsch") for this
    // run only, checking its menu item; the INI file is not written.
    bool ShowLanguage(const QString &codeOrName);
    // Whether ShowLanguage() would take it (checked before anything opens).
    static bool IsKnownLanguage(const QString &codeOrName, QString *name = nullptr);
    int FontCharset() const { return m_fontCharset; }
    // Resource name for a language code; English for any unknown code.
    static QString LanguageNameForCode(const QString &code, bool *known = nullptr);

    // Menu Language > Arabic, Deutsch, English, Farsian, Italiano, Russian,
    // Thai, Turkish: switch the window's language and remember it.
    void Arabic1Click();
    void Deutsch1Click();
    void English1Click();
    void Farsian1Click();
    void Italiano1Click();
    void Russian1Click();
    void Thai1Click();
    void Turkish1Click();

    // ---- Live values and the status page (unit1_live.cpp) -----------------------
    void OnRpm(std::uint32_t r);
    void OnInjectionTime(std::uint32_t t);
    void OnGasPressure(std::uint32_t p);
    void OnLambda(std::uint32_t v);
    void OnTemperature(std::int32_t t);
    void OnChangeOverTempSetting(std::uint32_t s);
    void OnFuelMode(std::uint32_t gas);
    void OnLinkUp();
    void OnLinkLost();
    void asivicExecute();   // F1: ask the ECU to switch petrol/gas
    // F1 asked for gas and the ECU still reports petrol after this long: the
    // status bar says so, and why when the window can see it (reducer too
    // cold, gas pressure too low). Reachable so tests can shorten it.
    ClockTimer *gasWaitTimer() const { return m_gasWait; }
    static constexpr int kGasWaitMs = 5000;
    static QString FormatNumber(double value, int decimals);
    // The strip's petrol and gas rows: the fuel in use shows the ECU's
    // time, the other one "-" with its bar empty (nothing while the
    // calibration owns the two labels).
    void ShowFuelRows();
    // Fades every live read-out, bar, lamp and scope while their values
    // are not live (before the ECU has spoken, and while the link is down).
    void setLiveStale(bool stale);
    bool isLiveStale() const { return m_liveStale; }
    // The widgets setLiveStale fades.
    QList<QWidget *> liveWidgets() const;
    // True once the link has been up: before that no value is the ECU's.
    bool EcuHasSpoken = false;

    // ---- Sensors page (unit1_sensors.cpp) ----------------------------------------
    void TntCheckBox1Click();  // MAP "Pressure Sensor" box toggled
    void TntUpDown1Click();    // "RPM Divider" arrows (1..8)
    void TntCheckBox2Click();  // "RPM Pin" box toggled
    void TrackBar1Change();    // tank "Max" threshold slider moved
    void TrackBar2Change();    // tank "Min" threshold slider moved
    void tpPaint(QPainter &painter); // draws the tank gauge
    void leveltimerTimer(); // blinks the lowest tank lamp while the tank shows empty
    void OnMapSensorSetting(std::uint32_t b);
    void OnRpmPinSetting(std::uint32_t b);
    void OnRpmDividerSetting(std::uint32_t v);
    void OnTankVoltage(std::uint32_t v);
    void OnTankHighSetting(std::uint32_t v);
    void OnTankLowSetting(std::uint32_t v);
    // The tank gauge for tp's width and the image's tank values.
    TankGauge CurrentTankGauge() const;
    // Lamps, blink timer and a repaint of tp after a tank report.
    void UpdateTankLamps();
    // Blink phase of the lowest tank lamp; clear at start.
    bool LevelBlinkPhase = false;
    // Tank thresholds leave no faster than the line carries their frames:
    // a position that arrives while the last frame is still on the wire is
    // held, and the newest held one goes out when the line has room.
    static constexpr int kTankFrameGapMs = 6; // 10 bytes at 19200 baud: 5.2 ms
    ClockTimer *TankSendPacer = nullptr;
    bool TankHighPending = false;
    bool TankLowPending = false;
    // The positions the fitter gave, taken when the bar moved: a report
    // that lands before the line has room must not replace them.
    std::uint32_t TankHighWanted = 0;
    std::uint32_t TankLowWanted = 0;
    void QueueTankSend(bool high);
    void FlushTankSends();

    // ---- Options page (unit1_settings.cpp) ---------------------------------------
    // Gas injector enable box of cylinder 1..8 toggled
    // (TntCheckBox3 is cylinder 1, ... TntCheckBox10 cylinder 8).
    void TntCheckBox3Click();
    void TntCheckBox4Click();
    void TntCheckBox5Click();
    void TntCheckBox6Click();
    void TntCheckBox7Click();
    void TntCheckBox8Click();
    void TntCheckBox9Click();
    void TntCheckBox10Click();
    void TntCheckBox11Click(); // injector protection "PWM" toggled
    void ComboBox1Change();    // "Switching To Gas RPM" chosen
    void CSpinEdit1Change();   // "Switching To Gas Temperature °C" changed
    void TntCheckBox12Click(); // "Fast Changing" (gas to petrol) toggled
    void TntUpDown2Click();    // "Min. Gas Pressure (bar)" arrows
    void OnInjectorEnables(std::uint32_t mask);
    void OnInjectorProtectionSetting(std::uint32_t v);
    void OnSlaveEcuPresence(std::uint32_t b);
    void OnChangeOverRpmSetting(std::uint32_t i);
    void OnFastChangeSetting(std::uint32_t b);
    void OnMinGasPressureSetting(std::uint32_t v);
    // Sends the image's enable mask with cylinder 1..8's bit flipped.
    void ToggleInjectorEnable(int cylinder);

    // ---- Automatic calibration page (unit1_calib.cpp) -----------------------------
    void startbtnClick(); // Calibration: "Start"
    void pausebtnClick(); // Calibration: "Pause" / "Continue"
    void stopbtnClick();  // Calibration: "Stop"
    void Timer1Timer();   // blinks the calibration advice line
    // Base correction slider of the calibration page: moved, grabbed, let go.
    void VrTrackBar13Change();
    void VrTrackBar13MouseDown();
    void VrTrackBar13MouseUp();
    void OnCalibrationProgress(std::uint32_t state, std::uint32_t count, std::uint32_t code);
    // Moves the map at the base-correction limits or gives up (shared with
    // pellamor-cli); made on first use, a child of the window.
    CalibrationListener *calListener();
    // What the pause button shows: the run's pause, or during a map move
    // the pause the fitter asked for after it.
    bool calShownPaused() const;
    // The line under the progress bar: what the run waits for, that it is
    // paused, that it was started cold, or its result.
    enum class CalNote { None, ColdWait, StartedCold, Paused, Result };
    void setCalNote(CalNote note);
    void updateCalNote(); // again, with the temperature now and the window's language
    CalNote calNoteShown() const { return m_calNote; }
    static constexpr int kWarmReducerCenti = 6000; // the run starts at once above 60 deg C

    // ---- Engine map page: editor and base correction (unit1_map.cpp) -------------
    void StepSelectedPoints(bool up);
    void SendMapFromChart();
    void ShowMapFromImage();
    // The map editor's own send: while the link is up the image's map goes
    // out and waits for the ECU to report it back; while it is down the map
    // is kept, marked "not sent", and goes out when the link is back
    // (refused outright before any ECU has answered).
    void SendEditedMap();
    // The ECU reported its map (or the image was announced again).
    void OnCorrectionMapReport();
    // The map the fitter made that has not reached the ECU yet, if any.
    const std::optional<std::array<std::uint8_t, 12>> &mapNotSent() const;
    bool mapAwaitingReport() const;
    // How long a sent map waits for the ECU's report before it goes again
    // (the editor's MapWrite).
    static constexpr int kMapReportWaitMs = MapWrite::kKeptReportMs;
    static constexpr int kMapResends = MapWrite::kKeptResends;
    void yukariExecute();   // F8: raise the selected map points one step
    void asagiExecute();    // F7: lower the selected map points one step
    // Click on the map's cell row; the empty cell at the left is F8 (left
    // button) or F7 (right button).
    void gMouseDown(Qt::MouseButton button, int row, int column);
    void ttTimer();         // 1 s after the last F7/F8: send the map
    void asifirlaExecute(); // "<----->": every point to point 1's value
    void bbChange();        // curve slider right of the map moved: bend points 2..12
    void bbMouseDown();     // curve slider grabbed
    void bbMouseUp();       // curve slider let go: send the map
    void VrSpinner1UpClick();   // curve slider's upper arrow
    void VrSpinner1DownClick(); // curve slider's lower arrow
    // The map chart: a point clicked (starts a drag), mouse pressed, moved
    // (drags the point), released (sends the map), and drawn (engine-speed
    // marker and ball, cell row aligned under the points).
    void chClickSeries(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void chMouseDown(QMouseEvent *event);
    void chMouseMove(QMouseEvent *event);
    void chMouseUp(QMouseEvent *event);
    void chAfterDraw(QPainter &painter);
    // Base correction arrows (calibration and map pages): the left arrow
    // lowers (Up), the right arrow raises (Down).
    void tabanspinUpClick();
    void tabanspinDownClick();
    // Base correction slider of the map page: moved, grabbed, let go.
    void VrTrackBar1Change();
    void VrTrackBar1MouseDown();
    void VrTrackBar1MouseUp();
    void OnBaseCorrectionSetting(std::uint32_t v);
    // Repaints the parts of the chart where the engine-speed marker and
    // ball were and now are; nothing when they stay on the same pixels.
    void MarkEngineSpeed();
    bool PointDragging = false;
    int DraggedPoint = 0;
    int AlignedFirstX = 0;
    int AlignedLastX = 0;
    bool bbHeld = false;            // curve slider is held by the mouse
    // The maps the curve slider made, each with its position. A map shown
    // that is none of them came from elsewhere (a loaded file, the keys, a
    // drag, the calibration): the slider's old shape no longer describes
    // it, so the slider goes back to the middle; a report of one of them
    // puts the slider where it made it.
    struct CurveMap {
        std::array<std::uint8_t, 12> map;
        int position;
    };
    std::vector<CurveMap> bbMaps;
    bool VrTrackBar1Held = false;   // map page's base correction slider is held
    bool VrTrackBar13Held = false;  // calibration page's base correction slider is held

    // ---- Point calibration on the map page (unit1_pointcal.cpp) -------------------
    // "Calibrate point": the selected grid points 2..12, one after another.
    void PointCalStartClick();
    // Stop: ends the run and the queue at once; nothing is sent.
    void PointCalStopClick();
    // Skip: the current point ends as it is (nothing sent), the next begins.
    void PointCalSkipClick();
    // Close: the panel gives its place back to the base correction.
    void PointCalCloseClick();
    void OnPointCalProgress(std::uint32_t state, std::uint32_t count, std::uint32_t code);
    // The live speed against the band of the point under calibration.
    void ShowPointCalSpeed(std::uint32_t rpm);
    // The demo engine's target speed (0: idle); only on the demo ECU.
    void SetDemoEngineSpeed(int rpm);
    // The demo ECU's simulator, or null on any other port.
    EcuSimulator *demoSimulator() const;
    // The run of the selected points, and its engine (one point at a time).
    PointCalibrationRun *pointCalRun();
    PointCalibration *pointCal();
    void applyPointCalTexts();
    void buildPointCalPanel(QBoxLayout *page);

    // ---- Injector test page (unit1_injtest.cpp) ----------------------------------
    // Injector test: the button of cylinder 1..8 switches it petrol/gas.
    void b1Click();
    void b2Click();
    void b3Click();
    void b4Click();
    void b5Click();
    void b6Click();
    void b7Click();
    void b8Click();
    void OnCylinderStatus(std::uint32_t v);
    void OnInjectorTestState(std::uint32_t v);
    void OnCylinderTime2(std::uint32_t v);
    void OnCylinderTime3(std::uint32_t v);
    void OnCylinderTime4(std::uint32_t v);
    void OnCylinderTime5(std::uint32_t v);
    void OnCylinderTime6(std::uint32_t v);
    void OnCylinderTime7(std::uint32_t v);
    void OnCylinderTime8(std::uint32_t v);
    // Sends the injector test of cylinder 1..8 (its mask, 1 while the
    // image has it on petrol, else 0).
    void SwitchInjectorTest(int cylinder);
    // Row 2..8's time label and bar.
    void ShowCylinderTime(int cylinder, std::uint32_t v);
    // Row 1's, with the text and position of the live injection time.
    void ShowCylinderOneTime(const QString &text, int position);
    // Rows 5..8 (the slave ECU's) shown and usable only while it is there.
    void ShowSlaveTestRows(bool present);
    // Under the rows: why the cylinders set to gas inject none (the car on
    // petrol, the reducer below the change-over temperature); hidden when
    // every cylinder set to gas is on gas.
    void updateInjectorTestNote();

    // ---- Graph page (unit1_graph.cpp) --------------------------------------------
    void regpresaNeedData(int &value); // next sample of the gas pressure scope
    void VrScope1NeedData(int &value); // next sample of the lambda scope
    void injScopeNeedData(int channel, int &value);
    // The scopes' value scales and time axes, in the user's number format.
    void setUpScopeAxes();
    void VrSpinner3UpClick();   // minimum gas pressure up 2 counts
    void VrSpinner3DownClick(); // minimum gas pressure down 2 counts

    // ---- Settings files and transfer (unit1_file.cpp) ------------------------------
    void adosyayayazExecute();  // "Save to File": the ECU's settings into a *.ECU file
    void adosyadanokuExecute(); // "Load from File": a *.ECU file into the ECU
    // The same with the file given instead of chosen in the dialog.
    void LoadSettingsFile(const QString &path);
    void aecuyekaydetExecute(); // F5 "Save to ECU": the ECU stores its settings
    void aecudenokuExecute();   // "Load from ECU": the ECU recalls its stored settings
    // The open and save dialogs, made on first use with their settings.
    QFileDialog *od(); // open dialog of "Load from File"
    QFileDialog *sd(); // save dialog of "Save to File"
    // Where both file dialogs open first: the user's Documents folder.
    static QString documentsFolder();
    // Ctrl+Z: the map of the last backup this window took before a map
    // change goes back to the ECU (through the map's own send and check).
    void UndoMapChange();
    // What the last action came to, in the status bar for a while (Save to
    // File, F5, an upload, Stop Rec., Load from ECU, Ctrl+Z).
    // `id` is one of ExtraTexts; `arg` fills its %1 (a path, a time).
    void showActionNote(const char *id, const QString &arg = QString());
    QString actionNote() const;
    static constexpr int kActionNoteMs = 15000;
    // What the window and pellamor-cli both do around the link (the settings
    // reported since link-up, backups, the store's wait, the release); made
    // and let go with Ecu.
    std::unique_ptr<EcuSession> Session;
    // After a settings set was loaded (or not) with the events off: the
    // handlers back on Ecu, and every control shows what the ECU now holds.
    void ShowEcuAfterLoad();
    // The message dialog, alive as long as the window.
    Tmsgdlg *msgdlg = nullptr;

    // ---- Settings history and backups (unit1_history.cpp) --------------------------
    // Made on first use, a child of the window.
    BackupHistory *history();
    // Backs up what the ECU holds now (only while the link is up).
    void BackupEcu(BackupHistory::Action action);
    // The same, written before it returns, for an action that cannot wait
    // for an answer; false (shown on the status bar) when it could not be
    // written. True without a link: there is nothing to keep.
    bool BackupEcuNow(BackupHistory::Action action);
    // Whether the image holds settings the ECU reported: false from link-up
    // until the first settings report after it. Without a link the image
    // keeps what it last held (the start values when no ECU ever answered).
    bool EcuSettingsKnown() const;
    // From OnLinkUp: one backup after the first settings report.
    void ArmLinkUpBackup();
    void Gecmis1Click(); // menu Program > "Settings history…"
    // Loading a settings set (unit1_file.cpp):
    // What an upload of `settings` would change, with Upload / Cancel;
    // true when the fitter chose Upload.
    bool ConfirmUpload(const EcuSettings &settings, const QString &fileName);
    // The upload dialog, with the backup just before the first command;
    // when that backup cannot be written the fitter is asked first.
    void RunUpload(const EcuSettings &settings);
    // "Upload without a backup?" over `parent`, naming `why`; Cancel is
    // the default. True when the fitter chose to go on.
    bool AskUploadWithoutBackup(const QString &why, QWidget *parent);
    // The same question before another action: `question` (with %1 for
    // `why`) and `goOnText` name the action; object names for tests.
    bool AskWithoutBackup(const QString &why, const QString &question, const QString &goOnText,
                          const QString &goOnName, const QString &stopName, QWidget *parent);
    // The map reset itself, once its backup is on disk (or waived).
    void ResetMapNow();
    // One of our own texts (ExtraTexts) in the current language.
    QString ExtraText(const char *id) const;

    // ---- Recorded drives (unit1_drive.cpp) -----------------------------------------
    // Menu Program > "Open recording…": the drive viewer, a window of its
    // own beside this one (a second click brings it to the front).
    void DriveViewer1Click();
    DriveViewerDialog *driveViewer() const;
    void applyDriveCaptions();
    // Engine map page, "Map from drives…": the map adaptation, a dialog of
    // its own (non-modal: live mode needs the link running behind it).
    void buildMapAdaptRow(QBoxLayout *page);
    void adaptBtnClick();
    // Apply of the adaptation: backup, the map sent once, its report checked.
    void ApplyAdaptedMap(const std::array<std::uint8_t, 12> &map, std::function<void(bool, const QString &)> told);
    MapAdaptationDialog *mapAdaptation() const;
    // The window closes: the viewer and the adaptation go with it, a map
    // write still waiting for its report is dropped.
    void closeDriveWindows();
    ClockTimer *LinkUpBackupPoll = nullptr;
    QPointer<DriveViewerDialog> m_driveViewer;
    QPointer<MapAdaptationDialog> m_mapAdaptation;
    QPointer<MapWrite> m_mapWrite;

    // ---- Controls ------------------------------------------------------------------
    // Form names; each comment says what the control is on screen (English
    // captions). One section for the window's frame, the strip, then one
    // per page in the pages' order, each naming the file that builds and
    // wires it; then the actions, the menu and the timers.

    // Window frame (unit1_layout.cpp)
    PageControl *tab1 = nullptr;     // the seven pages with their tabs
    QFrame *TntPanel1 = nullptr;     // instrument strip under the pages, always visible
    QStatusBar *sb = nullptr;        // status bar: port, link state, ECU version, set-up step
    QMenuBar *TntMainMenu1 = nullptr; // the main menu
    // Under the pages while a recording plays (unit1_playback.cpp): play/
    // pause, the position in recorded time, the speed. Paused, the link's
    // clock stands too, so the recorded ECU is not taken for lost.
    QFrame *playbackBar = nullptr;
    QToolButton *playbackPlay = nullptr;  // play / pause
    QSlider *playbackPosition = nullptr;  // recorded time, ms
    QLabel *playbackTime = nullptr;       // "1:23 / 10:05"
    QComboBox *playbackSpeed = nullptr;   // x1, x2, x5, x10

    // Instrument strip (built in unit1_layout.cpp, filled by unit1_live.cpp)
    QPushButton *TntButton1 = nullptr; // big "F1 Petrol" / "F1 Gas" button
    Panel *lambda = nullptr;           // lambda lamp: "Rich" (red) / "Poor" (lime)
    QLabel *TntLabel1 = nullptr;  // caption "Petrol"
    QLabel *TntLabel2 = nullptr;  // petrol injection time (ms)
    QLabel *TntLabel3 = nullptr;  // caption "Gas"
    QLabel *TntLabel4 = nullptr;  // gas injection time
    QLabel *TntLabel5 = nullptr;  // caption "Pressure"
    QLabel *TntLabel6 = nullptr;  // gas pressure, "0,00 bar"
    QLabel *TntLabel7 = nullptr;  // caption "RPM"
    QLabel *TntLabel8 = nullptr;  // engine speed
    QLabel *TntLabel10 = nullptr; // caption "Temp."
    QLabel *TntLabel11 = nullptr; // reducer temperature, "0 °C"
    GradientBar *VrProgressBar1 = nullptr; // petrol injection time bar, 0..20 ms
    GradientBar *VrProgressBar2 = nullptr; // gas injection time bar, 0..20 ms
    LevelBar *VrLevelBar1 = nullptr; // engine speed bar, 0..8000 rpm
    LevelBar *VrLevelBar2 = nullptr; // temperature bar; lime above the change-over temperature
    LevelBar *VrLevelBar3 = nullptr; // gas pressure bar; lime above the minimum pressure

    // Page 1, "Status" (unit1_live.cpp)
    QWidget *TntTabSheet1 = nullptr; // page "Status"
    QGroupBox *TntGroupBox13 = nullptr; // frame "RPM"
    QGroupBox *TntGroupBox14 = nullptr; // frame "Injection"
    QGroupBox *TntGroupBox15 = nullptr; // frame "Temp."
    QGroupBox *TntGroupBox16 = nullptr; // frame "Pressure"
    // Large yellow read-outs; font colour via ReadoutLabel::setFontColor.
    ReadoutLabel *TntLabel18 = nullptr; // engine speed
    ReadoutLabel *TntLabel17 = nullptr; // injection time; lime on gas, red on petrol
    ReadoutLabel *TntLabel19 = nullptr; // reducer temperature
    ReadoutLabel *TntLabel20 = nullptr; // gas pressure

    // Page 2, "Sensors" (unit1_sensors.cpp)
    QWidget *tabsensors = nullptr;      // page "Sensors"
    QGroupBox *TntGroupBox1 = nullptr;  // frame "Map" (the MAP sensor)
    QGroupBox *TntGroupBox2 = nullptr;  // frame "RPM" (engine-speed input)
    QGroupBox *TntGroupBox3 = nullptr;  // frame "Tank Sensor"
    QCheckBox *TntCheckBox1 = nullptr;  // "Pressure Sensor": MAP sensor fitted
    QCheckBox *TntCheckBox2 = nullptr;  // "RPM Pin": which engine-speed input
    UpDown *TntUpDown1 = nullptr;       // arrows of the rpm divider, 1..8
    QLabel *TntLabel9 = nullptr;        // "RPM Divider   N"
    QSlider *TrackBar1 = nullptr;       // tank "Max" threshold slider
    QSlider *TrackBar2 = nullptr;       // tank "Min" threshold slider
    QLabel *TntLabel12 = nullptr;       // caption "Max"
    QLabel *TntLabel13 = nullptr;       // caption "Min"
    QLabel *TntLabel14 = nullptr;       // tank sensor voltage now
    QLabel *TntLabel15 = nullptr;       // "Max" threshold voltage
    QLabel *TntLabel16 = nullptr;       // "Min" threshold voltage
    Panel *p = nullptr;                 // sunken frame around the tank gauge
    PaintBox *tp = nullptr;             // tank gauge: voltage and both thresholds
    Panel *Panel5 = nullptr;            // blue frame of the four tank lamps
    // Tank level lamps, lowest (led1, blinks when the tank shows empty) to highest.
    Panel *led1 = nullptr, *led2 = nullptr, *led3 = nullptr, *led4 = nullptr;

    // Page 3, "Options" (unit1_settings.cpp)
    QWidget *tabsecenekler = nullptr;   // page "Options"
    QGroupBox *TntGroupBox4 = nullptr;  // frame "Cylinder X Gas Injector" (injector enables)
    QGroupBox *TntGroupBox5 = nullptr;  // frame "Master Ecu": cylinders 1..4
    QGroupBox *TntGroupBox6 = nullptr;  // frame "Slave Ecu": cylinders 5..8
    QGroupBox *TntGroupBox7 = nullptr;  // frame "Injector Protection"
    QGroupBox *TntGroupBox8 = nullptr;  // frame "Gas -> Petrol" (change-over)
    // Gas injector enable boxes "1".."8": TntCheckBox3 is cylinder 1, ...
    // TntCheckBox10 cylinder 8.
    QCheckBox *TntCheckBox3 = nullptr, *TntCheckBox4 = nullptr, *TntCheckBox5 = nullptr,
              *TntCheckBox6 = nullptr, *TntCheckBox7 = nullptr, *TntCheckBox8 = nullptr,
              *TntCheckBox9 = nullptr, *TntCheckBox10 = nullptr;
    QCheckBox *TntCheckBox11 = nullptr; // "PWM": injector protection on
    QCheckBox *TntCheckBox12 = nullptr; // "Fast Changing": fast change back to petrol
    QComboBox *ComboBox1 = nullptr;     // change-over engine speed, 500..3000 rpm
    QLabel *Label38 = nullptr;          // caption "Switching To Gas RPM"
    QLabel *Label39 = nullptr;          // caption "Switching To Gas Temperature °C"
    QLabel *Label41 = nullptr;          // caption "Min. Gas Pressure (bar)"
    QSpinBox *CSpinEdit1 = nullptr;     // change-over temperature, 0..100 °C
    UpDown *TntUpDown2 = nullptr;       // arrows of the minimum gas pressure
    QLineEdit *TntEdit1 = nullptr;      // minimum gas pressure in bar (read only)

    // Page 4, "Calibration" (unit1_calib.cpp)
    QWidget *tabcalib = nullptr;        // page "Calibration"
    QGroupBox *GroupBox3 = nullptr;     // frame "Automatic Calibration"
    QGroupBox *GroupBox2 = nullptr;     // frame "Base Correction Value"
    QPushButton *startbtn = nullptr;    // "Start"
    QPushButton *pausebtn = nullptr;    // "Pause" / "Continue"
    QPushButton *stopbtn = nullptr;     // "Stop"
    QLabel *Label44 = nullptr;          // blinking advice line ("Keep Engine on Idle"...)
    QLabel *calNote = nullptr;          // under the bar: paused, waiting for the reducer, the result
    GradientBar *calp = nullptr;        // run's progress: petrol half, then gas half
    QLabel *Label45 = nullptr;          // base correction in ms
    Slider *VrTrackBar13 = nullptr;     // base correction slider, 0..127
    ArrowSpinner *tabanspin = nullptr;  // base correction arrows (left lowers, right raises)

    // Page 5, "Engine Map" (unit1_map.cpp)
    QWidget *tabharita = nullptr;       // page "Engine Map"
    QGroupBox *TntGroupBox17 = nullptr; // frame "Base Correction Value"
    QGroupBox *GroupBox1 = nullptr;     // frame "Engine Map"
    QLabel *TntLabel21 = nullptr;       // base correction in ms
    Slider *VrTrackBar1 = nullptr;      // base correction slider, 0..127
    ArrowSpinner *VrSpinner2 = nullptr; // base correction arrows (left lowers, right raises)
    QFrame *Panel6 = nullptr;           // holds the chart and the cell row
    QFrame *Panel7 = nullptr;           // column right of the chart: curve slider, buttons
    MapChart *ch = nullptr;             // the twelve-point correction map chart
    QTableWidget *g = nullptr;          // row of cells under the chart, one step count per point
    ArrowSpinner *VrSpinner1 = nullptr; // the curve slider's arrows
    Slider *bb = nullptr;               // curve slider: bends points 2..12, -70..70
    QPushButton *BitBtn1 = nullptr;     // "F8 Inc."
    QPushButton *BitBtn2 = nullptr;     // "F7 Dec."
    QPushButton *Button16 = nullptr;    // "<----->": flatten the map to point 1
    QPushButton *adaptBtn = nullptr;    // "Map from drives…" at the base correction's row (unit1_drive.cpp)
    // Point calibration panel (unit1_pointcal.cpp): it takes the base
    // correction's place while it is open; the chart and the grid stay
    // where they are.
    QStackedWidget *PointCalStack = nullptr;
    QGroupBox *PointCalBox = nullptr;
    QPushButton *pointCalBtn = nullptr, *pointCalStopBtn = nullptr;
    QPushButton *pointCalSkipBtn = nullptr, *pointCalCloseBtn = nullptr;
    QLabel *pointCalTarget = nullptr, *pointCalRpm = nullptr, *pointCalInfo = nullptr;
    QLabel *pointCalCount = nullptr; // "Point 1 of 3 · 0:12"
    GradientBar *pointCalBar = nullptr;
    QLabel *demoSpeedLabel = nullptr;   // the demo engine's speed, only on the demo ECU
    QComboBox *demoSpeed = nullptr;

    // Page 6, "Injector Test" (unit1_injtest.cpp): rows for cylinders 1..8
    QWidget *tabtest = nullptr;         // page "Injector Test"
    QGroupBox *TntGroupBox9 = nullptr;  // frame "Injector Test"
    // bN: the button of cylinder N, "Petrol" / "Gas".
    QPushButton *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *b4 = nullptr,
                *b5 = nullptr, *b6 = nullptr, *b7 = nullptr, *b8 = nullptr;
    // cN: cylinder N's lamp, lit while it injects gas; red while tested on petrol.
    StatusLight *c1 = nullptr, *c2 = nullptr, *c3 = nullptr, *c4 = nullptr,
                *c5 = nullptr, *c6 = nullptr, *c7 = nullptr, *c8 = nullptr;
    // bNd: cylinder N's injection time, "0,0 mS".
    QLabel *b1d = nullptr, *b2d = nullptr, *b3d = nullptr, *b4d = nullptr,
           *b5d = nullptr, *b6d = nullptr, *b7d = nullptr, *b8d = nullptr;
    // bNa: cylinder N's injection time bar, 0..20 ms.
    GradientBar *b1a = nullptr, *b2a = nullptr, *b3a = nullptr, *b4a = nullptr,
                *b5a = nullptr, *b6a = nullptr, *b7a = nullptr, *b8a = nullptr;
    // Under the rows: why the cylinders set to gas inject none.
    QLabel *testNote = nullptr;
    // Coloured cylinder-number tags "1".."8", in this order of cylinders:
    // TntPanel4, 11, 5, 6 for 1..4, TntPanel7, 10, 8, 9 for 5..8.
    Panel *TntPanel4 = nullptr, *TntPanel11 = nullptr, *TntPanel5 = nullptr, *TntPanel6 = nullptr,
          *TntPanel7 = nullptr, *TntPanel10 = nullptr, *TntPanel8 = nullptr, *TntPanel9 = nullptr;
    // The same controls by cylinder number 1..8, for loops.
    QPushButton *testButton(int cylinder) const;
    StatusLight *testLight(int cylinder) const;
    QLabel *testTimeLabel(int cylinder) const;
    GradientBar *testTimeBar(int cylinder) const;

    // Page 7, "Graphic" (unit1_graph.cpp)
    QWidget *tabgfx = nullptr;          // page "Graphic"
    QGroupBox *TntGroupBox10 = nullptr; // frame "Reducer Pressure"
    QGroupBox *TntGroupBox11 = nullptr; // frame "Lambda"
    Scope *regpresa = nullptr;          // scrolling gas pressure scope
    Scope *VrScope1 = nullptr;          // scrolling lambda scope
    Panel *TntPanel2 = nullptr;         // beside the pressure scope: value, minimum, arrows
    Panel *TntPanel3 = nullptr;         // beside the lambda scope: value
    QLabel *TntLabel23 = nullptr;       // gas pressure, "0.00 bar"
    QLabel *TntLabel22 = nullptr;       // lambda voltage, "0.00 V"
    LedLabel *presssetpointd = nullptr; // minimum gas pressure, lime on black
    ArrowSpinner *VrSpinner3 = nullptr; // minimum gas pressure arrows, 2 counts a step
    // Third scope: cylinder 1's injection time, a petrol and a gas trace
    // (each drawn while the engine runs on its fuel), with the values beside.
    QGroupBox *injGroup = nullptr;
    Scope *injScope = nullptr;
    Panel *injPanel = nullptr;
    QLabel *injPetrol = nullptr, *injGas = nullptr;
    // Under the scopes (unit1_record.cpp): "Stop" / "Continue" freezes
    // them, "Clear", "Record" / "Stop Rec.", "…" the recordings' folder,
    // and the recording's name, time and size in red.
    QPushButton *gfxFreeze = nullptr, *gfxClear = nullptr, *gfxRecord = nullptr, *gfxFolder = nullptr;
    QLabel *recIndicator = nullptr;

    // Actions (unit1_layout.cpp; each drives its menu item and button)
    QAction *asivic = nullptr;       // F1: switch petrol/gas
    QAction *adosyayayaz = nullptr;  // "Save to File"
    QAction *adosyadanoku = nullptr; // "Load from File"
    QAction *aecuyekaydet = nullptr; // F5 "Save to ECU" (the ECU stores its settings)
    QAction *aecudenoku = nullptr;   // "Load from ECU" (the ECU recalls them)
    QAction *yukari = nullptr;       // F8: raise the selected map points
    QAction *asagi = nullptr;        // F7: lower the selected map points
    QAction *asifirla = nullptr;     // "<----->": flatten the map
    QAction *aundo = nullptr;        // Ctrl+Z: the map back to the last backup before a map change
    QAction *apointcal = nullptr;    // F6: "Calibrate point"
    QAction *apointcalstop = nullptr; // Escape: the point calibration's Stop, then Close
    QAction *amenukey = nullptr;     // F10: opens the first menu

    // Main menu (unit1_layout.cpp)
    QMenu *N11 = nullptr; // menu "Program"
    // Its items: N21 "Save to File", N31 "Load from File", separator N1,
    // Ecuyekaydet1 "Save to ECU", Ecudenykle1 "Load from ECU", Gecmis1
    // "Settings history…", DriveViewer1 "Open recording…", separator N2,
    // Programdank1 "Close".
    QAction *N21 = nullptr, *N31 = nullptr, *N1 = nullptr, *Ecuyekaydet1 = nullptr,
            *Ecudenykle1 = nullptr, *N2 = nullptr, *Programdank1 = nullptr;
    QAction *Gecmis1 = nullptr;      // "Settings history…"
    QAction *DriveViewer1 = nullptr; // "Open recording…"
    QMenu *Dil1 = nullptr; // menu "Language"
    QActionGroup *languageGroup = nullptr;
    // Language menu items, each in its own language.
    QAction *Arabic1 = nullptr, *Deutsch1 = nullptr, *English1 = nullptr, *Farsian1 = nullptr,
            *Italiano1 = nullptr, *Russian1 = nullptr, *Thai1 = nullptr, *Turkish1 = nullptr;
    QMenu *comport = nullptr; // menu "ECU Communication Port"
    QActionGroup *portGroup = nullptr;
    QAction *Benzin1 = nullptr; // menu bar item "Petrol" / "Gas" (F1)
    QAction *playbackItem = nullptr; // "Play back a recording…", last item of the port menu

    // Timers (unit1_layout.cpp; all disabled until a handler enables them)
    ClockTimer *leveltimer = nullptr; // 300 ms: blinks the lowest tank lamp
    ClockTimer *Timer1 = nullptr;     // 500 ms: blinks the calibration advice line
    ClockTimer *tt = nullptr;         // 1 s after the last F7/F8: sends the map

    // ---- Recording and playback (unit1_record.cpp) ---------------------------
    // Graph page: freeze/resume and clear the scopes, start/stop a recording.
    void gfxFreezeClick();
    void gfxClearClick();
    void gfxRecordClick();
    bool StartRecording(const QString &baseName);
    void StopRecording();
    bool isRecording() const;
    Recorder *recorder() const { return m_recorder.get(); }
    QString recordFolder() const { return m_recordFolder; }
    void setRecordFolder(const QString &folder);
    // Plays a wire log through the window as if the ECU were there. The
    // file is read and checked on a worker thread; playback begins when it
    // is, or a message says why not. False when no read could start (one
    // is under way, the window is closing).
    bool PlayBack(const QString &wireLogPath);
    bool isPlayback() const { return m_playbackActive; }
    bool isPlaybackLoading() const { return m_playbackReader != nullptr; }
    // A recording's .csv chosen to play: the .wirelog beside it; any other
    // choice as it is.
    static QString WireLogBeside(const QString &chosen);

    // ---- Playback transport (unit1_playback.cpp) ---------------------------------
    static constexpr int kPlaybackSpeeds[] = {1, 2, 5, 10};
    void playbackPlayClick();
    void playbackSeek(qint64 recordedMs);
    void playbackSetSpeed(int factor);
    bool isPlaybackPaused() const;
    qint64 playbackPositionMs() const;

    // ---- Keyboard (unit1_keys.cpp) --------------------------------------------
    // Access keys on every menu and item, F10 and a tap of Alt for the menu
    // bar, the focus frame, and the focus taken when the window first shows.
    void buildKeyboard();
    FocusRing *focusRing = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class CloseState { Running, Closing, Done };

    // The window's frame, menu, actions, strip and timers (unit1_layout.cpp);
    // each page's builder and wiring are in that page's file.
    void buildWindow();
    void buildMenu();
    void buildActions();
    void buildStrip();
    void buildStatusPage();
    void buildSensorsPage();
    void buildOptionsPage();
    void buildCalibrationPage();
    void buildMapPage();
    void setUpMapChart(); // the chart's points, once the window is built
    void buildTestPage();
    void buildGraphPage();
    void buildTimers();
    void connectControls();
    void connectSensorsPage();
    void connectOptionsPage();
    void connectCalibrationPage();
    void connectMapPage();
    void connectTestPage();
    void connectGraphPage();

    // Port selection shared by start-up, the port menu and the chooser.
    void SelectPort(const QString &name);
    bool OpenEcuPort();
    bool portChosen() const;
    bool isDeviceName(const QString &name) const;
    QString portDisplayText() const;
    QString portSettingText() const;
    QStringList presentPorts() const;
    QString choosePort();
    // Why the port chooser asks: the port given was not found, or none was.
    QString portChoiceReason() const;
    QString m_unusablePort; // the port name given that is no device here
    void updatePortMenuChecks();
    std::unique_ptr<BytePort> makeDevicePort() const;

    void openIni();
    void closeIni();
    QString readIniString(const QString &key, const QString &fallback) const;
    // False (and a note in the status bar) when the file could not be written.
    bool writeIniString(const QString &key, const QString &value);

    void applyFonts();
    QAction *languageItemForCode(const QString &code) const;
    void finishClose(int waitedMs = 0);

    CalibrationListener *m_calListener = nullptr;
    CalNote m_calNote = CalNote::None;
    std::uint32_t m_calStartBase = 0;  // base correction when the run started
    std::int32_t m_calColdStart = 0;   // reducer temperature when Continue started it cold
    std::unique_ptr<PointCalibrationRun> m_pointRun;
    void endPointCal();
    void showPointCalTarget();
    void showPointCalCount(qint64 elapsedMs);
    void showPointCalSummary(QString last); // a copy: it may be m_pointCalDone
    void openPointCalPanel(bool open);
    // "Point K: Calibration Completed" of the point before, shown above the
    // current line until the next point begins sampling.
    QString m_pointCalDone;
    void setPointCalLine(const QString &line);
    BackupHistory *m_history = nullptr;

    // Where chAfterDraw last drew the engine-speed marker and ball.
    QRect m_markerRect;
    QRect m_ballRect;
    QRect markerRectFor(std::uint32_t rpm) const;
    QRect ballRectFor(std::uint32_t rpm) const;

    QFileDialog *m_od = nullptr;
    QFileDialog *m_sd = nullptr;
    Options m_options;
    Clock *m_clock;
    QString m_iniPath;
    // Why the settings file could not be written / what the fitter must do
    // to be allowed to open the port; shown with the link status.
    QString m_iniNote;
    QString m_backupNote; // the last backup failed: the safety net is off
    int m_backupsDatedLater = 0;           // backups dated later than the last one written
    const char *m_actionNoteId = nullptr;  // see showActionNote()
    QString m_actionNoteArg;
    ClockTimer *m_actionNoteTimer = nullptr;
    // The map editor's delivery (unit1_map.cpp).
    const char *m_mapNoteId = nullptr; // ExtraTexts id, or none
    // Sends each edit, waits for its report, keeps it while the link is down.
    MapWrite *m_editWrite = nullptr;
    MapWrite &editWrite();
    void mapDelivery(MapWrite::Delivery state);
    void setMapNote(const char *id);
    void MapLinkUp();
    void MapLinkLost();
    bool mapMovedElsewhere() const;
    // Paths of the backups this window took before map changes, oldest
    // first: what Ctrl+Z goes back to.
    QStringList m_mapUndo;
    void rememberForUndo(const QString &path);
    void noteBackupsDatedLater(int count);
    bool m_closeAsked = false; // the fitter closes (menu Close): a recording asks first
    ClockTimer *m_gasWait = nullptr; // see gasWaitTimer()
    bool m_gasRefused = false;   // the ECU stayed on petrol after F1
    QString gasRefusedText() const;
    void gasWaitExpired();
    QString m_portHint;
    void showPortHint(const QString &hint);
    void setUpPortList();
    bool m_demoActive = false;
    // The port was switched while the old link was up: until the new port's
    // link comes up (or the old one runs out) nothing is live.
    bool m_linkFromOldPort = false;
    bool m_uploading = false; // the upload dialog is open
    TForm7 *m_upload = nullptr; // that dialog, while it is open (closing stops it first)
    // A link has been up since this port was chosen: from then on a silent
    // ECU is a lost link, before it one that has not answered yet.
    bool m_linkWasUp = false;
    int m_silentTicks = 0; // link ticks in a row without an answer
    bool m_liveStale = false;
    // Recording and playback (unit1_record.cpp).
    void buildRecordControls(QBoxLayout *page);
    void applyRecordCaptions();
    void addPlaybackMenuItem();
    void updateRecordIndicator();
    QString recordingFailedText(const QString &reason) const;
    std::unique_ptr<Recorder> m_recorder;
    ClockTimer *m_recordUiTimer = nullptr;
    QString m_recordFolder;
    bool m_scopesFrozen = false;
    bool m_playbackActive = false;
    QString m_playbackPath;
    QThread *m_playbackReader = nullptr; // reading a wire log for PlayBack
    int m_portChoices = 0;               // a choice made while it read wins
    void waitForPlaybackReader();
    QWidget *buildPlaybackBar();
    void applyPlaybackTexts();
    void updatePlaybackBar();
    void playbackStarted();
    void playbackEnded();
    WireLogPlayer *player() const;
    ClockTimer *m_playbackUiTimer = nullptr;
    bool m_playbackPaused = false;
    int m_fontCharset = 1;
    CloseState m_closeState = CloseState::Running;
    bool m_inCloseEvent = false;
};
