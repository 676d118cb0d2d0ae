#include "recorder.h"

#include "ecu/ecuclass_k8.h"

#include "files/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

Recorder::Recorder(Tecu &ecu, Clock &clock)
    : m_ecu(ecu)
    , m_clock(clock)
{
    m_ecu.WireTap = [this](bool fromEcu, const std::uint8_t *data, std::size_t count) { onWire(fromEcu, data, count); };
    m_ecu.FrameAcceptedTap = [this](const std::uint8_t *payload, std::uint32_t length) { onFrame(payload, length); };
    m_ecu.LinkTickTap = [this] { onLinkTick(); };
}

Recorder::~Recorder()
{
    stop();
    m_ecu.WireTap = nullptr;
    m_ecu.FrameAcceptedTap = nullptr;
    m_ecu.LinkTickTap = nullptr;
}

void Recorder::onWire(bool fromEcu, const std::uint8_t *data, std::size_t count)
{
    if (m_recording)
        m_wire.add(elapsedMs(), fromEcu ? WireLog::Direction::FromEcu : WireLog::Direction::ToEcu, data, count);
}

// Keeps the last frame of each set-up packet that the link accepted and
// will act on (one shorter than its layout it ignores), as it was on the wire.
void Recorder::onFrame(const std::uint8_t *payload, std::uint32_t length)
{
    if (length == 0)
        return;
    QByteArray *last = nullptr;
    std::uint32_t layout = 0;
    switch (payload[0]) {
    case Tecu::kPacketMap: last = &m_lastMap; layout = Tecu::kMapPacketLength; break;
    case Tecu::kPacketVersion: last = &m_lastVersion; layout = Tecu::kVersionPacketLength; break;
    case Tecu::kPacketStatus: last = &m_lastStatus; layout = Tecu::kStatusPacketLength; break;
    case Tecu::kPacketLive: last = &m_lastLive; layout = Tecu::kLivePacketLength; break;
    default: return;
    }
    if (length < layout)
        return;
    // Into the kept frame's own buffer, reused unless someone still holds
    // the previous one: no allocation for the 40 frames a second that pass
    // while nothing is recorded.
    last->resize(qsizetype(length + FrameCodec::kHeaderBytes + FrameCodec::kChecksumBytes));
    FrameCodec::encode(payload, length, reinterpret_cast<std::uint8_t *>(last->data()), FrameCodec::kFromEcu);
}

void Recorder::onLinkTick()
{
    if (!m_recording)
        return;
    tick();
    // The first tick of each new second hands the second on.
    const qint64 second = elapsedMs() / kFlushMs;
    if (second != m_lastFlushSecond) {
        m_lastFlushSecond = second;
        flush();
    }
}

QByteArray Recorder::lastFrame(std::uint8_t code) const
{
    switch (code) {
    case Tecu::kPacketMap: return m_lastMap;
    case Tecu::kPacketVersion: return m_lastVersion;
    case Tecu::kPacketStatus: return m_lastStatus;
    case Tecu::kPacketLive: return m_lastLive;
    default: return {};
    }
}

RecordingCsvFormat::Sample Recorder::sampleOf(const Tecu &e)
{
    RecordingCsvFormat::Sample s;
    s.rpm = e.EngineSpeed;
    s.onGas = e.RunningOnGas != 0;
    // On petrol the row shows cylinder 1's time only.
    for (std::size_t k = 0; k < (s.onGas ? s.injection.size() : 1); ++k)
        s.injection[k] = e.InjectionTime[k];
    s.lambda = e.Lambda;
    s.pressure = e.GasPressure;
    s.temperature = e.Temperature;
    s.cylindersOnGas = e.CylinderStatus;
    s.tankVoltage = e.TankVoltage;
    s.linkUp = e.IsLinkUp();
    s.baseCorrection = e.BaseCorrection;
    s.map = e.CorrectionMap;
    s.changeOverRpm = e.ChangeOverRpm;
    s.changeOverTemp = e.ChangeOverTemp;
    s.minGasPressure = e.MinGasPressure;
    s.rpmDivider = e.RpmDivider;
    s.rpmPin = e.RpmPin;
    s.mapSensor = e.MapSensor;
    s.fastChange = e.FastChange;
    s.injectorEnables = e.InjectorEnableMask;
    s.injectorsOnPetrol = e.InjectorTestMask;
    s.injectorProtection = e.InjectorProtection;
    s.tankHigh = e.TankHigh;
    s.tankLow = e.TankLow;
    s.slavePresent = e.SlavePresent;
    return s;
}

QString Recorder::csvValues(const Tecu &e)
{
    return RecordingCsvFormat::values(sampleOf(e));
}

