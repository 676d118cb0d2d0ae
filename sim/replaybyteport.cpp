/*
 * Joins a wire-log player to the port: recorded bytes leave through deliver(), the program's
 * writes enter through receiveFromPc().
 */
#include "replaybyteport.h"

ReplayBytePort::ReplayBytePort(WireLog::Recording recording, double speed, Clock &clock)
    : InProcessBytePort(defaultName())
    , m_player(std::move(recording), clock)
{
    m_player.setSpeed(speed);
    m_player.onTransmit = [this](const QByteArray &bytes) { deliver(bytes); };
    // Looks onFinished up at the end of playback, so it may be set late or left empty.
    m_player.onFinished = [this] {
        if (onFinished)
            onFinished();
    };
}

ReplayBytePort::~ReplayBytePort()
{
    m_player.stop();
    // Both callbacks capture this, so neither may outlive the port.
    m_player.onTransmit = nullptr;
    m_player.onFinished = nullptr;
}

void ReplayBytePort::stopFarEnd()
{
    // A later open plays the drive again from the start.
    m_player.stop();
}

void ReplayBytePort::sendToFarEnd(const QByteArray &bytes)
{
    m_player.receiveFromPc(bytes);
}
