// Start-up, the ECU port (configured, chosen from the menu or from the
// chooser, or the demo ECU) and the program settings file.

#include "ui/window/Unit1.h"

#include "ui/controls/accessibility.h"
#include "ui/text/extratexts.h"
#include "ui/text/linkstatus.h"
#include "ui/text/rtlmarks.h"
#include "ui/platform/iniwriter.h"
#include "ui/controls/panel.h"
#include "ui/platform/portlist.h"
#include "ui/dialogs/portchooserdialog.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ecu/porthint.h"
#include "recording/recorder.h"
#include "files/regularfile.h"
#include "ecu/serialbyteport.h"
#include "sim/replaybyteport.h"
#include "sim/simbyteport.h"

#include <QAction>
#include <QActionGroup>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <algorithm>

namespace {
constexpr int kLargestPortNumber = 65535;
const QString kMainSection = QStringLiteral("Main/");
// Two keys take a few dozen bytes; a bigger file is no settings file of ours.
constexpr qint64 kMaxIniBytes = 1 << 20;

} // namespace

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromLatin1(kCaption));
    LangTable.clear();
    setUpPortList();
    Accessibility::install();
    lambda->setAccessibleName(QStringLiteral("Lambda"));

    openIni();
    QString comport = readIniString(QStringLiteral("Comport"), QStringLiteral("COM1"));
    if (!m_options.portOverride.isEmpty())
        comport = m_options.portOverride;
    setSbPanel(0, comport);

    setUpMapChart();

    Ecu = std::make_unique<Tecu>(*m_clock);
    Session = std::make_unique<EcuSession>(*Ecu, *m_clock);
    // Watches the wire from the start, so a recording made later can begin
    // with the ECU's set-up answers.
    m_recorder = std::make_unique<Recorder>(*Ecu, *m_clock);
    if (m_options.devicePortFactory)
        Ecu->UsePort(m_options.devicePortFactory());
    // OpenEcuPort asks first, so this is only a safety net; the simulated
    // ECU cannot be chosen here since it needs a port of its own.
    Ecu->PortChooser = [this] {
        const QString choice = choosePort();
        return choice == QLatin1String(kDemoPortName) ? QString() : choice;
    };
    SelectPort(comport);

    const QString code = readIniString(QStringLiteral("Language"), QStringLiteral("EN"));
    bool known = false;
    ApplyLanguage(LanguageNameForCode(code, &known));
    languageItemForCode(known ? code : QStringLiteral("EN"))->setChecked(true);

    BuildPortMenu();
    closeIni();

    if (OpenEcuPort()) {
        setSbPanel(0, portDisplayText());
        updatePortMenuChecks();
    } else {
        setSbPanel(0, QStringLiteral("COM ---"));
        showPortHint(PortPermissionHint(Ecu->PortName()));
    }
    refreshLinkStatus();
    linkStatusTimer->start();

    // Nothing on screen is the ECU's until it has spoken: the start values
    // look stale, the gas row shows no figure, and nothing may be sent.
    setLiveStale(true);
    TntLabel4->setText(QStringLiteral("-"));
    for (QAction *a : {asivic, aecuyekaydet, aecudenoku, adosyadanoku})
        a->setEnabled(false);

    WireEcuEvents();
    Ecu->EventsEnabled = 1;
    Ecu->FireSettingEvents();
}

