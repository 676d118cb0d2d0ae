// Recording and playback on the window: the graph page's Stop/Continue,
// Clear and Record/Stop Rec. buttons, the recording indicator (page and
// status bar), and "Play back a recording…" in the port menu, which plays a
// wire log through the window as if the ECU were on the line.

#include "ui/window/Unit1.h"

#include "ui/text/extratexts.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/recorder.h"
#include "sim/replaybyteport.h"
#include "widgets/scope.h"

#include <QAction>
#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression. The type is kept, so no cast is needed at the call.
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Milliseconds between two updates of the elapsed time and size; the timer only runs during a
// recording.
constexpr int kIndicatorRefreshMs = 500;
// Language table lines of the graph page's buttons.
constexpr int kMsgContinue = 81;
constexpr int kMsgStop = 82;
constexpr int kMsgClear = 83;
constexpr int kMsgStopRec = 84;
constexpr int kMsgRecord = 85;
constexpr int kMsgButtonOk = 70;

// Dividing by 1024.0 keeps the fraction: 1536 bytes give "1.5 kB". From 1048576 bytes on the text
// changes to megabytes with two decimals, starting at "1.00 MB".
QString sizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 2);
}

// Part seconds are dropped and minutes are not carried into hours: 3725000 ms is 3725 s and reads
// "62:05".
QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The captions given here are placeholders; applyRecordCaptions() puts the language's own texts in
// their place.
void TForm1::buildRecordControls(QBoxLayout *page)
{
    // Qt returns an empty path when it cannot determine the location, so the home folder stands
    // in.
    m_recordFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (m_recordFolder.isEmpty())
        m_recordFolder = QDir::homePath();

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    gfxFreeze = named(new QPushButton(QStringLiteral("Stop")), "gfxFreeze");
    gfxClear = named(new QPushButton(QStringLiteral("Clear")), "gfxClear");
    gfxRecord = named(new QPushButton(QStringLiteral("Record")), "gfxRecord");
    gfxFolder = named(new QPushButton(QStringLiteral("…")), "gfxFolder");
    recIndicator = named(new QLabel, "recIndicator");
    recIndicator->setStyleSheet(QStringLiteral("color: rgb(255,0,0); font-weight: bold;"));
    gfxFolder->setFixedWidth(32);
    for (QPushButton *b : {gfxFreeze, gfxClear, gfxRecord})
        b->setMinimumWidth(90);
    row->addWidget(gfxFreeze);
    row->addWidget(gfxClear);
    row->addSpacing(16);
    row->addWidget(gfxRecord);
    row->addWidget(gfxFolder);
    // The stretch gives the indicator all the spare width, so the buttons keep their places while
    // its text grows and shrinks.
    row->addWidget(recIndicator, 1);
    page->addLayout(row);

    connect(gfxFreeze, &QPushButton::clicked, this, [this] { gfxFreezeClick(); });
    connect(gfxClear, &QPushButton::clicked, this, [this] { gfxClearClick(); });
    connect(gfxRecord, &QPushButton::clicked, this, [this] { gfxRecordClick(); });
    connect(gfxFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, ExtraText(ExtraTexts::kRecordFolder), m_recordFolder);
        // A cancelled dialog returns an empty string, and the folder in use then stays.
        if (!folder.isEmpty())
            setRecordFolder(folder);
    });

    // Only prepared here: StartRecording() starts it, and it is stopped when the recording ends or
    // fails.
    m_recordUiTimer = named(new ClockTimer(*m_clock, this), "recordUiTimer");
    m_recordUiTimer->setInterval(kIndicatorRefreshMs);
    connect(m_recordUiTimer, &ClockTimer::timeout, this, [this] { updateRecordIndicator(); });
}

// Captions are worked out from the current state, so call this after the state has changed, not
// before. It does nothing until the buttons are built.
void TForm1::applyRecordCaptions()
{
    if (!gfxFreeze)
        return;
    gfxFreeze->setText(LangMsg(m_scopesFrozen ? kMsgContinue : kMsgStop));
    gfxClear->setText(LangMsg(kMsgClear));
    gfxRecord->setText(LangMsg(isRecording() ? kMsgStopRec : kMsgRecord));
    gfxFolder->setToolTip(ExtraText(ExtraTexts::kRecordFolder) + QStringLiteral(": ") + m_recordFolder);
    gfxFolder->setAccessibleName(ExtraText(ExtraTexts::kRecordFolder));
    if (playbackItem)
        playbackItem->setText(ExtraText(ExtraTexts::kPlayBackItem));
    updateRecordIndicator();
}

void TForm1::setRecordFolder(const QString &folder)
{
    m_recordFolder = folder;
    applyRecordCaptions();
}

