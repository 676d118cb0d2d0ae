#pragma once

// The simulated ECU standing where the serial device stands, on a driven
// clock: the link's bytes go straight to the simulator, and the port's
// pump() hands what it sent back to the link as a serial device would. A
// test advances the simulator and calls the link's tick itself, so minutes
// of engine time take a fraction of a second and every run with the same
// seed is the same.

#include "tests/common/fakeport.h"
#include "sim/ecusimulator.h"

#include <memory>

// A FakePort with `simulator` at its far end, kept as long as the port.
inline std::unique_ptr<FakePort> simulatedEcuPort(std::shared_ptr<EcuSimulator> simulator)
{
    auto port = std::make_unique<FakePort>();
    FakePort *p = port.get();
    EcuSimulator *sim = simulator.get();
    sim->onTransmit = [p](const QByteArray &b) { p->queue(b); };
    port->farEnd = [sim](const QByteArray &b) { sim->receiveFromPc(b); };
    port->simulator = std::move(simulator);
    return port;
}

// On a simulator the test already set up (it must outlive the port).
inline std::unique_ptr<FakePort> simulatedEcuPort(EcuSimulator &simulator)
{
    return simulatedEcuPort(std::shared_ptr<EcuSimulator>(&simulator, [](EcuSimulator *) {}));
}

// On a simulator of its own, reached as port->sim().
inline std::unique_ptr<FakePort> simulatedEcuPort()
{
    return simulatedEcuPort(std::make_shared<EcuSimulator>());
}
