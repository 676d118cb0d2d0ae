#pragma once

// The one fake device of the tests: Tecu (or the window) talks to it as to a
// serial port, and the test sees and steers both ends.
//
// - Every byte handed to write() is kept in `written`, also when the port
//   is closed (so a test of "a closed port sends nothing" sees a write that
//   should not have happened); write() says false then, as a device would,
//   and nothing reaches the far end.
// - The test hands bytes in with deliver(), which raises the data-available
//   notification at once, or lets a far end speak: `farEnd` hears what the
//   port accepted, queue() holds its answer and pump() hands it over, as a
//   serial device does in its own time (simport.h puts the simulated ECU
//   there).
// - Failures: `canOpen`, `failTake`, and vanish() for a
//   device pulled out under the open port.
// - Window tests, whose Tecu makes and replaces ports, give each port the
//   same FakePortLog: it outlives the ports, opens only the names the test
//   allows and keeps what they wrote with the time it was written.

#include "ecu/byteport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>

class EcuSimulator;

struct FakePortLog {
    QStringList openable;  // names open() accepts
    QStringList openCalls; // every name open() was asked for
    QByteArray bytes;      // everything written, in order
    QVector<qint64> byteMs; // time of each byte in bytes
    qint64 closedMs = -1;  // when the port was last closed while open
    QElapsedTimer clock;

    FakePortLog() { clock.start(); }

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

class FakePort : public BytePort {
public:
    FakePort() = default;
    explicit FakePort(std::shared_ptr<FakePortLog> sharedLog) : log(std::move(sharedLog)) {}

    void setPortName(const QString &n) override { name = n; }
    QString portName() const override { return name; }
    bool open() override
    {
        ++openCalls;
        if (log)
            log->openCalls << name;
        opened = canOpen && (!log || log->openable.contains(name));
        return opened;
    }
    void close() override
    {
        if (opened && log)
            log->closedMs = log->clock.elapsed();
        opened = false;
    }
    bool isOpen() const override { return opened; }
    bool write(const std::uint8_t *data, std::size_t count) override
    {
        const QByteArray b(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
        written += b;
        if (log) {
            const qint64 now = log->clock.elapsed();
            log->bytes += b;
            for (std::size_t i = 0; i < count; ++i)
                log->byteMs << now;
        }
        if (!opened)
            return false;
        if (farEnd)
            farEnd(b);
        return true;
    }
    bool takeByte(std::uint8_t &b) override
    {
        if (failTake || rx.isEmpty())
            return false;
        b = static_cast<std::uint8_t>(rx.at(0));
        rx.remove(0, 1);
        return true;
    }
    void flushInput() override
    {
        ++inputFlushes;
        rx.clear();
    }
    void flushOutput() override { ++outputFlushes; }

    // The device goes away under the open port (adapter pulled): the port
    // closes itself and says so, as the serial port does.
    void vanish()
    {
        opened = false;
        canOpen = false;
        if (onVanished)
            onVanished();
    }

    // Queues bytes and raises the data-available notification for them.
    void deliver(const QByteArray &bytes)
    {
        rx += bytes;
        if (!rx.isEmpty() && onDataAvailable)
            onDataAvailable(static_cast<std::uint16_t>(std::min<qsizetype>(rx.size(), 65535)));
    }
    QByteArray takeWritten()
    {
        QByteArray w = written;
        written.clear();
        return w;
    }

    // The far end's answer, held until pump() hands it over.
    void queue(const QByteArray &bytes) { pending += bytes; }
    void pump()
    {
        const QByteArray b = pending;
        pending.clear();
        deliver(b);
    }
    // The simulated ECU at the far end, when simport.h put one there.
    EcuSimulator &sim() const { return *simulator; }

    QString name;
    bool opened = false;
    bool canOpen = true;
    bool failTake = false;
    int openCalls = 0;
    int inputFlushes = 0;
    int outputFlushes = 0;
    QByteArray written; // every byte handed to write()
    QByteArray rx;      // delivered, not yet taken
    QByteArray pending; // queued by the far end, not yet pumped
    std::function<void(const QByteArray &)> farEnd;
    std::shared_ptr<FakePortLog> log;
    std::shared_ptr<EcuSimulator> simulator;
};
