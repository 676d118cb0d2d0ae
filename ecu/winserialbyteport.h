#pragma once

#include "byteport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// BytePort on a Windows COM port through the Win32 API: 19200 baud 8N1, no
// flow control, DTR/RTS raised, 4096-byte buffers. A reader thread takes
// what the line brings (ReadFile with read timeouts, so it also wakes when
// nothing comes) and hands it to the GUI thread as one data-available
// notification at a time; a writer thread puts queued frames on the line,
// so write() never waits for the device. close() lets what was queued leave
// first, within a bounded wait.
class WinSerialBytePort : public BytePort {
public:
    WinSerialBytePort();
    ~WinSerialBytePort() override;

    void setPortName(const QString &name) override;
    QString portName() const override;
    bool open() override;
    OpenError lastOpenError() const override { return m_openError; }
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    static constexpr int kBaudRate = 19200;
    static constexpr int kBufferSize = 4096;
    static constexpr double kByteMs = 10.0 * 1000.0 / kBaudRate;
    static constexpr int kDrainSlackMs = 25;
    static constexpr int kDrainMaxMs = 250;
    // A read hands over what came once the line has been quiet for
    // kReadGapMs, and at the latest after kReadTimeoutMs (also when nothing
    // came, so the reader looks round and asks again).
    static constexpr int kReadGapMs = 5;
    static constexpr int kReadTimeoutMs = 20;

    // "COM3" -> "\\.\COM3" (the only form that reaches COM10 and above);
    // a "\\.\" name passes through.
    static QString systemLocation(const QString &name);
    // The reason for a failed CreateFileW from its GetLastError() code.
    // Windows says "access denied" for a port another program holds (COM
    // ports are opened exclusively), so that is "in use", as on Linux.
    static OpenError classifyOpenError(unsigned long win32Error);

    struct PortInfo {
        QString name;         // "COM3"
        QString description;  // "USB Serial Port", where Windows has one
        QString manufacturer; // "FTDI", where Windows has one
    };
    // The ports Windows has (HARDWARE\DEVICEMAP\SERIALCOMM), with the
    // adapter's name from its device entry where there is one.
    static QList<PortInfo> availablePorts();

private:
    struct Link;
    void deliver(unsigned generation);
    void lost(unsigned generation);
    void shutDown(bool drainFirst);
    std::size_t waiting() const;

    // Lives on the GUI thread: the reader's notifications are queued to it,
    // and die with the port.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<Link> m_link;
    QString m_name;
    unsigned m_generation = 0;
    OpenError m_openError = OpenError::None;
};
