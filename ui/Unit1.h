#pragma once

// TForm1: the program's one main window. Seven pages of read-outs and
// settings, the always-visible instrument strip, the status bar, the menu,
// the actions and the link to the ECU (`Ecu`).
//
// Handlers are grouped by concern in separate files:
//   Unit1.cpp           construction glue, close sequence, small helpers
//   unit1_layout.cpp    building the pages, the strip, menu, actions, timers
//   unit1_startup.cpp   start-up, port selection, port menu, INI file
//   unit1_language.cpp  language tables and captions
//   unit1_live.cpp      live read-outs, F1 fuel switch, scopes
//   unit1_settings.cpp  sensor and option settings
//   unit1_map.cpp       engine map editor and base correction
//   unit1_injtest.cpp   injector test page
//   unit1_calib.cpp     automatic calibration page
//   unit1_file.cpp      settings files and transfer to/from the ECU

#include "ecu/backuphistory.h"
#include "ecu/settingsrecord.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class BytePort;
class CalibrationListener;
class Tecu;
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
class QTimer;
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
    };

    explicit TForm1(QWidget *parent = nullptr);
    explicit TForm1(const Options &options, QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- Program settings, start-up and shutdown ---------------------------
    std::unique_ptr<Tecu> Ecu;
    std::unique_ptr<QSettings> SettingsIni; // open only while settings are read or written
    QStringList LangTable;

    static constexpr const char *kCaption = "Pellamor ECU SETUP 1.09 ";
    static constexpr int kReleaseGapMs = 100;
    static constexpr const char *kDemoPortName = "DEMO";

    void FormCreate();
    void FormClose();
    void Programdank1Click();
    void WireEcuEvents();
    void BuildPortMenu();
    void PortMenuItemClick(QAction *item);
    // The serial ports present, listed off the UI thread; the port menu is
    // built again from it each time it opens and when a listing finishes.
    PortList *portList = nullptr;
    // Shows in status panel 3 what the link is doing (set-up step, or why
    // the port did not open); refreshed by its own timer.
    void refreshLinkStatus();
    QTimer *linkStatusTimer = nullptr;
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

    // ---- Languages -----------------------------------------------------------
    QString LangMsg(int index) const;
    QByteArray LangMsgAnsi(int index) const;
    void ApplyLanguage(const QString &name);
    // Applies an already split table (ApplyLanguage's steps after loading).
    void ApplyLanguageTable(const QStringList &lines);
    bool SelectLanguage(const QString &code);
    // Applies a language by code ("DE") or table name ("Deutsch") for this
    // run only, checking its menu item; the INI file is not written.
    bool ShowLanguage(const QString &codeOrName);
    int FontCharset() const { return m_fontCharset; }
    // Resource name for a language code; English for any unknown code.
    static QString LanguageNameForCode(const QString &code, bool *known = nullptr);

    void Arabic1Click();
    void Deutsch1Click();
    void English1Click();
    void Farsian1Click();
    void Italiano1Click();
    void Russian1Click();
    void Thai1Click();
    void Turkish1Click();

    // ---- Live status (unit1_live.cpp) -----------------------------------------
    void OnRpm(std::uint32_t r);
    void OnInjectionTime(std::uint32_t t);
    void OnGasPressure(std::uint32_t p);
    void OnLambda(std::uint32_t v);
    void OnTemperature(std::int32_t t);
    void OnChangeOverTempSetting(std::uint32_t s);
    void OnFuelMode(std::uint32_t gas);
    void OnLinkUp();
    void OnLinkLost();
    void asivicExecute();
    void leveltimerTimer();
    void regpresaNeedData(int &value);
    void VrScope1NeedData(int &value);
    static QString FormatNumber(double value, int decimals);
    // Fades every live read-out, bar, lamp and scope while their values
    // are not live (before the ECU has spoken, and while the link is down).
    void setLiveStale(bool stale);
    bool isLiveStale() const { return m_liveStale; }
    // The widgets setLiveStale fades.
    QList<QWidget *> liveWidgets() const;
    // True once the link has been up: before that no value is the ECU's.
    bool EcuHasSpoken = false;
    // Blink phase of the lowest tank lamp; clear at start.
    bool LevelBlinkPhase = false;

    // ---- Sensor and option settings (unit1_settings.cpp) ------------------------
    void TntCheckBox1Click();
    void TntUpDown1Click();
    void TntCheckBox2Click();
    void TrackBar1Change();
    void TrackBar2Change();
    void TntCheckBox3Click();
    void TntCheckBox4Click();
    void TntCheckBox5Click();
    void TntCheckBox6Click();
    void TntCheckBox7Click();
    void TntCheckBox8Click();
    void TntCheckBox9Click();
    void TntCheckBox10Click();
    void TntCheckBox11Click();
    void ComboBox1Change();
    void CSpinEdit1Change();
    void TntCheckBox12Click();
    void TntUpDown2Click();
    void VrSpinner3UpClick();
    void VrSpinner3DownClick();
    void tpPaint(QPainter &painter);
    void OnMapSensorSetting(std::uint32_t b);
    void OnRpmPinSetting(std::uint32_t b);
    void OnRpmDividerSetting(std::uint32_t v);
    void OnTankVoltage(std::uint32_t v);
    void OnTankHighSetting(std::uint32_t v);
    void OnTankLowSetting(std::uint32_t v);
    void OnInjectorEnables(std::uint32_t mask);
    void OnInjectorProtectionSetting(std::uint32_t v);
    void OnSlaveEcuPresence(std::uint32_t b);
    void OnChangeOverRpmSetting(std::uint32_t i);
    void OnFastChangeSetting(std::uint32_t b);
    void OnMinGasPressureSetting(std::uint32_t v);
    // Sends the image's enable mask with cylinder 1..8's bit flipped.
    void ToggleInjectorEnable(int cylinder);
    // The tank gauge for tp's width and the image's tank values.
    TankGauge CurrentTankGauge() const;
    // Lamps, blink timer and a repaint of tp after a tank report.
    void UpdateTankLamps();
    // Tank thresholds leave no faster than the line carries their frames:
    // a position that arrives while the last frame is still on the wire is
    // held, and the newest held one goes out when the line has room.
    static constexpr int kTankFrameGapMs = 6; // 10 bytes at 19200 baud: 5.2 ms
    QTimer *TankSendPacer = nullptr;
    bool TankHighPending = false;
    bool TankLowPending = false;
    void QueueTankSend(bool high);
    void FlushTankSends();

    // ---- Engine map editor and base correction (unit1_map.cpp) ------------------
    void StepSelectedPoints(bool up);
    void SendMapFromChart();
    void ShowMapFromImage();
    void yukariExecute();
    void asagiExecute();
    void gMouseDown(Qt::MouseButton button, int row, int column);
    void ttTimer();
    void asifirlaExecute();
    void bbChange();
    void bbMouseDown();
    void bbMouseUp();
    void VrSpinner1UpClick();
    void VrSpinner1DownClick();
    void chClickSeries(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void chMouseDown(QMouseEvent *event);
    void chMouseMove(QMouseEvent *event);
    void chMouseUp(QMouseEvent *event);
    void chAfterDraw(QPainter &painter);
    void tabanspinUpClick();
    void tabanspinDownClick();
    void VrTrackBar1Change();
    void VrTrackBar1MouseDown();
    void VrTrackBar1MouseUp();
    void VrTrackBar13Change();
    void VrTrackBar13MouseDown();
    void VrTrackBar13MouseUp();
    void OnBaseCorrectionSetting(std::uint32_t v);
    // Repaints the parts of the chart where the engine-speed marker and
    // ball were and now are; nothing when they stay on the same pixels.
    void MarkEngineSpeed();
    bool PointDragging = false;
    int DraggedPoint = 0;
    int AlignedFirstX = 0;
    int AlignedLastX = 0;
    bool bbHeld = false;
    bool VrTrackBar1Held = false;
    bool VrTrackBar13Held = false;

    // ---- Injector test page (unit1_injtest.cpp) ----------------------------------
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

    // ---- Automatic calibration page (unit1_calib.cpp) -----------------------------
    void startbtnClick();
    void pausebtnClick();
    void stopbtnClick();
    void Timer1Timer();
    void OnCalibrationProgress(std::uint32_t state, std::uint32_t count, std::uint32_t code);
    // Moves the map at the base-correction limits or gives up (shared with
    // pellamor-cli); made on first use, a child of the window.
    CalibrationListener *calListener();
    // What the pause button shows: the run's pause, or during a map move
    // the pause the fitter asked for after it.
    bool calShownPaused() const;

    // ---- Settings files and transfer (unit1_file.cpp) ------------------------------
    void adosyayayazExecute();
    void adosyadanokuExecute();
    void aecuyekaydetExecute();
    void aecudenokuExecute();
    // The open and save dialogs, made on first use with their settings.
    QFileDialog *od();
    QFileDialog *sd();
    // The message dialog, alive as long as the window.
    Tmsgdlg *msgdlg = nullptr;

    // ---- Settings history and backups (unit1_history.cpp) --------------------------
    // Made on first use, a child of the window.
    BackupHistory *history();
    // Backs up what the ECU holds now (only while the link is up).
    void BackupEcu(BackupHistory::Action action);
    // From OnLinkUp: one backup after the first settings report.
    void ArmLinkUpBackup();
    void Gecmis1Click();
    // What an upload of `settings` would change, with Upload / Cancel;
    // true when the fitter chose Upload.
    bool ConfirmUpload(const EcuSettings &settings, const QString &fileName);
    // The upload dialog, with the backup just before the first command.
    void RunUpload(const EcuSettings &settings);
    // One of our own texts (ExtraTexts) in the current language.
    QString ExtraText(const char *id) const;
    QAction *Gecmis1 = nullptr;
    QTimer *LinkUpBackupPoll = nullptr;

    // ---- Controls ------------------------------------------------------------------
    // Window frame
    PageControl *tab1 = nullptr;
    QFrame *TntPanel1 = nullptr;
    QStatusBar *sb = nullptr;
    QMenuBar *TntMainMenu1 = nullptr;

    // Instrument strip
    QPushButton *TntButton1 = nullptr;
    Panel *lambda = nullptr;
    QLabel *TntLabel1 = nullptr, *TntLabel2 = nullptr;
    QLabel *TntLabel3 = nullptr, *TntLabel4 = nullptr;
    QLabel *TntLabel5 = nullptr, *TntLabel6 = nullptr;
    QLabel *TntLabel7 = nullptr, *TntLabel8 = nullptr;
    QLabel *TntLabel10 = nullptr, *TntLabel11 = nullptr;
    GradientBar *VrProgressBar1 = nullptr, *VrProgressBar2 = nullptr;
    LevelBar *VrLevelBar1 = nullptr; // engine speed
    LevelBar *VrLevelBar2 = nullptr; // temperature
    LevelBar *VrLevelBar3 = nullptr; // gas pressure

    // Status page
    QWidget *TntTabSheet1 = nullptr;
    QGroupBox *TntGroupBox13 = nullptr, *TntGroupBox14 = nullptr;
    QGroupBox *TntGroupBox15 = nullptr, *TntGroupBox16 = nullptr;
    // Large yellow read-outs; font colour via ReadoutLabel::setFontColor.
    ReadoutLabel *TntLabel18 = nullptr, *TntLabel17 = nullptr;
    ReadoutLabel *TntLabel19 = nullptr, *TntLabel20 = nullptr;

    // Sensors page
    QWidget *tabsensors = nullptr;
    QGroupBox *TntGroupBox1 = nullptr, *TntGroupBox2 = nullptr, *TntGroupBox3 = nullptr;
    QCheckBox *TntCheckBox1 = nullptr, *TntCheckBox2 = nullptr;
    UpDown *TntUpDown1 = nullptr;
    QLabel *TntLabel9 = nullptr;
    QSlider *TrackBar1 = nullptr, *TrackBar2 = nullptr;
    QLabel *TntLabel12 = nullptr, *TntLabel13 = nullptr;
    QLabel *TntLabel14 = nullptr, *TntLabel15 = nullptr, *TntLabel16 = nullptr;
    Panel *p = nullptr;
    PaintBox *tp = nullptr;
    Panel *Panel5 = nullptr;
    Panel *led1 = nullptr, *led2 = nullptr, *led3 = nullptr, *led4 = nullptr;

    // Options page
    QWidget *tabsecenekler = nullptr;
    QGroupBox *TntGroupBox4 = nullptr, *TntGroupBox5 = nullptr, *TntGroupBox6 = nullptr;
    QGroupBox *TntGroupBox7 = nullptr, *TntGroupBox8 = nullptr;
    QCheckBox *TntCheckBox3 = nullptr, *TntCheckBox4 = nullptr, *TntCheckBox5 = nullptr,
              *TntCheckBox6 = nullptr, *TntCheckBox7 = nullptr, *TntCheckBox8 = nullptr,
              *TntCheckBox9 = nullptr, *TntCheckBox10 = nullptr;
    QCheckBox *TntCheckBox11 = nullptr, *TntCheckBox12 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label38 = nullptr, *Label39 = nullptr, *Label41 = nullptr;
    QSpinBox *CSpinEdit1 = nullptr;
    UpDown *TntUpDown2 = nullptr;
    QLineEdit *TntEdit1 = nullptr;

    // Calibration page
    QWidget *tabcalib = nullptr;
    QGroupBox *GroupBox3 = nullptr, *GroupBox2 = nullptr;
    QPushButton *startbtn = nullptr, *pausebtn = nullptr, *stopbtn = nullptr;
    QLabel *Label44 = nullptr;
    GradientBar *calp = nullptr;
    QLabel *Label45 = nullptr;
    Slider *VrTrackBar13 = nullptr;
    ArrowSpinner *tabanspin = nullptr;

    // Engine map page
    QWidget *tabharita = nullptr;
    QGroupBox *TntGroupBox17 = nullptr, *GroupBox1 = nullptr;
    QLabel *TntLabel21 = nullptr;
    Slider *VrTrackBar1 = nullptr;
    ArrowSpinner *VrSpinner2 = nullptr;
    QFrame *Panel6 = nullptr, *Panel7 = nullptr;
    MapChart *ch = nullptr;
    QTableWidget *g = nullptr;
    ArrowSpinner *VrSpinner1 = nullptr;
    Slider *bb = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *Button16 = nullptr;

    // Injector test page: rows for cylinders 1..8 (index 0 unused)
    QWidget *tabtest = nullptr;
    QGroupBox *TntGroupBox9 = nullptr;
    QPushButton *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *b4 = nullptr,
                *b5 = nullptr, *b6 = nullptr, *b7 = nullptr, *b8 = nullptr;
    StatusLight *c1 = nullptr, *c2 = nullptr, *c3 = nullptr, *c4 = nullptr,
                *c5 = nullptr, *c6 = nullptr, *c7 = nullptr, *c8 = nullptr;
    QLabel *b1d = nullptr, *b2d = nullptr, *b3d = nullptr, *b4d = nullptr,
           *b5d = nullptr, *b6d = nullptr, *b7d = nullptr, *b8d = nullptr;
    GradientBar *b1a = nullptr, *b2a = nullptr, *b3a = nullptr, *b4a = nullptr,
                *b5a = nullptr, *b6a = nullptr, *b7a = nullptr, *b8a = nullptr;
    Panel *TntPanel4 = nullptr, *TntPanel11 = nullptr, *TntPanel5 = nullptr, *TntPanel6 = nullptr,
          *TntPanel7 = nullptr, *TntPanel10 = nullptr, *TntPanel8 = nullptr, *TntPanel9 = nullptr;
    // The same controls by cylinder number 1..8, for loops.
    QPushButton *testButton(int cylinder) const;
    StatusLight *testLight(int cylinder) const;
    QLabel *testTimeLabel(int cylinder) const;
    GradientBar *testTimeBar(int cylinder) const;

    // Graph page
    QWidget *tabgfx = nullptr;
    QGroupBox *TntGroupBox10 = nullptr, *TntGroupBox11 = nullptr;
    Scope *regpresa = nullptr, *VrScope1 = nullptr;
    Panel *TntPanel2 = nullptr, *TntPanel3 = nullptr;
    QLabel *TntLabel23 = nullptr, *TntLabel22 = nullptr;
    LedLabel *presssetpointd = nullptr;
    ArrowSpinner *VrSpinner3 = nullptr;

    // Actions
    QAction *asivic = nullptr;
    QAction *adosyayayaz = nullptr;
    QAction *adosyadanoku = nullptr;
    QAction *aecuyekaydet = nullptr;
    QAction *aecudenoku = nullptr;
    QAction *yukari = nullptr;
    QAction *asagi = nullptr;
    QAction *asifirla = nullptr;

    // Main menu
    QMenu *N11 = nullptr;
    QAction *N21 = nullptr, *N31 = nullptr, *N1 = nullptr, *Ecuyekaydet1 = nullptr,
            *Ecudenykle1 = nullptr, *N2 = nullptr, *Programdank1 = nullptr;
    QMenu *Dil1 = nullptr;
    QActionGroup *languageGroup = nullptr;
    QAction *Arabic1 = nullptr, *Deutsch1 = nullptr, *English1 = nullptr, *Farsian1 = nullptr,
            *Italiano1 = nullptr, *Russian1 = nullptr, *Thai1 = nullptr, *Turkish1 = nullptr;
    QMenu *comport = nullptr;
    QActionGroup *portGroup = nullptr;
    QAction *Benzin1 = nullptr;

    // Timers (all disabled until a handler enables them)
    QTimer *leveltimer = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *tt = nullptr;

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
    QPushButton *gfxFreeze = nullptr, *gfxClear = nullptr, *gfxRecord = nullptr, *gfxFolder = nullptr;
    QLabel *recIndicator = nullptr;
    QAction *playbackItem = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class CloseState { Running, Closing, Done };

    void buildWindow();
    void buildMenu();
    void buildActions();
    void buildStrip();
    void buildStatusPage();
    void buildSensorsPage();
    void buildOptionsPage();
    void buildCalibrationPage();
    void buildMapPage();
    void buildTestPage();
    void buildGraphPage();
    void buildTimers();
    void connectControls();

    // Port selection shared by start-up, the port menu and the chooser.
    void SelectPort(const QString &name);
    bool OpenEcuPort();
    bool portChosen() const;
    bool isDeviceName(const QString &name) const;
    QString portDisplayText() const;
    QString portSettingText() const;
    QStringList presentPorts() const;
    QString choosePort();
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
    BackupHistory *m_history = nullptr;
    std::uint32_t m_linkUpStatusBaseline = 0;

    // Where chAfterDraw last drew the engine-speed marker and ball.
    QRect m_markerRect;
    QRect m_ballRect;
    QRect markerRectFor(std::uint32_t rpm) const;
    QRect ballRectFor(std::uint32_t rpm) const;

    QFileDialog *m_od = nullptr;
    QFileDialog *m_sd = nullptr;
    Options m_options;
    QString m_iniPath;
    // Why the settings file could not be written / what the fitter must do
    // to be allowed to open the port; shown with the link status.
    QString m_iniNote;
    QString m_backupNote; // the last backup failed: the safety net is off
    QString m_portHint;
    void showPortHint(const QString &hint);
    void setUpPortList();
    bool m_demoActive = false;
    bool m_liveStale = false;
    // Recording and playback (unit1_record.cpp).
    void buildRecordControls(QBoxLayout *page);
    void applyRecordCaptions();
    void addPlaybackMenuItem();
    void updateRecordIndicator();
    QString recordingFailedText(const QString &reason) const;
    std::unique_ptr<Recorder> m_recorder;
    QTimer *m_recordUiTimer = nullptr;
    QString m_recordFolder;
    bool m_scopesFrozen = false;
    bool m_playbackActive = false;
    QString m_playbackPath;
    QThread *m_playbackReader = nullptr; // reading a wire log for PlayBack
    int m_portChoices = 0;               // a choice made while it read wins
    void waitForPlaybackReader();
    int m_fontCharset = 1;
    CloseState m_closeState = CloseState::Running;
    bool m_inCloseEvent = false;
};
