#pragma once

#include "ecu/byteport.h"

#include <QString>

#include <cstdint>

// What the link to the ECU is doing, in plain words for the status bar:
// why the port did not open, or which set-up step the ECU has reached.
namespace LinkStatus {

struct State {
    bool portChosen = true;
    bool portOpen = false;
    // The device vanished under the open port; the link timer tries it again.
    bool reconnecting = false;
    // Why the last open failed (only read while the port is closed).
    BytePort::OpenError openError = BytePort::OpenError::None;
    QString portName;          // as the status bar shows it ("ttyUSB0", "COM3")
    std::uint32_t linkState = 0; // Tecu::LinkState
    bool ecuBusy = false;        // the last packet was the ECU's busy answer
    bool uploading = false;      // the upload dialog is sending a settings set
    QString playbackFile;        // the recording played back, if any
    bool playbackEnded = false;  // ... and its last byte has been played
};

// The text for the state in the language whose table code is languageCode.
QString text(const State &state, const QString &languageCode);

} // namespace LinkStatus
