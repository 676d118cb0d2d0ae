#pragma once

#include "byteport.h"

#ifdef Q_OS_WIN
// No Qt Serial Port on Windows: the port of our own on the Win32 API.
#include "winserialbyteport.h"
using SerialBytePort = WinSerialBytePort;
#else

#include <memory>

class QSerialPort;

// BytePort on a real serial device through QSerialPort:
// 19200 baud 8N1, no flow control, DTR/RTS raised, 4096-byte buffers.
class SerialBytePort : public BytePort {
public:
    SerialBytePort();
    ~SerialBytePort() override;

    void setPortName(const QString &name) override;
    QString portName() const override;
    bool open() override;
    OpenError lastOpenError() const override { return m_openError; }
    // The reason for a failed open from QSerialPort's error and what the
    // system says of the device (it exists; this user may read and write it).
    static OpenError classifyOpenError(int serialPortError, bool exists, bool accessible);
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    static constexpr int kBaudRate = 19200;
    static constexpr int kBufferSize = 4096;
    // Time one byte takes on the wire (start, 8 data, stop bit), rounded up.
    static constexpr double kByteMs = 10.0 * 1000.0 / kBaudRate;
    // Longest a close waits for queued bytes to leave: a few frame times
    // beyond what the queue needs, so a dead device costs at most this.
    static constexpr int kDrainSlackMs = 25;
    static constexpr int kDrainMaxMs = 250;

    // "COM3" -> the system device for COM3 (itself on Windows, /dev/ttyS2
    // elsewhere); "ttyUSB0" -> /dev/ttyUSB0 elsewhere; paths pass through.
    static QString systemLocation(const QString &name);

private:
    // Waits (bounded) until every byte written so far has left for the line.
    void drain();
    void onError(int error);
    bool hungUp() const;

    std::unique_ptr<QSerialPort> m_port;
    QString m_name;
    bool m_opening = false;
    bool m_vanishQueued = false;
    unsigned m_openGeneration = 0;
    OpenError m_openError = OpenError::None;
};

#endif // Q_OS_WIN
