// The playback transport: play/pause, the position in recorded time and the
// speed, shown under the pages while a recording plays.

#include "ui/window/Unit1.h"

#include "ui/text/extratexts.h"
#include "ui/text/rtlmarks.h"

#include "ecu/ecuclass_k8.h"
#include "sim/replaybyteport.h"
#include "widgets/scope.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace {

// Milliseconds between refreshes, so at normal speed the whole-second time readout lags the player
// by a quarter of a second at most.
constexpr int kTransportRefreshMs = 250;
constexpr int kMsgPause = 17;
constexpr int kMsgContinue = 18;

// Whole seconds, rounded down, with hours only from 3600 s on: 65000 ms gives "1:05", 3725000 ms
// gives "1:02:05". A negative time reads "0:00".
QString clock(qint64 ms)
{
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Builds the bar hidden and without a parent, for the caller to place. m_clock must be set before,
// since the refresh timer is made on it here; the timer stays stopped until playbackStarted.
QWidget *TForm1::buildPlaybackBar()
{
    playbackBar = new QFrame;
    playbackBar->setObjectName(QStringLiteral("playbackBar"));
    playbackBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *row = new QHBoxLayout(playbackBar);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);

    playbackPlay = new QToolButton;
    playbackPlay->setObjectName(QStringLiteral("playbackPlay"));
    playbackPlay->setAutoRaise(false);
    playbackPosition = new QSlider(Qt::Horizontal);
    playbackPosition->setObjectName(QStringLiteral("playbackPosition"));
    // Slider values are milliseconds of recorded time. The range stays empty until playbackStarted
    // sets it to the recording's length.
    playbackPosition->setRange(0, 0);
    playbackPosition->setSingleStep(1000);  // arrows: a second
    playbackPosition->setPageStep(10000);   // page keys: ten seconds
    // Right to left would put the drive's start on the right.
    playbackPosition->setLayoutDirection(Qt::LeftToRight);
    playbackTime = new QLabel;
    playbackTime->setObjectName(QStringLiteral("playbackTime"));
    playbackTime->setLayoutDirection(Qt::LeftToRight);
    playbackTime->setMinimumWidth(playbackTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")));
    playbackSpeed = new QComboBox;
    playbackSpeed->setObjectName(QStringLiteral("playbackSpeed"));
    // Embedded left to right: "×10" would read "10×" in Arabic and Farsi.
    for (int factor : kPlaybackSpeeds)
        playbackSpeed->addItem(RtlMarks::leftToRight(QStringLiteral("×%1").arg(factor), true), factor);

    row->addWidget(playbackPlay);
    row->addWidget(playbackPosition, 1);
    row->addWidget(playbackTime);
    row->addWidget(playbackSpeed);
    playbackBar->hide();

    connect(playbackPlay, &QToolButton::clicked, this, [this] { playbackPlayClick(); });
    // Dragging shows the time under the handle; letting go goes there.
    connect(playbackPosition, &QSlider::sliderMoved, this, [this](int ms) {
        // Only the label follows the drag. updatePlaybackBar leaves slider and label alone while
        // the handle is held, so a timer tick cannot overwrite this text.
        if (player())
            playbackTime->setText(clock(ms) + QStringLiteral(" / ") + clock(player()->recording().durationMs()));
    });
    connect(playbackPosition, &QSlider::sliderReleased, this, [this] { playbackSeek(playbackPosition->value()); });
    // Keys and clicks on the groove move it without a drag.
    connect(playbackPosition, &QSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before the slider's value has taken the new position, so the
        // seek waits for the next pass of the event loop. SliderMove is left out because a drag
        // seeks on release.
        if (action != QAbstractSlider::SliderMove && !playbackPosition->isSliderDown())
            QTimer::singleShot(0, this, [this] { playbackSeek(playbackPosition->value()); });
    });
    // activated comes from the user's choice only, so playbackSetSpeed can select an entry itself
    // without being called again.
    connect(playbackSpeed, &QComboBox::activated, this,
            [this](int index) { playbackSetSpeed(playbackSpeed->itemData(index).toInt()); });

    m_playbackUiTimer = new ClockTimer(*m_clock, this);
    m_playbackUiTimer->setObjectName(QStringLiteral("playbackUiTimer"));
    m_playbackUiTimer->setInterval(kTransportRefreshMs);
    connect(m_playbackUiTimer, &ClockTimer::timeout, this, [this] { updatePlaybackBar(); });
    return playbackBar;
}