void TForm1::WireEcuEvents()
{
    Ecu->EventsEnabled = 0;
    Ecu->ClearEvents();

    Ecu->OnLinkUp = [this] { OnLinkUp(); };
    Ecu->OnLinkLost = [this] { OnLinkLost(); };
    Ecu->OnRpm = [this](std::uint32_t v) { OnRpm(v); };
    Ecu->OnInjectionTime = [this](std::uint32_t v) { OnInjectionTime(v); };
    Ecu->OnGasPressure = [this](std::uint32_t v) { OnGasPressure(v); };
    Ecu->OnLambda = [this](std::uint32_t v) { OnLambda(v); };
    Ecu->OnTemperature = [this](std::int32_t v) { OnTemperature(v); };
    Ecu->OnChangeOverTempSetting = [this](std::uint32_t v) { OnChangeOverTempSetting(v); };
    Ecu->OnFuelMode = [this](std::uint32_t v) { OnFuelMode(v); };

    Ecu->OnTankVoltage = [this](std::uint32_t v) { OnTankVoltage(v); };
    Ecu->OnTankHighSetting = [this](std::uint32_t v) { OnTankHighSetting(v); };
    Ecu->OnTankLowSetting = [this](std::uint32_t v) { OnTankLowSetting(v); };
    Ecu->OnRpmPinSetting = [this](std::uint32_t v) { OnRpmPinSetting(v); };
    Ecu->OnRpmDividerSetting = [this](std::uint32_t v) { OnRpmDividerSetting(v); };
    Ecu->OnMapSensorSetting = [this](std::uint32_t v) { OnMapSensorSetting(v); };
    Ecu->OnMinGasPressureSetting = [this](std::uint32_t v) { OnMinGasPressureSetting(v); };
    Ecu->OnInjectorEnables = [this](std::uint32_t v) { OnInjectorEnables(v); };
    Ecu->OnInjectorProtectionSetting = [this](std::uint32_t v) { OnInjectorProtectionSetting(v); };
    Ecu->OnSlaveEcuPresence = [this](std::uint32_t v) { OnSlaveEcuPresence(v); };
    Ecu->OnFastChangeSetting = [this](std::uint32_t v) { OnFastChangeSetting(v); };
    Ecu->OnChangeOverRpmSetting = [this](std::uint32_t v) { OnChangeOverRpmSetting(v); };

    Ecu->OnCorrectionMapChanged = [this] { OnCorrectionMapReport(); };
    Ecu->OnBaseCorrectionSetting = [this](std::uint32_t v) { OnBaseCorrectionSetting(v); };

    Ecu->OnCylinderStatus = [this](std::uint32_t v) { OnCylinderStatus(v); };
    Ecu->OnInjectorTestState = [this](std::uint32_t v) { OnInjectorTestState(v); };
    Ecu->OnCylinderTime2 = [this](std::uint32_t v) { OnCylinderTime2(v); };
    Ecu->OnCylinderTime3 = [this](std::uint32_t v) { OnCylinderTime3(v); };
    Ecu->OnCylinderTime4 = [this](std::uint32_t v) { OnCylinderTime4(v); };
    Ecu->OnCylinderTime5 = [this](std::uint32_t v) { OnCylinderTime5(v); };
    Ecu->OnCylinderTime6 = [this](std::uint32_t v) { OnCylinderTime6(v); };
    Ecu->OnCylinderTime7 = [this](std::uint32_t v) { OnCylinderTime7(v); };
    Ecu->OnCylinderTime8 = [this](std::uint32_t v) { OnCylinderTime8(v); };

    Ecu->OnCalibrationProgress = [this](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
        OnCalibrationProgress(state, count, code);
    };
}

int TForm1::PortNumberFromText(const QString &text)
{
    if (!text.startsWith(QLatin1String("COM")))
        return 0;
    int number = 0;
    for (qsizetype i = 3; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        number = number * 10 + (c.unicode() - '0');
        if (number > kLargestPortNumber)
            return 0; // no such port; treated as none chosen
    }
    return number;
}

QString TForm1::DefaultIniPath()
{
    const QByteArray overridden = qgetenv("PELLAMOR_INI");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    const QString program = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    // PellamorSetup.exe -> PellamorSetup.ini beside it, where this user may
    // write there (a folder of the user's own, a stick); an installed copy
    // in Program Files keeps it in the user's AppData instead. Writing is
    // tried, since the folder's attributes do not tell.
    const QString beside = program.left(program.size() - 3) + QStringLiteral("ini");
    const QFileInfo info(beside);
    bool writable = false;
    if (info.exists()) {
        QFile probe(beside);
        writable = info.isFile() && probe.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    } else {
        QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.ini-probe-XXXXXX"));
        writable = probe.open();
    }
    if (writable)
        return beside;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder + QLatin1Char('/') + info.fileName();
#else
    // Beside the program for a portable install, else the user's settings.
    const QString beside = program + QStringLiteral(".ini");
    if (QFileInfo::exists(beside))
        return beside;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder + QLatin1Char('/') + QFileInfo(program).fileName() + QStringLiteral(".ini");
#endif
}

