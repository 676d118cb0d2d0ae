#pragma once

// The simulated ECU standing where the serial device stands, on a driven
// clock: the link's bytes go straight to the simulator, and pump() hands
// what it sent back to the link as a serial device would. A test advances
// the simulator and calls the link's tick itself, so minutes of engine time
// take a fraction of a second and every run with the same seed is the same.

#include "ecu/byteport.h"
#include "sim/ecusimulator.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

// The simulator standing where the serial device stands: its own, or one
// the test already set up.
class SimTimePort : public BytePort {
public:
    SimTimePort() : SimTimePort(m_own) {}
    explicit SimTimePort(EcuSimulator &simulator) : sim(simulator)
    {
        sim.onTransmit = [this](const QByteArray &b) { pending += b; };
    }
    void setPortName(const QString &n) override { name = n; }
    QString portName() const override { return name; }
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    bool write(const std::uint8_t *d, std::size_t n) override
    {
        sim.receiveFromPc(QByteArray(reinterpret_cast<const char *>(d), static_cast<qsizetype>(n)));
        return true;
    }
    bool takeByte(std::uint8_t &b) override
    {
        if (at >= rx.size())
            return false;
        b = static_cast<std::uint8_t>(rx.at(at++));
        return true;
    }
    void flushInput() override { rx.clear(); at = 0; }
    void flushOutput() override {}

    // Hands what the simulator sent to the PC side, as a serial device would.
    void pump()
    {
        rx = pending;
        pending.clear();
        at = 0;
        if (!rx.isEmpty() && onDataAvailable)
            onDataAvailable(static_cast<std::uint16_t>(std::min<qsizetype>(rx.size(), 65535)));
    }

private:
    EcuSimulator m_own; // before `sim`, which may refer to it

public:
    EcuSimulator &sim;
    QString name;
    bool opened = false;
    QByteArray pending, rx;
    qsizetype at = 0;
};

