#pragma once

// ecusim, the simulated ECU, as a child process of a test: it serves a
// pseudo-terminal and prints the device's path as its first line.

#include <QProcess>
#include <QString>
#include <QStringList>

class EcuSimProcess : public QProcess {
public:
    explicit EcuSimProcess(QObject *parent = nullptr) : QProcess(parent) {}
    ~EcuSimProcess() override;
    EcuSimProcess(const EcuSimProcess &) = delete;
    EcuSimProcess &operator=(const EcuSimProcess &) = delete;

    // Starts ecusim with `args` and returns the path it announces (trimmed);
    // empty when it does not start or says nothing in time.
    QString startSim(const QStringList &args = {});

    // Starts ecusim and waits until it has printed a line, leaving the line
    // unread (with --link the path is the caller's own). False when it does
    // not start or says nothing in time.
    bool startAndWaitForLine(const QStringList &args);

    // Asks ecusim to end, kills it if it does not, and waits for it. Does
    // nothing when it is not running.
    void stop();

private:
    bool launch(const QStringList &args);
    void waitForLine();
};

// The adapter is pulled: `sim` (an ecusim started with --link `link`) is
// killed, as a cable gives no warning, and `link` goes with it, as a USB
// adapter's device node does. Left behind, the link would point at a
// pseudo-terminal number that the next ecusim of a test running beside
// this one may get, and the program reopening it would talk to that ECU.
// True when the process ended and the link is gone.
bool pullAdapter(QProcess &sim, const QString &link);

// Where the build put ecusim; empty when it was not built.
QString ecusimPath();
