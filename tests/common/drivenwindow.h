#pragma once

// A window on the demo ECU with time in the test's hands. The window is made
// on a DrivenClock, and so are its link, the demo ECU, the calibrations, the
// upload and every timer of its own (blinking, the map editor's one-second
// delay, the status note) and its session's waits (the store's answer, the
// release gap at close); advance(ms) moves that one
// clock on, in steps of the simulator's tick, delivering the ECU's bytes to
// the link after each step. What takes minutes of engine time (a
// calibration run, a watchdog running out) takes a fraction of a second,
// and the same run gives the same result every time.
//
//   DrivenClock clock;
//   TForm1 f(demoWindowOptions(ini), clock);
//   DrivenDemo time(f);
//   QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
//
// The window's queued calls, the zero-delay steps that only order window
// events (focus, a slider's seek) and the backup written on a thread of its
// own still go through the event loop: runUntilWithEvents and runUpload run
// it between steps.
// Keep one real-time test per behaviour on the real serial path (ecusim on
// a pseudo-terminal); use this for the scenarios that only need time.

#include "ui/dialogs/Unit7.h"
#include "ecu/clock.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/uploadsequence.h"
#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>

class DrivenDemo {
public:
    explicit DrivenDemo(TForm1 &window) : m_window(window), m_clock(drivenClockOf(window)) { take(); }

    // The demo ECU wakes at every step, as its model ticks (after the
    // window opened its port again, call this once more).
    void take()
    {
        if (EcuSimulator *s = sim())
            s->setRealTimeInterval(kStepMs);
    }

    // The demo ECU; null when the window is not on it.
    EcuSimulator *sim() const
    {
        auto *demo = dynamic_cast<SimBytePort *>(m_window.Ecu->Port.get());
        return demo ? &demo->simulator() : nullptr;
    }

    DrivenClock &clock() const { return m_clock; }

    // Moves the driven time on by `ms`.
    void advance(int ms)
    {
        const qint64 end = m_clock.nowMs() + ms;
        do {
            const qint64 step = std::min<qint64>(kStepMs, end - m_clock.nowMs());
            m_clock.advance(step);
            deliver();
        } while (m_clock.nowMs() < end);
    }

    // Advances until `done` holds or `maxMs` of driven time have passed;
    // true when it holds.
    bool runUntil(const std::function<bool()> &done, int maxMs)
    {
        const qint64 end = m_clock.nowMs() + maxMs;
        while (!done()) {
            if (m_clock.nowMs() >= end)
                return false;
            advance(kStepMs);
        }
        return true;
    }

    // Runs the upload dialog `upload` (on screen, its start delay not yet
    // over) on the driven clock: the start delay and each of the upload's
    // waits pass as driven time, the demo ECU answering in between. The
    // backup before the first command is written on a thread of its own
    // and any question about it is answered in real time; no driven time
    // passes meanwhile. True when the dialog closed within `maxMs` of
    // driven time.
    bool runUpload(TForm7 &upload, int maxMs)
    {
        const qint64 end = m_clock.nowMs() + maxMs;
        advance(TForm7::kStartDelayMs);
        while (upload.isVisible()) {
            if (m_clock.nowMs() >= end)
                return false;
            UploadSequence *sequence = upload.sequence();
            if (sequence && sequence->isRunning()) {
                advance(kStepMs);
            } else {
                // The backup's answer comes through the event loop.
                QThread::msleep(1);
                QCoreApplication::processEvents();
            }
        }
        return true;
    }

    // As runUntil, running the event loop's pending work (queued calls, the
    // window's event-ordering single shots) between driven steps.
    bool runUntilWithEvents(const std::function<bool()> &done, int maxMs)
    {
        return runUntil(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            maxMs);
    }

    qint64 nowMs() const { return m_clock.nowMs(); }

    static constexpr int kStepMs = 5;

private:
    static DrivenClock &drivenClockOf(TForm1 &window)
    {
        auto *driven = dynamic_cast<DrivenClock *>(&window.windowClock());
        if (!driven) {
            std::fprintf(stderr, "DrivenDemo: the window was not made on a DrivenClock\n");
            std::abort();
        }
        return *driven;
    }

    // The ECU's bytes reach the link through queued notifications.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    TForm1 &m_window;
    DrivenClock &m_clock;
};
