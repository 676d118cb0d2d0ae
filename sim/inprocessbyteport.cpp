/*
 * Holds the far end's bytes until the program takes them. deliver() appends to m_input and queues
 * one notify(), which reports the waiting count; takeByte() then walks m_readPos through the
 * buffer. Writes go the other way without buffering, straight into the subclass's sendToFarEnd().
 */
#include "inprocessbyteport.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <limits>

InProcessBytePort::InProcessBytePort(QString name)
    : m_context(std::make_unique<QObject>())
    , m_name(std::move(name))
{
}

// Destroying m_context discards any notification still queued for it.
InProcessBytePort::~InProcessBytePort() = default;

void InProcessBytePort::setPortName(const QString &name)
{
    m_name = name;
}

QString InProcessBytePort::portName() const
{
    return m_name;
}

bool InProcessBytePort::open()
{
    if (!m_open) {
        m_open = true;
        // m_open is already true here, so bytes a far end sends while starting are accepted by
        // deliver().
        startFarEnd();
    }
    return true;
}

void InProcessBytePort::close()
{
    if (!m_open)
        return;
    // Cleared first, so whatever the far end sends while stopping is dropped.
    m_open = false;
    stopFarEnd();
    flushInput();
}

bool InProcessBytePort::isOpen() const
{
    return m_open;
}

bool InProcessBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_open)
        return false;
    if (count > 0)
        sendToFarEnd(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count)));
    return true;
}

bool InProcessBytePort::takeByte(std::uint8_t &byte)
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

void InProcessBytePort::flushInput()
{
    m_input.clear();
    m_readPos = 0;
}

void InProcessBytePort::flushOutput()
{
    // Written bytes reach the far end at once; nothing waits.
}

void InProcessBytePort::deliver(const QByteArray &bytes)
{
    if (!m_open)
        return;
    if (m_readPos > 0) { // drop what has been taken before growing
        m_input.remove(0, m_readPos);
        m_readPos = 0;
    }
    // The oldest bytes win: with 4000 waiting, a chunk of 200 keeps its first 96.
    const qsizetype room = kInputBufferSize - m_input.size();
    if (room <= 0)
        return;
    m_input.append(bytes.left(room));
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(m_context.get(), [this] { notify(); }, Qt::QueuedConnection);
    }
}

void InProcessBytePort::notify()
{
    // Cleared before the callback, so bytes delivered during it queue a new notification. Bytes
    // the handler leaves untaken are not announced again until the next deliver().
    m_notifyPending = false;
    // Counted now, not when queued: the bytes may have been taken or flushed since.
    const qsizetype waiting = bytesAvailable();
    if (!m_open || waiting <= 0 || !onDataAvailable)
        return;
    onDataAvailable(static_cast<std::uint16_t>(std::min<qsizetype>(waiting, std::numeric_limits<std::uint16_t>::max())));
}
