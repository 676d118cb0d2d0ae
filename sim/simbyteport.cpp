#include "simbyteport.h"

SimBytePort::SimBytePort(Clock &clock)
    : InProcessBytePort(defaultName())
{
    m_sim.setClock(clock);
    m_sim.onTransmit = [this](const QByteArray &bytes) { deliver(bytes); };
    // The link itself ticks every 25 ms: waking the window more often for
    // the demo ECU would cost CPU and show nothing sooner.
    m_sim.setRealTimeInterval(kDemoIntervalMs);
}

SimBytePort::~SimBytePort()
{
    m_sim.stop();
    m_sim.onTransmit = nullptr;
}

void SimBytePort::startFarEnd()
{
    m_sim.start();
}

void SimBytePort::stopFarEnd()
{
    m_sim.stop();
}

void SimBytePort::sendToFarEnd(const QByteArray &bytes)
{
    m_sim.receiveFromPc(bytes);
}
