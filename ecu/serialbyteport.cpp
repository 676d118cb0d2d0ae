#include "serialbyteport.h"

#include <QSerialPort>
#include <QRegularExpression>

#include <algorithm>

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
    // A vanished device (cable pulled, adapter unplugged) leaves the port
    // useless: close it, so everything above sees a closed port at once
    // instead of writing into nothing until the link watchdog runs out.
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError e) {
                         if (e == QSerialPort::ResourceError && m_port->isOpen())
                             m_port->close();
                     });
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
    if (m_name.isEmpty())
        return false;
    m_port->setPortName(systemLocation(m_name));
    m_port->setReadBufferSize(kBufferSize);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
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

void SerialBytePort::close()
{
    if (m_port->isOpen())
        m_port->close();
}

bool SerialBytePort::isOpen() const
{
    return m_port->isOpen();
}

bool SerialBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_port->isOpen())
        return false;
    return m_port->write(reinterpret_cast<const char *>(data), static_cast<qint64>(count))
        == static_cast<qint64>(count);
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