QString Recorder::defaultBaseName(const QString &folder, const QDateTime &when)
{
    return QDir(folder).filePath(QStringLiteral("pellamor-%1").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

// ---- Writer thread -------------------------------------------------------------

struct Recorder::Sink {
    QFile csv, wire;          // open under temporary names until both exist
    QString csvPath, wirePath; // where they are once the recording runs
    qint64 csvSize = 0, wireSize = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<QByteArray, QByteArray>> jobs; // CSV bytes, wire records
    bool stopping = false;
    std::atomic<bool> failed{false};
    std::atomic<bool> gone{false}; // a file is no longer where it was
    std::atomic<qint64> written{0};
    QString error; // under mutex
    std::thread thread;

    void setErrorText(const QString &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (error.isEmpty())
            error = text;
    }

    // Writes bytes whole or not at all: a write the disk refuses part way is
    // cut back to where it began, so the CSV ends on a whole row and the
    // wire log on a whole block.
    bool write(QFile &f, qint64 &size, const QString &path, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return true;
        qint64 done = 0;
        while (done < bytes.size()) {
            // A short write sets no error; the next one says why (ENOSPC).
            const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        if (done == bytes.size()) {
            size += done;
            written += done;
            return true;
        }
        const QString why = f.error() != QFileDevice::NoError
                                ? f.errorString()
                                : QStringLiteral("the disk took %1 of %2 bytes").arg(done).arg(bytes.size());
        f.resize(size);
        setErrorText(QStringLiteral("cannot write %1: %2 (what was written before is kept)").arg(path, why));
        return false;
    }

    // The open file is still the one at its path: not deleted, its folder
    // not removed or renamed, not replaced. Writing on into a file nobody
    // can reach any more would report a recording that is not there.
    bool stillThere(QFile &f, const QString &path)
    {
#ifdef Q_OS_UNIX
        struct stat open {}, named {};
        if (::fstat(f.handle(), &open) != 0)
            return true; // cannot tell; the writes will say
        if (::stat(QFile::encodeName(path).constData(), &named) != 0) {
            gone = true;
            setErrorText(QStringLiteral("%1 is gone (deleted, or its folder removed or renamed)").arg(path));
            return false;
        }
        if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
            gone = true;
            setErrorText(QStringLiteral("%1 was replaced by another file").arg(path));
            return false;
        }
#else
        if (!QFileInfo::exists(path)) {
            gone = true;
            setErrorText(QStringLiteral("%1 is gone (deleted, or its folder removed or renamed)").arg(path));
            return false;
        }
        Q_UNUSED(f);
#endif
        return true;
    }

    void run()
    {
        for (;;) {
            std::pair<QByteArray, QByteArray> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (failed)
                continue; // the files are closed: drop the rest
            const bool ok = stillThere(csv, csvPath) && stillThere(wire, wirePath)
                            && write(csv, csvSize, csvPath, job.first)
                            && (job.second.isEmpty() || write(wire, wireSize, wirePath, WireLog::block(job.second)));
            if (!ok) {
                failed = true;
                csv.close();
                wire.close();
            }
        }
        csv.close();
        wire.close();
    }

    void push(QByteArray csvBytes, QByteArray records)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.emplace_back(std::move(csvBytes), std::move(records));
        }
        wake.notify_one();
    }

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    QString errorText()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return error;
    }
};

namespace {

// Creates a new file beside `path` under a hidden temporary name.
bool createBeside(QFile &f, const QString &path, QString *error)
{
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        f.setFileName(info.dir().filePath(QStringLiteral(".%1.%2.part")
                                              .arg(info.fileName())
                                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        // Unbuffered: a refused write shows at once, not at some later flush.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (f.error() != QFileDevice::OpenError || !QFileInfo::exists(f.fileName()))
            break; // not a name clash
    }
    setError(error, QStringLiteral("cannot create %1: %2").arg(path, f.errorString()));
    return false;
}

// Nothing, or a regular file that may be replaced, may stand at `path`.
bool mayReplace(const QString &path, QString *error)
{
    QString kind;
    if (!RegularFile::isAbsentOrRegular(path, &kind)) {
        setError(error, QStringLiteral("cannot create %1: it is %2, not a regular file").arg(path, kind));
        return false;
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable()) {
        setError(error, QStringLiteral("cannot create %1: the file there is read-only").arg(path));
        return false;
    }
    return true;
}

// Moves the open file f to `to`. Windows refuses to rename an open file, so
// there it is closed, renamed and opened again for appending.
bool renameOver(QFile &f, const QString &to, QString *error)
{
    const QString from = f.fileName();
#ifdef Q_OS_WIN
    f.close();
#endif
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()), std::filesystem::path(to.toStdWString()), ec);
    if (ec) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(to, QString::fromStdString(ec.message())));
#ifdef Q_OS_WIN
        f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered); // so the caller can remove it
#endif
        return false;
    }
#ifdef Q_OS_WIN
    f.setFileName(to);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(to, f.errorString()));
        QFile::remove(to);
        return false;
    }
#endif
    return true;
}

} // namespace

