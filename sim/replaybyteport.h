#pragma once

// ReplayBytePort: a BytePort that plays a wire log back as if the ECU were
// there. What the ECU sent in the recording arrives at its recorded pace,
// from the program's first request on; everything the program writes is
// swallowed (the recorded ECU cannot act on it). Delivery is queued through
// the event loop, like SimBytePort's. Its name is "REPLAY".

#include "ecu/byteport.h"
#include "sim/wirelogplayer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QObject;

class ReplayBytePort : public BytePort {
public:
    explicit ReplayBytePort(WireLog::Recording recording, double speed = 1.0);
    ~ReplayBytePort() override;
    ReplayBytePort(const ReplayBytePort &) = delete;
    ReplayBytePort &operator=(const ReplayBytePort &) = delete;

    void setPortName(const QString &name) override;
    QString portName() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t *data, std::size_t count) override;
    bool takeByte(std::uint8_t &byte) override;
    void flushInput() override;
    void flushOutput() override;

    WireLogPlayer &player() { return m_player; }
    // Raised once when the last recorded byte has been delivered.
    std::function<void()> onFinished;

    static QString defaultName() { return QStringLiteral("REPLAY"); }
    static constexpr qsizetype kInputBufferSize = 4096;

private:
    void deliver(const QByteArray &bytes);
    void notify();

    WireLogPlayer m_player;
    std::unique_ptr<QObject> m_context;
    QByteArray m_input;
    qsizetype m_readPos = 0;
    bool m_open = false;
    bool m_notifyPending = false;
    QString m_name = defaultName();
};
