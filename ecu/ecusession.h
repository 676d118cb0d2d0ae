#pragma once

// EcuSession: what the window and pellamor-cli both do around a link to the
// ECU, written once.
//
// - The settings reported since link-up: from link-up until the ECU's first
//   status report after it, the image still holds what it held before (the
//   start values, or another ECU's), so nothing may take them for this ECU's
//   settings. noteLinkUp() from the front end's OnLinkUp handler starts the
//   wait; settingsReported() says whether it is over, and whenSettingsReported()
//   calls back once it is.
// - Backups of what the ECU holds, into the settings history: written at once
//   (backupNow) for an action that cannot wait, or on the history's worker
//   (backupThen) for one that waits for the disk, e.g. "back up, then upload".
// - The store's wait: after the store command the ECU reports busy while it
//   writes, then its status again; storeAnswered() says when it has.
// - The release at the end: events off, release, kReleaseGapMs, release and
//   close.
//
// Every wait runs on the Clock it is given (the system clock in the program,
// a DrivenClock in tests); nothing blocks.

#include "ecu/clock.h"
#include "files/backuphistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class Tecu;

class EcuSession {
public:
    // Between the two release frames at the end of a session.
    static constexpr int kReleaseGapMs = 100;
    // How long the ECU is given to report after a store before the wait
    // says it did not.
    static constexpr int kStoreAnswerMs = 3000;
    static constexpr int kStorePollMs = 50;
    // What the store's progress window gives the ECU (ten 20 ms steps)
    // before anything else goes out.
    static constexpr int kStoreSettleMs = 200;

    explicit EcuSession(Tecu &ecu, Clock &clock = Clock::system());
    ~EcuSession();
    EcuSession(const EcuSession &) = delete;
    EcuSession &operator=(const EcuSession &) = delete;

    Tecu &ecu() const { return m_ecu; }
    Clock &clock() const { return m_clock; }

    // ---- The settings reported since link-up --------------------------------
    // The link has come up: the image's settings are the ECU's only from its
    // next status report on.
    void noteLinkUp();
    // True once the ECU has reported its settings since the last noteLinkUp(),
    // while the link is up. False before any link-up.
    bool settingsReported() const;
    // Looks every `pollMs` whether settingsReported(), and then calls `ready`
    // once. Gives up without a call when the link is down at a look (the
    // next link-up arms it again) or when `keepGoing` says no. A second call
    // replaces the first.
    void whenSettingsReported(int pollMs, std::function<void()> ready,
                              std::function<bool()> keepGoing = {});
    void stopWaitingForSettings();
    bool isWaitingForSettings() const;

    // ---- Backups ------------------------------------------------------------
    // The image's settings as a settings record, as a file or backup holds them.
    QByteArray settingsRecord() const;
    struct Backup {
        QString path;       // empty when it could not be written
        QString error;      // why not
        int datedLater = 0; // backups in the folder dated later than this one
        bool ok() const { return !path.isEmpty(); }
    };
    // Writes what the ECU holds now into the history in `directory` before it
    // returns.
    Backup backupNow(const QString &directory, BackupHistory::Action action,
                     const QDateTime &when = QDateTime::currentDateTime()) const;
    // The same on the history's worker; `done` gets whether it is on disk and
    // its path (or the reason), on the history's thread.
    void backupThen(BackupHistory &history, BackupHistory::Action action,
                    std::function<void(bool ok, const QString &pathOrError)> done) const;

    // ---- Store --------------------------------------------------------------
    // Sends the store command and remembers where the ECU's reports stood.
    void sendStore();
    // Whether the ECU has reported its status, and is no longer busy, since
    // the last sendStore().
    bool storeAnswered() const;
    // Calls `done(true)` once storeAnswered(), or `done(false)` when the link
    // goes down or kStoreAnswerMs have passed since the wait began;
    // `keepGoing` returning false ends it without a call.
    void waitForStoreAnswer(std::function<void(bool answered)> done, std::function<bool()> keepGoing = {});

    // ---- Release ------------------------------------------------------------
    // Silences every event, sends the release command, and kReleaseGapMs
    // later the release again and closes the port; then `done`. With the
    // port closed nothing is sent and `done` runs at once. Once only: a
    // second call while the first is under way (or after it) does nothing.
    // `done` may destroy the session.
    void release(std::function<void()> done);
    bool isReleasing() const { return m_releasing; }

private:
    struct Poll;
    void stopPoll(std::unique_ptr<Poll> &poll);

    Tecu &m_ecu;
    Clock &m_clock;
    bool m_linkSeen = false;
    std::uint32_t m_linkUpStatusBaseline = 0;
    std::uint32_t m_storeStatusBaseline = 0;
    bool m_storeSent = false;
    bool m_releasing = false;
    std::unique_ptr<Poll> m_settingsPoll;
    std::unique_ptr<Poll> m_storePoll;
    std::unique_ptr<ClockTimer> m_releaseGap;
    std::function<void()> m_releaseDone;
};
