#pragma once

// What pellamor-cli's commands share: printing, the stop signals, reading a
// settings file, and a run against the ECU that waits for the link before the
// command acts.

#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "files/settingsrecord.h"

#include <QObject>
#include <QString>

class LineBuffer;
class QCoreApplication;

namespace Cli {

enum class Flush { Now, Later };

// One line on stdout, UTF-8. Flush::Later leaves it to the caller to flush.
void out(const QString &line, Flush flush = Flush::Now);
// One line on stderr, in the locale's encoding, flushed. The lines of the
// buffer set below go out first, as on a shared terminal.
void err(const QString &line);
// Says on stderr that `port` cannot be opened; with `withHint`, also what
// may be in the way (a group the user is not in, a held lock).
void portNotOpened(const QString &port, bool withHint);
// The monitor's stdout while it runs (null: none).
void setLineBuffer(LineBuffer *lines);
// Reads and checks a settings file (".DEF" added to a name without an
// extension); prints what is wrong, with the path, and returns false when it
// cannot be used.
bool loadSettingsFile(const QString &path, EcuSettings *settings);
// After a backup was written: says on stderr when `count` backups carry
// later dates than it (the clock was ahead once); nothing for 0.
void noteBackupsDatedLater(int count);

// SIGINT and SIGTERM only set a flag from now on; the command's poll loop
// looks at it and ends cleanly.
void catchStopSignals();
bool stopRequested();
// The read end of a pipe that gets a byte for each stop signal, for a loop
// that would rather wait than poll; -1 where there is none.
int stopSignalPipe();

// One run against the ECU on the shared EcuSession: open the port, wait for
// the link and the ECU's first status report after it, let the command act,
// release the ECU and end the event loop with the command's exit code.
//
// Every wait (the poll, the link's timeout, the store's settling, the gap of
// the release) runs on `clock`: the system clock in the program, a
// DrivenClock in a test.
class EcuLinkSession {
public:
    EcuLinkSession(QCoreApplication &app, const QString &port, int timeoutMs, Clock &clock = Clock::system());
    virtual ~EcuLinkSession() = default;
    EcuLinkSession(const EcuLinkSession &) = delete;
    EcuLinkSession &operator=(const EcuLinkSession &) = delete;

    static constexpr int kNoLink = 3;
    static constexpr int kInterrupted = 130;

protected:
    // Opens the port; prints why and returns false when it cannot.
    bool openPort();
    // Runs the event loop until finish() ends it; returns the exit code.
    int waitForLink();

    // The link is up and the image holds the ECU's values.
    virtual void linkReady() = 0;
    // A stop signal came before the command finished: say so and finish().
    virtual void interrupted() = 0;

    // From now on the poll loop leaves the run alone (a command letting the
    // ECU settle before finish()).
    void setFinishing() { m_finishing = true; }
    // Releases the ECU like closing the window does (release, 100 ms,
    // release and close) and ends the event loop with `code`.
    void finish(int code);

    QCoreApplication &m_app;
    Clock &m_clock;
    Tecu m_ecu;
    EcuSession m_session;
    // The context of the session's own single shots: none outlives it.
    QObject m_context;

private:
    void check();

    static constexpr int kPollMs = 10;

    ClockTimer m_poll;
    ClockTimer m_linkTimeout;

    QString m_port;
    int m_timeoutMs;
    bool m_ready = false;
    bool m_finishing = false;
};

} // namespace Cli
