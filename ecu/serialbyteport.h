#pragma once

#include "byteport.h"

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
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    static constexpr int kBaudRate = 19200;
    static constexpr int kBufferSize = 4096;

    // "COM3" -> the system device for COM3 (itself on Windows, /dev/ttyS2
    // elsewhere); "ttyUSB0" -> /dev/ttyUSB0 elsewhere; paths pass through.
    static QString systemLocation(const QString &name);

private:
    std::unique_ptr<QSerialPort> m_port;
    QString m_name;
};