// ---- Settings file ------------------------------------------------------------

void TForm1::openIni()
{
    // QSettings opens the path itself, and a FIFO there would hold the
    // window in open() for good (deaf to SIGTERM too); a device never ends.
    // Anything but a regular file of a sensible size counts as no file:
    // the defaults apply, and a later write says it failed.
    const QFileInfo info(m_iniPath);
    if (!RegularFile::isAbsentOrRegular(m_iniPath) || (info.isFile() && info.size() > kMaxIniBytes)) {
        SettingsIni.reset();
        return;
    }
    SettingsIni = std::make_unique<QSettings>(m_iniPath, QSettings::IniFormat);
}

void TForm1::closeIni()
{
    if (SettingsIni)
        SettingsIni->sync();
    SettingsIni.reset();
}

QString TForm1::readIniString(const QString &key, const QString &fallback) const
{
    if (!SettingsIni)
        return fallback;
    const QVariant value = SettingsIni->value(kMainSection + key);
    if (!value.isValid())
        return fallback;
    // An unquoted value with commas comes back as a list: rejoin it.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QStringLiteral(", "))
                             : value.toString();
    return text.trimmed();
}

bool TForm1::writeIniString(const QString &key, const QString &value)
{
    // Written at once, synced to the disk off this thread: a disk sync can
    // take tens of milliseconds, and the window must not stop meanwhile.
    bool written = false;
    switch (IniWriter::WriteValue(m_iniPath, kMainSection.chopped(1), key, value)) {
    case IniWriter::Result::Written:
        written = true;
        break;
    case IniWriter::Result::Failed:
        break;
    case IniWriter::Result::NotPlain: // QSettings quotes what needs quoting
        QDir().mkpath(QFileInfo(m_iniPath).absolutePath());
        openIni();
        if (SettingsIni) {
            SettingsIni->setValue(kMainSection + key, value);
            SettingsIni->sync();
            written = SettingsIni->status() == QSettings::NoError;
        }
        closeIni();
        break;
    }
    // The choice holds for this run either way; the fitter must know that
    // it will be gone at the next start (a folder or a read-only file in
    // the way, no room on the disk).
    m_iniNote = written ? QString() : LangMsg(19) + QStringLiteral(": ") + QDir::toNativeSeparators(m_iniPath);
    refreshLinkStatus();
    return written;
}

// ---- Port selection -------------------------------------------------------------

std::unique_ptr<BytePort> TForm1::makeDevicePort() const
{
    if (m_options.devicePortFactory)
        return m_options.devicePortFactory();
    return std::make_unique<SerialBytePort>();
}

QStringList TForm1::presentPorts() const
{
    QStringList names;
    if (portList) {
        for (const PortEntry &port : portList->ports())
            names << port.name;
    }
    return names;
}

bool TForm1::isDeviceName(const QString &name) const
{
    if (name.isEmpty())
        return false;
    // The last listing, never a new one: listing costs tens of milliseconds.
    if (presentPorts().contains(name))
        return true;
#ifdef Q_OS_WIN
    return name.startsWith(QLatin1String("\\\\.\\"));
#else
    if (name.startsWith(QLatin1Char('/')))
        return QFileInfo::exists(name);
    return !name.contains(QLatin1Char('/')) && QFileInfo::exists(QStringLiteral("/dev/") + name);
#endif
}

