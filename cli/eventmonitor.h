#pragma once

#include <QString>

#include <functional>

class Tecu;

// Subscribes to every Tecu event and turns each one into a text line:
// the event name, then its arguments in decimal separated by single blanks.
// Around the link it behaves like the main window: events on at start and
// on link-up (with a full re-announcement), off on link loss.
class EventMonitor {
public:
    using LineSink = std::function<void(const QString &)>;

    EventMonitor(Tecu &ecu, LineSink sink);

    // Sets EventsEnabled and re-announces the whole image once.
    void start();

    // Optional hooks for the calibrate mode.
    std::function<void()> onLinkUp;
    std::function<void(unsigned state, unsigned count, unsigned code)> onProgress;
    // Right after the OnLinkUp or OnLinkLost line, before anything else.
    std::function<void()> onLinkChange;

private:
    void wire();
    void emitLine(const QString &line) const;

    Tecu &m_ecu;
    LineSink m_sink;
};