void TForm1::applyPlaybackTexts()
{
    if (!playbackBar)
        return;
    // The button shows what a click will do: play while paused or at the end, pause otherwise.
    const bool showsPlay = m_playbackPaused || (player() && player()->isFinished());
    playbackPlay->setIcon(style()->standardIcon(showsPlay ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    playbackPlay->setAccessibleName(LangMsg(showsPlay ? kMsgContinue : kMsgPause));
    playbackPlay->setToolTip(playbackPlay->accessibleName());
    playbackPosition->setAccessibleName(ExtraText(ExtraTexts::kPlaybackPosition));
    playbackSpeed->setAccessibleName(ExtraText(ExtraTexts::kPlaybackSpeed));
    playbackSpeed->setToolTip(playbackSpeed->accessibleName());
}

// Null unless playback is active and the Ecu's port is a replay port. The player is reached
// through that port, so callers fetch it anew each time instead of storing it.
WireLogPlayer *TForm1::player() const
{
    if (!m_playbackActive || !Ecu)
        return nullptr;
    auto *replay = dynamic_cast<ReplayBytePort *>(Ecu->Port.get());
    return replay ? &replay->player() : nullptr;
}

bool TForm1::isPlaybackPaused() const
{
    return m_playbackActive && m_playbackPaused;
}

qint64 TForm1::playbackPositionMs() const
{
    return player() ? player()->positionMs() : 0;
}

// player() must already find the replay port here, or speed and range are left as they were. The
// speed chosen in the box earlier carries over to the new recording.
void TForm1::playbackStarted()
{
    m_playbackPaused = false;
    if (WireLogPlayer *p = player()) {
        const int factor = playbackSpeed->currentData().toInt();
        // An entry without a number converts to 0, which falls back to normal speed.
        p->setSpeed(factor > 0 ? factor : 1);
        // The slider holds an int, so a longer recording is cut at INT_MAX ms, about 24.8 days.
        playbackPosition->setRange(0, int(std::min<qint64>(p->recording().durationMs(), INT_MAX)));
    }
    playbackPosition->setValue(0);
    playbackBar->show();
    m_playbackUiTimer->start();
    // Needed besides the next call, which returns before setting any texts when there is no
    // player.
    applyPlaybackTexts();
    updatePlaybackBar();
}

// Undoes what a pause stopped. The paused flag is read before it is cleared, because only a pause
// from here has stopped LinkTimer. The null checks allow a call before the bar is built.
void TForm1::playbackEnded()
{
    if (m_playbackPaused && Ecu) {
        // The link's clock was held with the recording: a real port needs it.
        Ecu->LinkTimer->start();
    }
    m_playbackPaused = false;
    if (m_playbackUiTimer)
        m_playbackUiTimer->stop();
    if (playbackBar)
        playbackBar->hide();
    // A pause may have left the scopes inactive; they run again unless they are frozen separately.
    for (Scope *scope : {regpresa, VrScope1, injScope})
        scope->setActive(!m_scopesFrozen);
}

void TForm1::playbackPlayClick()
{
    WireLogPlayer *p = player();
    if (!p)
        return;
    if (!p->isStarted())
        return; // the program's first request starts it
    // A playback that is paused at its end takes the next branch instead, so that the LinkTimer
    // stopped by the pause is started again.
    if (p->isFinished() && !m_playbackPaused) {
        p->seek(0); // from the start again
    } else if (m_playbackPaused) {
        m_playbackPaused = false;
        // Ecu needs no check in these branches: player() returns a player only when there is one.
        Ecu->LinkTimer->start();
        p->resume();
    } else {
        m_playbackPaused = true;
        p->pause();
        // The recorded ECU says nothing while held: the link's watchdog
        // must not count that as a lost link, nor the scopes as a flat line.
        Ecu->LinkTimer->stop();
    }
    // Two independent reasons can hold the scopes, so resuming does not release scopes that are
    // frozen.
    for (Scope *scope : {regpresa, VrScope1, injScope})
        scope->setActive(!m_scopesFrozen && !m_playbackPaused);
    applyPlaybackTexts();
    updatePlaybackBar();
}

// Takes a position in recorded time, whatever the speed. The bar is refreshed at once instead of
// at the next timer tick.
void TForm1::playbackSeek(qint64 recordedMs)
{
    if (WireLogPlayer *p = player()) {
        p->seek(recordedMs);
        updatePlaybackBar();
    }
}

// Works without a player too: the box then keeps the choice and playbackStarted applies it. A
// factor that is not in the list still reaches the player, but findData gives -1 and the box stays
// as it is.
void TForm1::playbackSetSpeed(int factor)
{
    if (WireLogPlayer *p = player())
        p->setSpeed(factor);
    const int index = playbackSpeed->findData(factor);
    if (index >= 0 && index != playbackSpeed->currentIndex())
        playbackSpeed->setCurrentIndex(index);
}

// Runs on each timer tick and after a start, click or seek. It copies the player's state to the
// bar and never seeks.
void TForm1::updatePlaybackBar()
{
    WireLogPlayer *p = player();
    if (!p || !playbackBar)
        return;
    const qint64 at = p->positionMs();
    if (!playbackPosition->isSliderDown()) {
        const QSignalBlocker quiet(playbackPosition);
        // Same INT_MAX limit as the range set in playbackStarted, so the conversion to int cannot
        // overflow.
        playbackPosition->setValue(int(std::min<qint64>(at, INT_MAX)));
        playbackTime->setText(clock(at) + QStringLiteral(" / ") + clock(p->recording().durationMs()));
    }
    applyPlaybackTexts(); // at the end the button offers to play again
}