void TForm1::SelectPort(const QString &name)
{
    ++m_portChoices; // a playback still being read will not start
    // A map change kept for this port's ECU must not reach whatever answers
    // on another one.
    if (m_editWrite && m_editWrite->drop())
        setMapNote(ExtraTexts::kMapDroppedOtherPort);
    // A new connection: nothing can be lost on it yet.
    m_linkWasUp = false;
    m_silentTicks = 0;
    m_unusablePort.clear();
    if (m_playbackActive) { // any port choice ends a playback
        Ecu->UsePort(makeDevicePort());
        m_playbackActive = false;
        playbackEnded();
        updateRecordIndicator();
    }
    if (name.compare(QLatin1String(kDemoPortName), Qt::CaseInsensitive) == 0) {
        if (!m_demoActive) {
            Ecu->UsePort(std::make_unique<SimBytePort>(*m_clock));
            m_demoActive = true;
        }
        Ecu->SetPortName(QString::fromLatin1(kDemoPortName));
        return;
    }
    if (m_demoActive) {
        Ecu->UsePort(makeDevicePort());
        m_demoActive = false;
    }
    if (name.startsWith(QLatin1String("COM")))
        Ecu->SetComNumber(PortNumberFromText(name));
    else if (isDeviceName(name))
        Ecu->SetPortName(name);
    else {
        Ecu->SetComNumber(0); // nothing usable: the chooser asks on open,
        m_unusablePort = name; // saying why
    }
}

bool TForm1::portChosen() const
{
    const QString name = Ecu->PortName();
    if (name.isEmpty())
        return false;
    return !(name.startsWith(QLatin1String("COM")) && Ecu->GetComNumber() == 0);
}

QString TForm1::choosePort()
{
    if (m_options.portChooser)
        return m_options.portChooser();
    return PortChooserDialog::choose(this, portList, LangMsg(32), LangMsg(48),
                                     ExtraTexts::text(ExtraTexts::kDemoEcu, LangMsg(1)), portChoiceReason());
}

QString TForm1::portChoiceReason() const
{
    if (!m_unusablePort.isEmpty())
        return ExtraText(ExtraTexts::kPortNotFound).arg(RtlMarks::leftToRight(QDir::toNativeSeparators(m_unusablePort)));
    return ExtraText(ExtraTexts::kNoPort);
}

bool TForm1::OpenEcuPort()
{
    if (!portChosen()) {
        const QString choice = choosePort();
        if (choice.isEmpty())
            return false;
        SelectPort(choice);
        if (!portChosen())
            return false;
    }
    return Ecu->OpenPort();
}

QString TForm1::portDisplayText() const
{
    if (m_demoActive)
        return QString::fromLatin1(kDemoPortName);
    if (const int n = Ecu->GetComNumber(); n > 0)
        return QStringLiteral("COM%1").arg(n);
    QString name = Ecu->PortName();
#ifdef Q_OS_LINUX
    // A stable by-id name is long; the device it stands for says enough.
    if (name.startsWith(QLatin1String("/dev/serial/"))) {
        const QString target = QFileInfo(name).canonicalFilePath();
        if (!target.isEmpty())
            name = target;
    }
#endif
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return name;
}

QString TForm1::portSettingText() const
{
    if (m_demoActive)
        return QString::fromLatin1(kDemoPortName);
    if (const int n = Ecu->GetComNumber(); n > 0)
        return QStringLiteral("COM%1").arg(n);
    return Ecu->PortName();
}

// ---- Port menu ----

void TForm1::setUpPortList()
{
    PortList::Lister lister = &PortList::systemPorts;
    bool inWorker = true;
    if (m_options.portLister) {
        // An injected lister shares its owner's state: ask it here.
        inWorker = false;
        lister = [names = m_options.portLister] {
            QList<PortEntry> ports;
            for (const QString &name : names())
                ports << PortEntry{name, name, name};
            return ports;
        };
    }
    portList = new PortList(std::move(lister), inWorker, this);
    portList->setObjectName(QStringLiteral("portList"));
    connect(portList, &PortList::updated, this, [this] {
        if (m_closeState == CloseState::Running)
            BuildPortMenu();
    });
    // A device plugged in after start appears the next time the menu opens.
    connect(comport, &QMenu::aboutToShow, this, [this] {
        BuildPortMenu();
        portList->refresh();
    });
    comport->setToolTipsVisible(true);
    portList->refresh();

    linkStatusTimer = new ClockTimer(*m_clock, this);
    linkStatusTimer->setObjectName(QStringLiteral("linkStatusTimer"));
    linkStatusTimer->setInterval(kLinkStatusMs);
    connect(linkStatusTimer, &ClockTimer::timeout, this, &TForm1::refreshLinkStatus);
}