// The caption names what the next press will do, so it reads Continue while the scopes are frozen.
// Both scopes switch together on the one flag.
void TForm1::gfxFreezeClick()
{
    m_scopesFrozen = !m_scopesFrozen;
    regpresa->setActive(!m_scopesFrozen);
    VrScope1->setActive(!m_scopesFrozen);
    gfxFreeze->setText(LangMsg(m_scopesFrozen ? kMsgContinue : kMsgStop));
}

// Leaves the frozen state alone: scopes that were stopped stay stopped after clearing.
void TForm1::gfxClearClick()
{
    regpresa->clear();
    VrScope1->clear();
}

void TForm1::gfxRecordClick()
{
    if (isRecording())
        StopRecording();
    else {
        // A new account has no Documents folder yet: the default is made
        // on first use. A folder the fitter chose and that went stays gone,
        // and the recording says so.
        if (m_recordFolder == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            QDir().mkpath(m_recordFolder);
        StartRecording(Recorder::defaultBaseName(m_recordFolder, QDateTime::currentDateTime()));
    }
}

// The recorder is created at the first recording, so a null pointer simply means that nothing is
// being recorded.
bool TForm1::isRecording() const
{
    return m_recorder && m_recorder->isRecording();
}

// Returns false without a message when there is no ECU object or a recording is already running; a
// failed start shows the recorder's reason. The recorder object is kept for later recordings.
bool TForm1::StartRecording(const QString &baseName)
{
    if (!Ecu || isRecording())
        return false;
    if (!m_recorder)
        m_recorder = std::make_unique<Recorder>(*Ecu);
    QString error;
    if (!m_recorder->start(baseName, &error)) {
        msgdlg->ShowMsg(ExtraText(ExtraTexts::kRecordingNotStarted).arg(error), LangMsg(kMsgButtonOk));
        return false;
    }
    m_recorder->onFailed = [this](const QString &message) {
        // Out of the recorder's flush, then tell the fitter.
        QTimer::singleShot(0, this, [this, message] {
            applyRecordCaptions();
            m_recordUiTimer->stop();
            msgdlg->ShowMsg(recordingFailedText(message), LangMsg(kMsgButtonOk));
        });
    };
    m_recordUiTimer->start();
    applyRecordCaptions();
    return true;
}

// The recorder is stopped before the captions are refreshed, because they depend on isRecording().
// Its last error is read after the stop and decides between the failure message and the note
// naming both files.
void TForm1::StopRecording()
{
    if (!isRecording())
        return;
    m_recorder->stop();
    m_recordUiTimer->stop();
    applyRecordCaptions();
    if (!m_recorder->lastError().isEmpty())
        msgdlg->ShowMsg(recordingFailedText(m_recorder->lastError()), LangMsg(kMsgButtonOk));
    else
        showActionNote(ExtraTexts::kRecordingSaved, QDir::toNativeSeparators(m_recorder->csvPath()) + QStringLiteral(", ")
                                                        + QDir::toNativeSeparators(m_recorder->wireLogPath()));
}

QString TForm1::recordingFailedText(const QString &reason) const
{
    // Its second line says what was recorded is kept: not when the files
    // themselves went.
    QString text = ExtraText(ExtraTexts::kRecordingFailed);
    // Cut before the reason is filled in, so a line break within the reason itself is not lost.
    if (m_recorder && m_recorder->filesGone())
        text = text.section(QLatin1Char('\n'), 0, 0);
    return text.arg(reason);
}

// Called by the timer and at each change of state. With no recording running the text is empty,
// which clears the page's indicator and hides the status bar label.
void TForm1::updateRecordIndicator()
{
    QString text;
    if (isRecording())
        text = ExtraText(ExtraTexts::kRecordingStatus)
                   .arg(clockText(m_recorder->elapsedMs()), sizeText(m_recorder->sizeBytes()));
    if (recIndicator) {
        recIndicator->setText(text);
        recIndicator->setToolTip(isRecording() ? m_recorder->csvPath() + QLatin1Char('\n') + m_recorder->wireLogPath()
                                               : QString());
    }
    if (!sb)
        return;
    // Looked up by name and created only when not found, so repeated calls reuse one label.
    auto *label = sb->findChild<QLabel *>(QStringLiteral("sbRecord"));
    if (!label) {
        label = new QLabel(sb);
        label->setObjectName(QStringLiteral("sbRecord"));
        sb->addPermanentWidget(label);
    }
    // A playback says so in panels 1 and 3, which wrap rather than cut it.
    QStringList parts;
    if (!text.isEmpty())
        parts << text;
    label->setText(parts.join(QStringLiteral("  ")));
    label->setVisible(!parts.isEmpty());
}

void TForm1::addPlaybackMenuItem()
{
    comport->addSeparator();
    playbackItem = comport->addAction(ExtraText(ExtraTexts::kPlayBackItem));
    playbackItem->setObjectName(QStringLiteral("playbackItem"));
    connect(playbackItem, &QAction::triggered, this, [this] {
        // The ellipsis belongs to the menu item and is taken off for the dialog's title. Either
        // file of a recording may be picked; WireLogBeside() turns the choice into the wire log.
        const QString path = QFileDialog::getOpenFileName(
            this, ExtraText(ExtraTexts::kPlayBackItem).remove(QStringLiteral("…")), m_recordFolder,
            QStringLiteral("Pellamor recording (*%1 *%2);;* (*)").arg(Recorder::wireLogSuffix(), Recorder::csvSuffix()));
        if (!path.isEmpty())
            PlayBack(WireLogBeside(path));
    });
}

// True means only that reading has begun; a file that cannot be read is reported later, from the
// finished handler. A second call is refused while a reader exists.
bool TForm1::PlayBack(const QString &wireLogPath)
{
    if (!Ecu || m_closeState != CloseState::Running || m_playbackReader)
        return false;
    // Read and checked off the UI thread: a long drive takes a moment to
    // unpack, and the window keeps painting and answering meanwhile.
    struct Loaded {
        WireLog::Recording recording;
        QString error;
        bool ok = false;
    };
    // Shared by the thread and the handler, so it lives until both are done with it. The thread
    // writes it before finishing and the handler reads it afterwards, so no lock is needed.
    auto loaded = std::make_shared<Loaded>();
    // Remembered to compare when the reading ends: if the count has changed by then, the loaded
    // recording is dropped and the newer port choice stands.
    const int choice = m_portChoices;
    m_playbackReader = QThread::create([wireLogPath, loaded] {
        loaded->ok = WireLog::read(wireLogPath, loaded->recording, &loaded->error);
    });
    connect(m_playbackReader, &QThread::finished, this, [this, wireLogPath, loaded, choice] {
        m_playbackReader->deleteLater();
        // Cleared ahead of the early returns below, or every later playback would be refused.
        m_playbackReader = nullptr;
        if (!Ecu || m_closeState != CloseState::Running || choice != m_portChoices)
            return; // closing, or a port was chosen meanwhile
        if (!loaded->ok) {
            msgdlg->ShowMsg(ExtraText(ExtraTexts::kCannotPlayBack).arg(loaded->error), LangMsg(kMsgButtonOk));
            return;
        }
        // Let go of the ECU on the line first, as a port switch does.
        Ecu->EventsEnabled = 0;
        // Must be read before the release and close on the next line, while the old port is still
        // the one in use.
        m_linkFromOldPort = Ecu->IsLinkUp();
        Ecu->SendReleaseAndClose();
        Ecu->UsePort(std::make_unique<ReplayBytePort>(std::move(loaded->recording)));
        m_demoActive = false;
        m_playbackActive = true;
        m_playbackPath = wireLogPath;
        Ecu->OpenPort();
        setSbPanel(0, ReplayBytePort::defaultName());
        // Link tracking starts afresh, so nothing counted on the old port carries over into the
        // playback.
        m_linkWasUp = false;
        m_silentTicks = 0;
        setSbPanel(1, linkPanelText());
        refreshLinkStatus();
        updatePortMenuChecks();
        updateRecordIndicator();
        playbackStarted();
    });
    // Started only after the handler is connected, so even a very short read cannot finish
    // unnoticed.
    m_playbackReader->start();
    return true;
}

// A path ending in the csv suffix, in upper or lower case, has that ending replaced by the wire
// log's; the base name stays as it is. Other paths come back unchanged. Whether the resulting file
// exists is not checked here; the read finds out.
QString TForm1::WireLogBeside(const QString &chosen)
{
    // The recorder writes both files with one base name, side by side.
    if (!chosen.endsWith(Recorder::csvSuffix(), Qt::CaseInsensitive))
        return chosen;
    return chosen.left(chosen.size() - Recorder::csvSuffix().size()) + Recorder::wireLogSuffix();
}

// Blocks until the read is over, as nothing here interrupts it. Disconnecting first keeps a read
// that ends during the wait from starting a playback, and the wait must precede the delete because
// a QThread may not be destroyed while running.
void TForm1::waitForPlaybackReader()
{
    if (!m_playbackReader)
        return;
    m_playbackReader->disconnect(this);
    m_playbackReader->wait();
    delete m_playbackReader;
    m_playbackReader = nullptr;
}
