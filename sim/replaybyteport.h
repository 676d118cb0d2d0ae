#pragma once

// ReplayBytePort: a BytePort that plays a wire log back as if the ECU were
// there. What the ECU sent in the recording arrives at its recorded pace,
// from the program's first request on; everything the program writes is
// swallowed (the recorded ECU cannot act on it). Delivery is queued through
// the event loop, like SimBytePort's. Its name is "REPLAY".

#include "sim/inprocessbyteport.h"
#include "recording/wirelogplayer.h"

#include <QString>

#include <functional>

class ReplayBytePort : public InProcessBytePort {
public:
    explicit ReplayBytePort(WireLog::Recording recording, double speed = 1.0, Clock &clock = Clock::system());
    ~ReplayBytePort() override;

    WireLogPlayer &player() { return m_player; }
    // Raised once when the last recorded byte has been delivered.
    std::function<void()> onFinished;

    static QString defaultName() { return QStringLiteral("REPLAY"); }

protected:
    void stopFarEnd() override;
    void sendToFarEnd(const QByteArray &bytes) override;

private:
    WireLogPlayer m_player;
};
