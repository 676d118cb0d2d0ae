#pragma once

// SimBytePort: the BytePort of demo mode. It owns an EcuSimulator running in
// real time and behaves like a serial device: open() starts the simulated
// ECU's clock and close() stops it; what the ECU sends is buffered (4096
// bytes, like a serial input buffer; the excess is lost) and announced
// through onDataAvailable from the Qt event loop, queued, never from inside
// write(). Its name is "DEMO".

#include "ecu/byteport.h"
#include "sim/ecusimulator.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QObject;

class SimBytePort : public BytePort {
public:
    SimBytePort();
    ~SimBytePort() override;
    SimBytePort(const SimBytePort &) = delete;
    SimBytePort &operator=(const SimBytePort &) = delete;

    void setPortName(const QString &name) override;
    QString portName() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    // The simulated ECU, for fault modes, set-up and tests.
    EcuSimulator &simulator() { return m_sim; }
    static constexpr int kDemoIntervalMs = 25;

    // Bytes received and not yet taken.
    qsizetype bytesAvailable() const { return m_input.size() - m_readPos; }

    static constexpr qsizetype kInputBufferSize = 4096;
    static QString defaultName() { return QStringLiteral("DEMO"); }

private:
    void deliver(const QByteArray &bytes);
    void notify();

    EcuSimulator m_sim;
    std::unique_ptr<QObject> m_context; // receiver of the queued notifications
    QByteArray m_input;
    qsizetype m_readPos = 0;
    bool m_open = false;
    bool m_notifyPending = false;
    QString m_name = defaultName();
};
