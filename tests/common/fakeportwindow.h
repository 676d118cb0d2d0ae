#pragma once

// The main window on a recording FakePort instead of a serial device, for
// tests that play the ECU's packets into it and read back what it wrote.

#include "tests/common/testwindow.h"
#include "tests/ecu/ecutestkit.h"

#include <memory>

// The window on a FakePort named "fake0".
// `port` is kept pointing at the port the window's Tecu opened last; the
// caller's pointer must outlive the window. The window waits on `clock`.
inline std::unique_ptr<TForm1> windowOnFakePort(const QString &iniPath, FakePort *&port,
                                                Clock &clock = Clock::system())
{
    TForm1::Options o = windowOptions(iniPath, QStringLiteral("fake0"), {QStringLiteral("fake0")});
    o.devicePortFactory = [&port] {
        auto p = std::make_unique<FakePort>();
        port = p.get();
        return p;
    };
    return std::make_unique<TForm1>(o, clock);
}
