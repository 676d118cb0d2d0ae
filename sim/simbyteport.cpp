#include "simbyteport.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <limits>

SimBytePort::SimBytePort()
    : m_context(std::make_unique<QObject>())
{
    m_sim.onTransmit = [this](const QByteArray &bytes) { deliver(bytes); };
    // The link itself ticks every 25 ms: waking the window more often for
    // the demo ECU would cost CPU and show nothing sooner.
    m_sim.setRealTimeInterval(kDemoIntervalMs);
}

SimBytePort::~SimBytePort()
{
    m_sim.stop();
    m_sim.onTransmit = nullptr;
    // Destroying m_context discards any notification still queued for it.
}

void SimBytePort::setPortName(const QString &name)
{
    m_name = name;
}

QString SimBytePort::portName() const
{
    return m_name;
}

bool SimBytePort::open()
{
    if (!m_open) {
        m_open = true;
        m_sim.start();
    }
    return true;
}

void SimBytePort::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_sim.stop();
    flushInput();
}

bool SimBytePort::isOpen() const
{
    return m_open;
}

bool SimBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_open)
        return false;
    if (count > 0)
        m_sim.receiveFromPc(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count)));
    return true;
}

bool SimBytePort::takeByte(std::uint8_t &byte)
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

void SimBytePort::flushInput()
{
    m_input.clear();
    m_readPos = 0;
}

void SimBytePort::flushOutput()
{
    // Written bytes reach the simulated ECU at once; nothing waits.
}

void SimBytePort::deliver(const QByteArray &bytes)
{
    if (!m_open)
        return;
    if (m_readPos > 0) { // drop what has been taken before growing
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

void SimBytePort::notify()
{
    m_notifyPending = false;
    const qsizetype waiting = bytesAvailable();
    if (!m_open || waiting <= 0 || !onDataAvailable)
        return;
    onDataAvailable(static_cast<std::uint16_t>(std::min<qsizetype>(waiting, std::numeric_limits<std::uint16_t>::max())));
}