void TForm1::BuildPortMenu()
{
    const auto old = comport->actions();
    for (QAction *item : old) {
        portGroup->removeAction(item);
        comport->removeAction(item);
        delete item;
    }
    auto addItem = [this](const QString &caption, const QString &portName, const QString &detail) {
        auto *item = comport->addAction(caption);
        item->setObjectName(QStringLiteral("port_") + portName);
        item->setData(portName);
        item->setToolTip(detail);
        item->setCheckable(true);
        portGroup->addAction(item);
        return item;
    };
    for (const PortEntry &port : portList->ports())
        addItem(port.caption, port.name, port.detail);
    addItem(ExtraTexts::text(ExtraTexts::kDemoEcu, LangMsg(1)), QString::fromLatin1(kDemoPortName), QString());
    addPlaybackMenuItem();
    updatePortMenuChecks();
}

namespace {
// The device a port name stands for: links (by-id names) resolved.
QString deviceOf(const QString &name)
{
    QString location = SerialBytePort::systemLocation(name);
#ifdef Q_OS_LINUX
    const QString target = QFileInfo(location).canonicalFilePath();
    if (!target.isEmpty())
        location = target;
#endif
    return location;
}
} // namespace

void TForm1::updatePortMenuChecks()
{
    const bool anyPort = Ecu && !Ecu->PortName().isEmpty();
    const QString current = anyPort && !m_demoActive ? deviceOf(Ecu->PortName()) : QString();
    for (QAction *item : comport->actions()) {
        const QString name = item->data().toString();
        if (name.isEmpty())
            continue; // not a port
        const bool match = name == QLatin1String(kDemoPortName)
                               ? m_demoActive
                               : (!current.isEmpty() && deviceOf(name) == current);
        item->setChecked(match);
    }
}

void TForm1::showPortHint(const QString &hint)
{
    m_portHint = hint;
    refreshLinkStatus();
}

void TForm1::refreshNotePanel()
{
    auto *panel = sb ? sb->findChild<QLabel *>(QStringLiteral("sbNote")) : nullptr;
    if (!panel)
        return;
    QStringList parts;
    // Built in the language of the moment: a language change follows.
    if (m_mapNoteId)
        parts << ExtraText(m_mapNoteId);
    // F1 asked for gas: until the ECU reports gas (or the wait runs out).
    if (m_gasWait && m_gasWait->isActive() && Ecu && Ecu->RunningOnGas == 0 && m_closeState == CloseState::Running)
        parts << ExtraText(ExtraTexts::kChangingOver);
    if (m_actionNoteId)
        parts << actionNote();
    if (m_backupsDatedLater > 0)
        parts << ExtraText(ExtraTexts::kBackupsDatedLater).arg(m_backupsDatedLater);
    const QString text = parts.join(QStringLiteral("  \u00B7  "));
    if (panel->text() == text)
        return;
    panel->setText(text);
    panel->setToolTip(text);
    panel->setAccessibleName(text);
    panel->setVisible(!text.isEmpty());
}

