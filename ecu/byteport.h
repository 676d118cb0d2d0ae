#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

// The byte-level port Tecu talks through. Production uses a serial device,
// tests a fake that records writes, demo mode the in-process simulated ECU;
// everything above this interface is the same for all three.
class BytePort {
public:
    virtual ~BytePort() = default;

    // Name of the device to open: "COM3", "ttyUSB0", "/dev/pts/7", "DEMO"...
    // An empty name means no port chosen.
    virtual void setPortName(const QString &name) = 0;
    virtual QString portName() const = 0;

    virtual bool open() = 0;

    // Why the last open() failed, so the fitter can be told plainly.
    enum class OpenError { None, NotFound, InUse, NoPermission, Other };
    virtual OpenError lastOpenError() const { return isOpen() ? OpenError::None : OpenError::Other; }
    // Closes the port. Bytes already queued reach the device first (with a
    // bounded wait: a dead device never holds the caller up for long).
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Queues bytes for sending; does not wait for the wire. False on failure.
    virtual bool write(const std::uint8_t *data, std::size_t count) = 0;
    // Takes one received byte; false when none could be taken.
    virtual bool takeByte(std::uint8_t &byte) = 0;
    virtual void flushInput() = 0;
    virtual void flushOutput() = 0;

    // Raised (on the GUI thread) with the number of bytes waiting.
    std::function<void(std::uint16_t)> onDataAvailable;
    // Raised (on the GUI thread, from the event loop) when the device went
    // away under an open port, e.g. a USB adapter was pulled. The port has
    // closed itself by then; open() may be tried again later.
    std::function<void()> onVanished;
};
