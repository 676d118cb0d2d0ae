#pragma once

// UploadSequence: sends a whole settings set to the ECU, one command at a
// time, in a fixed order of 18 steps. After each command it waits at least
// 100 ms, then as long as the ECU reports itself busy (up to 1000 polls of
// 10 ms); the twelve map points are copied into the image 100 ms apart
// before the map goes out. Nothing blocks: a single-shot timer wakes the
// sequence at each deadline, so the caller's window keeps painting.
//
// Two things differ from a plain replay of the file, because the ECU may
// speak in between: the map command carries the file's twelve points as
// they are in the file (a map packet during the point copy overwrites the
// image), and each tank command carries the file's other threshold, not
// the image's (an ECU that reports its status late leaves the image behind).
//
// Done means verified: after the last step the sequence asks for the ECU's
// map (request, code 12) and waits for a status packet (asking for the
// live stream, code 5, again if none comes), both received after the last
// command, and compares every field and map point with the file. Fields
// that differ are sent once more, one command each with the same pacing,
// and checked again; whatever still differs, or no report within
// kVerifyTimeoutMs, is a failure.
//
// The sequence stops with a failure on a busy timeout, a closed port or a
// lost link; nothing already sent is undone.
//
// The waits run on the link's clock unless another is given (a test hands
// both one DrivenClock and advances it).

#include "ecu/clock.h"
#include "files/settingsrecord.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

class Tecu;

class UploadSequence : public QObject {
    Q_OBJECT

public:
    static constexpr int kStepCount = 18;
    static constexpr int kPacingMs = 100;    // after each command and each map point
    static constexpr int kBusyPollMs = 10;
    static constexpr int kBusyPollLimit = 1000; // busy seen more often than this in a row: failure
    static constexpr int kProgressSteps = 32;
    static constexpr int kVerifyPollMs = 10;
    static constexpr int kVerifyTimeoutMs = 3000;  // for the ECU's report after the last command
    static constexpr int kReportRequestMs = 1000;  // the report is asked for again this often
    static constexpr int kResendRounds = 1;        // differing fields sent again this often

    enum class Failure { None, BusyTimeout, PortClosed, LinkLost, NotVerified, NoReport };

    // One field the ECU reported otherwise than the file has it ("TankHigh",
    // "CorrectionMap3" for map point 3).
    struct Difference {
        QString field;
        std::uint32_t file = 0;
        std::uint32_t ecu = 0;
        bool operator==(const Difference &) const = default;
    };

    UploadSequence(Tecu &ecu, const EcuSettings &settings, QObject *parent = nullptr);
    UploadSequence(Tecu &ecu, const EcuSettings &settings, Clock &clock, QObject *parent = nullptr);
    ~UploadSequence() override;

    // Runs step 1 at once and the rest as their waits end. Once only.
    void start();
    // Stops without sending anything more (program shutdown); reported as
    // a failure of kind `why`.
    void abort(Failure why = Failure::PortClosed);

    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    bool succeeded() const { return m_done && m_failure == Failure::None; }
    Failure failure() const { return m_failure; }
    int progress() const { return m_progress; }
    // The step being carried out or waited after (1..18; 0 before start).
    int currentStep() const { return m_step; }
    // The 18 steps are out; the ECU's report is awaited or being compared.
    bool isVerifying() const { return m_running && m_stepsSent; }
    // Whether any command of the file reached the port yet.
    bool sentAnything() const { return m_step > 1 || (m_step == 1 && m_phase != Phase::Command); }

    // After NotVerified: what the ECU's last report holds otherwise.
    const QList<Difference> &differences() const { return m_differences; }
    // After a failure before the end: the fields whose commands never went out.
    QStringList notSentFields() const;
    // Fields sent a second time after the first report.
    const QStringList &resentFields() const { return m_resent; }

    // The wait under way, in milliseconds as it was set (-1 when none).
    int nextDelayMs() const { return m_nextDelay; }

    static QString failureText(Failure f);
    // The failure with what it leaves behind, one line, English (the CLI's).
    QString failureDetail() const;
    static QString differenceText(const Difference &d);

    // The settings and map a status and a map packet report (payloads as
    // received, code first), in the file's terms.
    static QList<Difference> compare(const EcuSettings &file, const std::uint8_t *status,
                                     const std::array<std::uint8_t, 12> &map);

signals:
    void progressChanged(int steps); // 1..32
    void stepStarted(int step);      // 1..18, just before its command
    void stepsSent();                // the last step's wait is over: verification begins
    void resending(const QStringList &fields);
    void finished(bool ok);

private:
    enum class Phase { Command, MapPoint, Pacing, BusyWait, Verify };

    void wake();
    void run();
    void sendStep(int step);
    void schedule(int ms);
    void advanceProgress();
    void fail(Failure why);
    void succeed();
    void beginVerify();
    bool verifyPoll(); // true when the sequence goes on at once
    void installTap();
    void removeTap();
    void onPacket(const std::uint8_t *payload, std::uint32_t length);

    Tecu &m_ecu;
    EcuSettings m_settings;
    ClockTimer m_timer;
    bool m_running = false;
    bool m_done = false;
    bool m_stepsSent = false;
    bool m_tap = false;
    Failure m_failure = Failure::None;
    Phase m_phase = Phase::Command;
    QList<int> m_plan; // steps still to carry out after the current one
    int m_step = 0;
    int m_mapPoint = 0;
    int m_busyPolls = 0;
    int m_progress = 0;
    int m_nextDelay = -1;

    // Read-back.
    int m_round = 0;
    int m_verifyMs = 0;
    int m_sinceMapRequest = 0;
    int m_sinceStatusRequest = 0;
    std::optional<std::array<std::uint8_t, 19>> m_status;
    std::optional<std::array<std::uint8_t, 12>> m_map;
    QList<Difference> m_differences;
    QStringList m_resent;
};