bool Recorder::start(const QString &baseName, QString *error)
{
    stop();
    m_csvPath = baseName + csvSuffix();
    m_wirePath = baseName + wireLogSuffix();
    m_lastError.clear();
    m_csvPending.clear();
    m_hasRow = false;
    m_rows = 0;
    m_stoppedAtMs = 0;
    m_longestFlushUs = 0;
    m_flushes = m_slowFlushes = 0;

    // Nothing at either name is created or touched until both files exist
    // with their headers: they are made under temporary names beside them
    // and renamed into place together. A failed start leaves old files as
    // they were.
    auto sink = std::make_unique<Sink>();
    sink->csvPath = m_csvPath;
    sink->wirePath = m_wirePath;
    auto discard = [&sink] {
        for (QFile *f : {&sink->csv, &sink->wire}) {
            if (f->isOpen()) {
                f->close();
                f->remove();
            }
        }
    };
    if (!mayReplace(m_csvPath, error) || !mayReplace(m_wirePath, error))
        return false;
    if (!createBeside(sink->csv, m_csvPath, error) || !createBeside(sink->wire, m_wirePath, error)) {
        discard();
        return false;
    }
    // The headers reach the disk at once: a full disk shows before the drive.
    if (!sink->write(sink->csv, sink->csvSize, m_csvPath, RecordingCsvFormat::header())
        || !sink->write(sink->wire, sink->wireSize, m_wirePath, WireLog::header(QDateTime::currentMSecsSinceEpoch()))) {
        setError(error, sink->errorText().replace(QStringLiteral(" (what was written before is kept)"), QString()));
        discard();
        return false;
    }
    const QString csvTemp = sink->csv.fileName();
    if (!renameOver(sink->wire, m_wirePath, error)) {
        discard();
        return false;
    }
    if (!renameOver(sink->csv, m_csvPath, error)) {
        // Unlikely once both were checked; the new wire log goes too.
        sink->csv.close();
        QFile::remove(csvTemp);
        sink->wire.close();
        QFile::remove(m_wirePath);
        return false;
    }
    Sink *raw = sink.get();
    sink->thread = std::thread([raw] { raw->run(); });
    m_sink = std::move(sink);

    m_wire.collect();
    m_startMs = m_clock.nowMs();
    m_lastFlushSecond = 0;
    m_recording = true;
    if (m_ecu.IsLinkUp() && !m_lastMap.isEmpty() && !m_lastVersion.isEmpty() && !m_lastStatus.isEmpty()) {
        // In the order the link set-up takes them.
        for (const QByteArray *f : {&m_lastMap, &m_lastVersion, &m_lastStatus, &m_lastLive}) {
            if (!f->isEmpty())
                m_wire.add(0, WireLog::Direction::FromEcu, reinterpret_cast<const std::uint8_t *>(f->constData()),
                           std::size_t(f->size()));
        }
    }
    tick();
    return true;
}

qint64 Recorder::elapsedMs() const
{
    if (!m_recording)
        return m_stoppedAtMs;
    return m_clock.nowMs() - m_startMs;
}

bool Recorder::filesGone() const
{
    return m_sink && m_sink->gone;
}

qint64 Recorder::sizeBytes() const
{
    return (m_sink ? m_sink->written.load() : 0) + m_csvPending.size() + m_wire.pendingBytes();
}

void Recorder::tick()
{
    if (!m_recording)
        return;
    RecordingCsvFormat::Sample sample = sampleOf(m_ecu);
    if (m_hasRow && sample == m_lastSample)
        return;
    m_csvPending += RecordingCsvFormat::row(elapsedMs(), sample);
    m_lastSample = sample;
    m_hasRow = true;
    ++m_rows;
}

bool Recorder::flush()
{
    if (!m_recording || !m_sink)
        return false;
    if (m_sink->failed) {
        fail(m_sink->errorText());
        return false;
    }
    QElapsedTimer took;
    took.start();
    m_sink->push(std::exchange(m_csvPending, QByteArray()), m_wire.takeRecords());
    const qint64 us = took.nsecsElapsed() / 1000;
    m_longestFlushUs = std::max(m_longestFlushUs, us);
    ++m_flushes;
    if (us > 1000)
        ++m_slowFlushes;
    return true;
}

void Recorder::fail(const QString &message)
{
    m_lastError = message;
    stop();
    if (onFailed)
        onFailed(message);
}

void Recorder::stop()
{
    if (!m_recording)
        return;
    m_stoppedAtMs = elapsedMs();
    m_recording = false;
    if (m_sink) {
        if (!m_sink->failed)
            m_sink->push(std::exchange(m_csvPending, QByteArray()), m_wire.takeRecords());
        m_sink->finish();
        if (m_sink->failed && m_lastError.isEmpty())
            m_lastError = m_sink->errorText();
    }
    m_csvPending.clear();
    m_wire.close(nullptr);
}
