#pragma once

// A simulated ECU at the far end of a pseudo-terminal, in the test's own
// process: the program under test opens path() with its ordinary serial
// port; every byte it writes is stamped on arrival at the far end (see
// PtyFarEnd) and handed to the simulator, which answers in real time. For
// timing seen from outside the program: the stamps come from the line, not
// from the program's clock. Needs pellamor_sim. POSIX only.

#include "tests/common/ptyfarend.h"
#include "sim/ecusimulator.h"

#ifdef Q_OS_UNIX

#include <QObject>
#include <QTimer>

class PtySim {
public:
    PtySim() = default;
    ~PtySim() { stop(); }
    PtySim(const PtySim &) = delete;
    PtySim &operator=(const PtySim &) = delete;

    // Opens the line and starts the simulator (set it up before).
    bool start()
    {
        if (!line.open())
            return false;
        ecu.onTransmit = [this](const QByteArray &b) { line.write(b); };
        m_feed.setInterval(2);
        QObject::connect(&m_feed, &QTimer::timeout, [this] {
            const QByteArray b = line.takeNewBytes();
            if (!b.isEmpty())
                ecu.receiveFromPc(b);
        });
        m_feed.start();
        ecu.start();
        return true;
    }

    void stop()
    {
        m_feed.stop();
        ecu.stop();
        ecu.onTransmit = nullptr;
        line.close();
    }

    QString path() const { return line.path(); }

    PtyFarEnd line;
    EcuSimulator ecu;

private:
    QTimer m_feed;
};

#endif // Q_OS_UNIX
