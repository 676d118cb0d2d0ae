#include "serialbyteport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <termios.h>
#include <unistd.h>
#endif

SerialBytePort::SerialBytePort()
    : m_port(std::make_unique<QSerialPort>())
{
    QObject::connect(m_port.get(), &QSerialPort::readyRead, m_port.get(), [this] {
        // Hand over everything that waits; a notification carries at most
        // 65535 bytes, so loop until the buffer is drained or nobody takes.
        while (m_port->isOpen() && m_port->bytesAvailable() > 0 && onDataAvailable) {
            const qint64 before = m_port->bytesAvailable();
            onDataAvailable(static_cast<std::uint16_t>(std::min<qint64>(before, 65535)));
            if (m_port->bytesAvailable() >= before)
                break;
        }
    });
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError error) { onError(static_cast<int>(error)); });
}

SerialBytePort::~SerialBytePort()
{
    m_port->disconnect();
    if (m_port->isOpen())
        m_port->close();
}

void SerialBytePort::setPortName(const QString &name)
{
    m_name = name;
}

QString SerialBytePort::portName() const
{
    return m_name;
}

QString SerialBytePort::systemLocation(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"));
    const auto m = com.match(name);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n > 0)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QStringLiteral("/dev/") + name;
#endif
}

bool SerialBytePort::open()
{
    if (m_port->isOpen())
        m_port->close();
    m_openError = OpenError::NotFound;
    if (m_name.isEmpty())
        return false;
    m_port->setPortName(systemLocation(m_name));
    m_port->setReadBufferSize(kBufferSize);
    // Errors while the line is set up (a pseudo-terminal has no modem lines)
    // are no reason to give the device up.
    ++m_openGeneration;
    m_opening = true;
    const struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_opening};
    if (!m_port->open(QIODevice::ReadWrite)) {
        bool exists = true;
        bool accessible = true;
#ifdef Q_OS_UNIX
        const QByteArray path = systemLocation(m_name).toLocal8Bit();
        exists = ::access(path.constData(), F_OK) == 0;
        accessible = ::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES;
#endif
        m_openError = classifyOpenError(static_cast<int>(m_port->error()), exists, accessible);
        return false;
    }
#ifdef Q_OS_UNIX
    // QSerialPort's own lock goes by the name, and root passes its exclusive
    // open: a link and /dev/pts/N would give two programs one ECU. A lock
    // on the open device itself holds for every name that leads to it, and
    // ends with the descriptor (also when a program dies).
    if (::flock(static_cast<int>(m_port->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_port->close();
        m_openError = OpenError::InUse;
        return false;
    }
#endif
    m_openError = OpenError::None;
    m_port->setBaudRate(kBaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal cannot raise the modem lines; that is no error.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    return true;
}

BytePort::OpenError SerialBytePort::classifyOpenError(int serialPortError, bool exists, bool accessible)
{
    if (!exists || serialPortError == QSerialPort::DeviceNotFoundError)
        return OpenError::NotFound;
    if (!accessible)
        return OpenError::NoPermission;
    // The system says "permission" both for a device this user may not open
    // and for one another program holds; this user may open it, so it is
    // held.
    if (serialPortError == QSerialPort::PermissionError)
        return OpenError::InUse;
    return OpenError::Other;
}

void SerialBytePort::close()
{
    if (!m_port->isOpen())
        return;
    // QSerialPort::close() throws away what still waits in its write
    // buffer, and a release frame written just before must not be lost.
    drain();
    m_port->close();
}

void SerialBytePort::drain()
{
    auto queued = [this]() -> qint64 {
        qint64 n = m_port->bytesToWrite();
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
        // Bytes the driver holds but has not put on the line yet.
        int inDriver = 0;
        if (::ioctl(static_cast<int>(m_port->handle()), TIOCOUTQ, &inDriver) == 0 && inDriver > 0)
            n += inDriver;
#endif
        return n;
    };
    const qint64 initial = queued();
    if (initial <= 0)
        return;
    const int budgetMs = std::min(kDrainMaxMs, kDrainSlackMs + static_cast<int>(std::ceil(initial * kByteMs)));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < budgetMs) {
        if (m_port->bytesToWrite() > 0) {
            const int left = std::max(1, budgetMs - static_cast<int>(clock.elapsed()));
            if (!m_port->waitForBytesWritten(left))
                return; // device gone or too slow: stop waiting
            continue;
        }
        if (queued() <= 0)
            return;
        QThread::msleep(1);
    }
}

bool SerialBytePort::hungUp() const
{
#ifdef Q_OS_UNIX
    // A line whose device went away reads as end of file and polls as hung
    // up; QSerialPort then reports a plain read error, again and again.
    pollfd p{static_cast<int>(m_port->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void SerialBytePort::onError(int error)
{
    // A resource error, or a read or write error on a hung-up line, means
    // the device went away (adapter pulled, the far end of a pseudo-terminal
    // closed). Keeping it open would only spin on
    // its hang-up and hold the dead device; close it from the event loop
    // (not inside QSerialPort's own notification) and say so.
    if (m_opening || m_vanishQueued || !m_port->isOpen())
        return;
    const bool gone = error == QSerialPort::ResourceError
                      || ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && hungUp());
    if (!gone)
        return;
    m_vanishQueued = true;
    QMetaObject::invokeMethod(
        m_port.get(),
        [this, generation = m_openGeneration] {
            m_vanishQueued = false;
            if (!m_port->isOpen() || generation != m_openGeneration)
                return; // closed or reopened on purpose meanwhile
            m_port->clear();
            m_port->close();
            if (onVanished)
                onVanished();
        },
        Qt::QueuedConnection);
}

bool SerialBytePort::isOpen() const
{
    return m_port->isOpen();
}

bool SerialBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_port->isOpen())
        return false;
    if (m_port->write(reinterpret_cast<const char *>(data), static_cast<qint64>(count))
        != static_cast<qint64>(count))
        return false;
    // Hand the frame to the driver now, not on the next turn of the event
    // loop: frames leave when they are sent, so their spacing on the wire
    // is the spacing of the calls (the two release frames 100 ms apart).
    // Never blocks; what the driver cannot take now follows from the loop.
    m_port->flush();
    return true;
}

bool SerialBytePort::takeByte(std::uint8_t &byte)
{
    char c = 0;
    if (!m_port->isOpen() || !m_port->getChar(&c))
        return false;
    byte = static_cast<std::uint8_t>(c);
    return true;
}

void SerialBytePort::flushInput()
{
    if (m_port->isOpen())
        m_port->clear(QSerialPort::Input);
}

void SerialBytePort::flushOutput()
{
    if (m_port->isOpen())
        m_port->clear(QSerialPort::Output);
}
