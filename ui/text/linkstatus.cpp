/*
 * Picks one status bar text for a state by testing in a fixed order: reconnecting, closed port,
 * playback, then the link's step. The first match returns, so the order decides which text wins
 * when several conditions hold.
 */
#include "ui/text/linkstatus.h"

#include "ui/text/extratexts.h"

// The using declaration hides this function's own name, so the unqualified calls below reach
// ExtraTexts::text.
QString LinkStatus::text(const State &s, const QString &code)
{
    using ExtraTexts::text;
    if (s.reconnecting)
        return text(ExtraTexts::kPortGone, code);
    if (!s.portOpen) {
        if (!s.portChosen)
            return text(ExtraTexts::kNoPort, code);
        switch (s.openError) {
        case BytePort::OpenError::NotFound:
            return text(ExtraTexts::kPortNotFound, code).arg(s.portName);
        case BytePort::OpenError::InUse:
            return text(ExtraTexts::kPortInUse, code).arg(s.portName);
        case BytePort::OpenError::NoPermission:
            return text(ExtraTexts::kPortNoPermission, code).arg(s.portName);
        case BytePort::OpenError::Other:
            return text(ExtraTexts::kPortFailed, code).arg(s.portName);
        case BytePort::OpenError::None:
            break;
        }
        return text(ExtraTexts::kNoPort, code);
    }
    // A playback is no ECU: no "live data", and at its end no waiting.
    if (!s.playbackFile.isEmpty()) {
        if (s.playbackEnded)
            return text(ExtraTexts::kPlaybackEndedHint, code).arg(s.playbackFile);
        // A playback still below step 4 falls through to the switch: at linkState 2 it shows
        // kVersionReceived, as a live link would.
        if (s.linkState >= 4)
            return text(ExtraTexts::kPlaybackStatus, code).arg(s.playbackFile);
    }
    switch (s.linkState) {
    case 1:
        return text(ExtraTexts::kMapReceived, code);
    case 2:
        return text(ExtraTexts::kVersionReceived, code);
    case 3:
        return text(ExtraTexts::kSettingsReceived, code);
    case 4: // live data received; link-up is announced in this very tick
        return text(ExtraTexts::kLiveData, code);
    case 5:
        return text(s.uploading ? ExtraTexts::kUploading : ExtraTexts::kLiveData, code);
    // Takes 0 and every value above 5.
    default:
        return text(s.ecuBusy ? ExtraTexts::kEcuBusy : ExtraTexts::kWaitingForEcu, code);
    }
}
