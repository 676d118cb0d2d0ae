#pragma once

// Recorder: records a drive into two files side by side.
//   BASE.csv      every live value and every setting of the ECU image, one
//                 row per link tick (25 ms while the link is up, 1 s while
//                 it is down) that changed something (the columns and their
//                 writing: files/recordingcsvformat.h);
//   BASE.wirelog  every byte on the wire in both directions with its time
//                 (format in files/wirelog.h), for playback.
// It samples at the end of each of the link's ticks (Tecu::LinkTickTap),
// comparing the image's raw values with the last row's and writing a row
// only when they differ. Both files are collected in memory and handed, at
// the first tick of each new second, to a writer thread that compresses
// and writes them, so neither a tick nor a flush waits for the disk (a
// changed tick costs a row's formatting, a flush a hand-over). Only
// start() (the headers) and stop() (the last second) wait for it. A write
// the disk refuses (full, removed, read-only) ends the recording with a
// message at the next flush; what was written before stays in the files.
// A file that is no longer where it was (deleted, its folder removed,
// replaced) ends the recording the same way.
//
// A recording started while the link is up begins, at time 0, with the
// last map, version, status and live frames the link accepted before it:
// bytes that did pass the wire, a little earlier. Playback needs them to
// set the link up, as the ECU's answers to the set-up requests.
//
// Used by the window's graph page and by pellamor-cli alike. The recorder
// holds Tecu's WireTap, FrameAcceptedTap and LinkTickTap for its whole life
// (to know those last frames). Its times come from the clock it is given.

#include "ecu/clock.h"
#include "files/recordingcsvformat.h"
#include "files/wirelog.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class Tecu;

class Recorder {
public:
    explicit Recorder(Tecu &ecu, Clock &clock = Clock::system());
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // The link's tick while it is up: rows come at most this often.
    static constexpr int kTickMs = 25;
    static constexpr int kFlushMs = 1000;

    // Opens BASE.csv and BASE.wirelog (replacing files of those names) and
    // writes the first row. False with a message
    // when a file cannot be created; nothing is left half-open then.
    bool start(const QString &baseName, QString *error);
    // Writes what is pending and closes both files. Safe to call twice.
    void stop();
    bool isRecording() const { return m_recording; }

    // One sampling step: writes a row when the image differs from the last
    // row written. Run at the end of each link tick.
    void tick();
    // Writes what is collected. False when a file refused it (the recording
    // has stopped then and onFailed has been raised). Run by the first link
    // tick of each new second of the recording; stop() hands over the rest.
    bool flush();

    // Raised once when a write failed and the recording stopped.
    std::function<void(const QString &message)> onFailed;

    // Milliseconds since start(), on the recorder's clock.
    qint64 elapsedMs() const;
    // Bytes in both files, written or waiting to be.
    qint64 sizeBytes() const;
    QString csvPath() const { return m_csvPath; }
    QString wireLogPath() const { return m_wirePath; }
    QString lastError() const { return m_lastError; }
    // The recording stopped because a file was deleted or replaced (or its
    // folder went): nothing of it is left to keep.
    bool filesGone() const;
    qint64 rowsWritten() const { return m_rows; }
    // Longest time one flush (formatting excluded) held the caller, in
    // microseconds: what a recording costs the UI thread at worst.
    qint64 longestFlushUs() const { return m_longestFlushUs; }
    qint64 flushCount() const { return m_flushes; }
    // Flushes that held the caller longer than a millisecond.
    qint64 slowFlushCount() const { return m_slowFlushes; }

    static QStringList csvColumns() { return RecordingCsvFormat::columns(); }
    // The row's values (without time_s) for the ECU image as it is.
    static QString csvValues(const Tecu &ecu);
    // The ECU image's values as a row holds them.
    static RecordingCsvFormat::Sample sampleOf(const Tecu &ecu);
    // FOLDER/pellamor-YYYYMMDD-HHMMSS, from the given local time.
    static QString defaultBaseName(const QString &folder, const QDateTime &when);
    static QString csvSuffix() { return QStringLiteral(".csv"); }
    static QString wireLogSuffix() { return QStringLiteral(".wirelog"); }

    // Last frame (raw, with header and checksum) of this packet code that
    // the link accepted and acts on (at least its layout long); empty when
    // none seen.
    QByteArray lastFrame(std::uint8_t code) const;

    struct Sink; // the writer thread and the files

private:
    void fail(const QString &message);
    void onFrame(const std::uint8_t *payload, std::uint32_t length);
    void onLinkTick();
    void onWire(bool fromEcu, const std::uint8_t *data, std::size_t count);

    Tecu &m_ecu;
    Clock &m_clock;
    bool m_recording = false;
    qint64 m_startMs = 0;      // the clock's time at start()
    qint64 m_lastFlushSecond = 0;
    std::unique_ptr<Sink> m_sink;
    QByteArray m_csvPending;
    WireLogWriter m_wire; // collects the records only
    RecordingCsvFormat::Sample m_lastSample;
    bool m_hasRow = false;
    QString m_csvPath, m_wirePath, m_lastError;
    qint64 m_rows = 0;
    qint64 m_stoppedAtMs = 0;
    qint64 m_longestFlushUs = 0;
    qint64 m_flushes = 0;
    qint64 m_slowFlushes = 0;
    QByteArray m_lastMap, m_lastVersion, m_lastStatus, m_lastLive;
};
