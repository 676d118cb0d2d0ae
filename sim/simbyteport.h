#pragma once

// SimBytePort: the BytePort of demo mode. It owns an EcuSimulator running in
// real time and behaves like a serial device: open() starts the simulated
// ECU's clock and close() stops it; what the ECU sends is buffered and
// announced like any in-process port's. Its name is "DEMO".

#include "sim/ecusimulator.h"
#include "sim/inprocessbyteport.h"

#include <QString>

class SimBytePort : public InProcessBytePort {
public:
    // The demo ECU runs on `clock`'s time.
    explicit SimBytePort(Clock &clock = Clock::system());
    ~SimBytePort() override;

    // The simulated ECU, for fault modes, set-up and tests.
    EcuSimulator &simulator() { return m_sim; }
    static constexpr int kDemoIntervalMs = 25;

    static QString defaultName() { return QStringLiteral("DEMO"); }

protected:
    void startFarEnd() override;
    void stopFarEnd() override;
    void sendToFarEnd(const QByteArray &bytes) override;

private:
    EcuSimulator m_sim;
};