void TForm1::refreshLinkStatus()
{
    refreshNotePanel();
    auto *panel = sb ? sb->findChild<QLabel *>(QStringLiteral("sb3")) : nullptr;
    if (!panel)
        return;
    LinkStatus::State state;
    if (Ecu) {
        state.portChosen = m_demoActive || portChosen();
        state.portOpen = Ecu->IsPortOpen();
        state.reconnecting = Ecu->IsReconnecting();
        state.openError = Ecu->Port ? Ecu->Port->lastOpenError() : BytePort::OpenError::Other;
        state.portName = portDisplayText();
        // After a port switch the set-up machine carries on where it was
        // until its watchdog runs out; nothing is live until link-up. Events
        // held back while a dialog is open say nothing about the link.
        state.linkState = Ecu->LinkState == 5 && m_linkFromOldPort ? 0 : Ecu->LinkState;
        state.ecuBusy = Ecu->EcuBusy != 0;
        state.uploading = m_uploading;
        state.playbackFile = m_playbackActive ? QFileInfo(m_playbackPath).fileName() : QString();
        state.playbackEnded = m_playbackActive && isPlaybackFinished();
        // Something answered: the count of silent ticks starts again.
        if (Ecu->LinkState != 0 || Ecu->EcuBusy)
            m_silentTicks = 0;
        // Also what a link lost while a load held back the window's handlers
        // would not have said.
        if (const QString link = linkPanelText(); sbPanel(1) != link)
            setSbPanel(1, link);
    }
    QStringList parts;
    if (!m_backupNote.isEmpty())
        parts << m_backupNote;
    if (!m_iniNote.isEmpty())
        parts << m_iniNote;
    // Set only while the link is up, and cleared when it goes; ahead of the
    // link's "live data", which says less.
    if (m_gasRefused && Ecu)
        parts << gasRefusedText();
    if (Ecu && m_closeState == CloseState::Running)
        parts << LinkStatus::text(state, LangMsg(1));
    if (!state.portOpen && !m_portHint.isEmpty())
        parts << m_portHint;
    if (tt && tt->isActive())
        parts << ExtraText(ExtraTexts::kMapSendPending);
    const QString text = parts.join(QStringLiteral("  \u00B7  "));
    if (panel->text() != text) {
        // A long text (the group advice, why the ECU stays on petrol, a
        // playback, a set-up step beside a long link panel in a narrow
        // window) wraps rather than widening the window or being cut.
        panel->setWordWrap(true);
        panel->setText(text);
        panel->setToolTip(text);
    }
    // The status bar sizes itself by its panels' hints, which do not follow
    // a wrapped text's lines at the panel's real width: ask for them. (Not
    // through heightForWidth, which never reports less than the minimum
    // height set here last.)
    int lines = 0;
    if (panel->wordWrap() && !text.isEmpty()) {
        const QRect room = panel->contentsRect();
        const int frame = panel->height() - room.height();
        lines = panel->fontMetrics().boundingRect(QRect(0, 0, std::max(room.width(), 1), 1 << 20), Qt::TextWordWrap, text).height() + frame;
    }
    if (panel->minimumHeight() != lines)
        panel->setMinimumHeight(lines);
}

bool TForm1::isPlaybackFinished() const
{
    auto *replay = Ecu ? dynamic_cast<ReplayBytePort *>(Ecu->Port.get()) : nullptr;
    return replay && replay->player().isFinished();
}

QString TForm1::linkPanelText() const
{
    if (!Ecu)
        return LangMsg(15);
    if (m_playbackActive) {
        if (isPlaybackFinished())
            return ExtraText(ExtraTexts::kPlaybackEnded);
        return ExtraText(ExtraTexts::kPlayingBack).arg(RtlMarks::leftToRight(QFileInfo(m_playbackPath).fileName()));
    }
    if (Ecu->IsLinkUp() && !m_linkFromOldPort)
        return LangMsg(16);
    if (m_linkWasUp)
        return LangMsg(15);
    if (!Ecu->IsPortOpen() && !Ecu->IsReconnecting())
        return LangMsg(10);
    if (Ecu->EcuBusy)
        return ExtraText(ExtraTexts::kEcuAnswersBusy);
    if (Ecu->LinkState == 0 && m_silentTicks >= kNoAnswerTicks)
        return ExtraText(ExtraTexts::kNoEcuAnswers).arg(RtlMarks::leftToRight(portDisplayText()));
    return ExtraText(ExtraTexts::kConnectingTo).arg(RtlMarks::leftToRight(portDisplayText()));
}

void TForm1::PortMenuItemClick(QAction *item)
{
    if (!Ecu || m_closeState != CloseState::Running || !item)
        return;
    item->setChecked(true);
    const QString name = item->data().toString();
    Ecu->EventsEnabled = 0;
    m_linkFromOldPort = Ecu->IsLinkUp();
    setLiveStale(true); // what is on screen came from the old port
    Ecu->SendReleaseAndClose();
    SelectPort(name);
    if (OpenEcuPort()) {
        setSbPanel(0, portDisplayText());
        showPortHint(QString());
        writeIniString(QStringLiteral("Comport"), portSettingText());
    } else {
        showPortHint(PortPermissionHint(Ecu->PortName()));
        item->setChecked(false);
    }
}
