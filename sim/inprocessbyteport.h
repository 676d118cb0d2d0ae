#pragma once

// InProcessBytePort: what a BytePort needs when its far end is an object in
// this process (the demo ECU, a played-back wire log) rather than a device.
// What the far end sends is buffered (4096 bytes, like a serial input
// buffer; the excess is lost) and announced through onDataAvailable from the
// Qt event loop, queued, never from inside write(). A subclass says how its
// far end starts, stops and takes the program's bytes.

#include "ecu/byteport.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QObject;

class InProcessBytePort : public BytePort {
public:
    ~InProcessBytePort() override;
    InProcessBytePort(const InProcessBytePort &) = delete;
    InProcessBytePort &operator=(const InProcessBytePort &) = delete;

    void setPortName(const QString &name) override;
    QString portName() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    // Bytes received and not yet taken.
    qsizetype bytesAvailable() const { return m_input.size() - m_readPos; }

    static constexpr qsizetype kInputBufferSize = 4096;

protected:
    explicit InProcessBytePort(QString name);

    // The far end's bytes for the program; dropped while the port is closed.
    void deliver(const QByteArray &bytes);

    // Called when the port goes from closed to open.
    virtual void startFarEnd() {}
    // Called when an open port closes, before its input is flushed.
    virtual void stopFarEnd() = 0;
    // The program's bytes (never empty) for the far end.
    virtual void sendToFarEnd(const QByteArray &bytes) = 0;

private:
    void notify();

    std::unique_ptr<QObject> m_context; // receiver of the queued notifications
    QByteArray m_input;
    qsizetype m_readPos = 0;
    bool m_open = false;
    bool m_notifyPending = false;
    QString m_name;
};
