#pragma once

// A byte port for window tests: never touches hardware, opens only the names
// a test allows, and records every byte written with the time it was written.
// Its state outlives the port (the window's Tecu owns and replaces ports).

#include "ecu/byteport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QVector>

#include <memory>

struct UiPortLog {
    QStringList openable;  // names open() accepts
    QStringList openCalls; // every name open() was asked for
    QByteArray bytes;      // everything written, in order
    QVector<qint64> byteMs; // time of each byte in bytes
    qint64 closedMs = -1;  // when the port was last closed while open
    QElapsedTimer clock;

    UiPortLog() { clock.start(); }

    // Start times of every occurrence of frame in the written bytes from
    // byte index `from` on.
    QVector<qint64> frameTimes(const QByteArray &frame, qsizetype from = 0) const
    {
        QVector<qint64> times;
        for (qsizetype at = bytes.indexOf(frame, from); at >= 0; at = bytes.indexOf(frame, at + 1))
            times << byteMs.at(at);
        return times;
    }
};

class UiFakePort : public BytePort {
public:
    explicit UiFakePort(std::shared_ptr<UiPortLog> log) : m_log(std::move(log)) {}

    void setPortName(const QString &name) override { m_name = name; }
    QString portName() const override { return m_name; }
    bool open() override
    {
        m_log->openCalls << m_name;
        m_open = m_log->openable.contains(m_name);
        return m_open;
    }
    void close() override
    {
        if (m_open)
            m_log->closedMs = m_log->clock.elapsed();
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    bool write(const std::uint8_t *data, std::size_t count) override
    {
        if (!m_open)
            return false;
        const qint64 now = m_log->clock.elapsed();
        m_log->bytes.append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
        for (std::size_t i = 0; i < count; ++i)
            m_log->byteMs << now;
        return true;
    }
    bool takeByte(std::uint8_t &) override { return false; }
    void flushInput() override {}
    void flushOutput() override {}

private:
    std::shared_ptr<UiPortLog> m_log;
    QString m_name;
    bool m_open = false;
};
