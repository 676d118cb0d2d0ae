#pragma once

// A window on the demo ECU with time in the test's hands. The link timer,
// the demo ECU's clock and the calibration listener's clock are stopped;
// advance(ms) moves all three together, in steps of the simulator's tick,
// delivering the ECU's bytes to the link between steps. What takes minutes
// of engine time (a calibration run, a watchdog running out) takes a
// fraction of a second, and the same run gives the same result every time.
//
// The point calibration's run takes its time from the driven clock too.
//
//   TForm1 f(demoWindowOptions(ini));
//   DrivenDemo time(f);
//   QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
//
// Only these clocks are driven: the window's other timers (blinking,
// the map editor's one-second delay, dialogs) still run in real time. The
// upload dialog can run on it too (runUpload).
// Keep one real-time test per behaviour on the real serial path (ecusim on
// a pseudo-terminal); use this for the scenarios that only need time.

#include "ui/dialogs/Unit7.h"
#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibrationrun.h"
#include "ecu/uploadsequence.h"
#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <functional>

class DrivenDemo {
public:
    explicit DrivenDemo(TForm1 &window) : m_window(window) { take(); }

    // Takes the clocks again (after the window reopened its port).
    void take()
    {
        m_window.Ecu->LinkTimer->stop();
        if (EcuSimulator *s = sim())
            s->stop();
        if (CalibrationListener *l = m_window.calListener())
            l->setDrivenClock(true);
        if (PointCalibrationRun *r = m_window.pointCalRun())
            r->clock = [this] { return m_nowMs; };
        m_nextTickMs = m_nowMs + m_window.Ecu->LinkTimer->interval();
    }

    // Hands the clocks back to real time (for a step that runs on timers of
    // its own; the upload dialog has runUpload).
    void giveBack()
    {
        if (EcuSimulator *s = sim())
            s->start();
        if (CalibrationListener *l = m_window.calListener())
            l->setDrivenClock(false);
        if (PointCalibrationRun *r = m_window.pointCalRun())
            r->clock = nullptr;
        m_window.Ecu->LinkTimer->start();
    }

    // The demo ECU; null when the window is not on it.
    EcuSimulator *sim() const
    {
        auto *demo = dynamic_cast<SimBytePort *>(m_window.Ecu->Port.get());
        return demo ? &demo->simulator() : nullptr;
    }

    // Moves the driven time on by `ms`.
    void advance(int ms)
    {
        const qint64 end = m_nowMs + ms;
        while (m_nowMs < end) {
            const int step = static_cast<int>(std::min<qint64>(kStepMs, end - m_nowMs));
            m_nowMs += step;
            if (EcuSimulator *s = sim())
                s->advance(step);
            deliver();
            if (CalibrationListener *l = m_window.calListener())
                l->advance(step);
            if (m_nowMs >= m_nextTickMs) {
                m_window.Ecu->LinkTick();
                m_nextTickMs += m_window.Ecu->LinkTimer->interval();
                deliver();
            }
        }
    }

    // Advances until `done` holds or `maxMs` of driven time have passed;
    // true when it holds.
    bool runUntil(const std::function<bool()> &done, int maxMs)
    {
        const qint64 end = m_nowMs + maxMs;
        while (!done()) {
            if (m_nowMs >= end)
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
        upload.setManualTiming(true);
        const qint64 end = m_nowMs + maxMs;
        advance(TForm7::kStartDelayMs);
        upload.ttTimer();
        while (upload.isVisible()) {
            if (m_nowMs >= end)
                return false;
            UploadSequence *sequence = upload.sequence();
            if (sequence && sequence->nextDelayMs() >= 0) {
                advance(sequence->nextDelayMs());
                sequence->wake();
            } else {
                // The backup's answer comes through the event loop.
                QThread::msleep(1);
                QCoreApplication::processEvents();
            }
        }
        return true;
    }

    // As runUntil, running the window's own zero-delay steps (queued calls,
    // 0 ms single shots such as the next point's start) between driven steps.
    bool runUntilWithEvents(const std::function<bool()> &done, int maxMs)
    {
        return runUntil(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            maxMs);
    }

    qint64 nowMs() const { return m_nowMs; }

    static constexpr int kStepMs = 5;

private:
    // The ECU's bytes reach the link through queued notifications.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    TForm1 &m_window;
    qint64 m_nowMs = 0;
    qint64 m_nextTickMs = 0;
};
