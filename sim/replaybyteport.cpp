#include "replaybyteport.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <limits>

ReplayBytePort::ReplayBytePort(WireLog::Recording recording, double speed)
    : m_player(std::move(recording))
    , m_context(std::make_unique<QObject>())
{
    m_player.setSpeed(speed);
    m_player.onTransmit = [this](const QByteArray &bytes) { deliver(bytes); };
    m_player.onFinished = [this] {
        if (onFinished)
            onFinished();
    };
}

ReplayBytePort::~ReplayBytePort()
{
    m_player.stop();
    m_player.onTransmit = nullptr;
    m_player.onFinished = nullptr;
}

void ReplayBytePort::setPortName(const QString &name)
{
    m_name = name;
}

QString ReplayBytePort::portName() const
{
    return m_name;
}

bool ReplayBytePort::open()
{
    m_open = true;
    return true;
}

void ReplayBytePort::close()
{
    if (!m_open)
        return;
    m_open = false;
    // A later open plays the drive again from the start.
    m_player.stop();
    flushInput();
}

bool ReplayBytePort::isOpen() const
{
    return m_open;
}

bool ReplayBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_open)
        return false;
    if (count > 0)
        m_player.receiveFromPc(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count)));
    return true;
}

bool ReplayBytePort::takeByte(std::uint8_t &byte)
{
    if (m_readPos >= m_input.size())
        return false;
    byte = static_cast<std::uint8_t>(m_input.at(m_readPos++));
    if (m_readPos == m_input.size()) {
        m_input.clear();
        m_readPos = 0;
    }
    return true;
}

void ReplayBytePort::flushInput()
{
    m_input.clear();
    m_readPos = 0;
}

void ReplayBytePort::flushOutput()
{
}

void ReplayBytePort::deliver(const QByteArray &bytes)
{
    if (!m_open)
        return;
    if (m_readPos > 0) {
        m_input.remove(0, m_readPos);
        m_readPos = 0;
    }
    const qsizetype room = kInputBufferSize - m_input.size();
    if (room <= 0)
        return;
    m_input.append(bytes.left(room));
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(m_context.get(), [this] { notify(); }, Qt::QueuedConnection);
    }
}

void ReplayBytePort::notify()
{
    m_notifyPending = false;
    const qsizetype waiting = m_input.size() - m_readPos;
    if (!m_open || waiting <= 0 || !onDataAvailable)
        return;
    onDataAvailable(static_cast<std::uint16_t>(std::min<qsizetype>(waiting, std::numeric_limits<std::uint16_t>::max())));
}
