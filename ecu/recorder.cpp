#include "recorder.h"

#include "ecuclass_k8.h"
#include "units.h"

#include "files/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <QTimer>

#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {


// Fixed-point, always with a dot: a spreadsheet in any locale reads it the
// same once told the separator, and no thousands grouping gets in the way.
QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString ms(std::int32_t hundredths)
{
    return fixed(hundredths / 100.0, 2);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

Recorder::Recorder(Tecu &ecu)
    : m_ecu(ecu)
{
    m_ecu.WireTap = [this](bool fromEcu, const std::uint8_t *data, std::size_t count) { onWire(fromEcu, data, count); };
}

Recorder::~Recorder()
{
    stop();
    m_ecu.WireTap = nullptr;
}

void Recorder::onWire(bool fromEcu, const std::uint8_t *data, std::size_t count)
{
    if (m_recording)
        m_wire.add(elapsedMs(), fromEcu ? WireLog::Direction::FromEcu : WireLog::Direction::ToEcu, data, count);
    if (fromEcu) {
        for (std::size_t i = 0; i < count; ++i)
            watch(data[i]);
    }
}

// Follows the ECU's frames (00 F0 N payload, checksum N + payload sum high
// byte first) and keeps the last good one of each set-up packet.
void Recorder::watch(std::uint8_t b)
{
    switch (m_frameState) {
    case 0:
        if (b == 0x00) {
            // Kept in place: no allocation for the 40 frames a second that
            // pass by while nothing is recorded.
            m_frame.resize(0);
            m_frame.append(char(0));
            m_frameState = 1;
        }
        return;
    case 1:
        m_frameState = b == 0xF0 ? 2 : (b == 0x00 ? 1 : 0);
        if (m_frameState == 2)
            m_frame.append(char(b));
        return;
    case 2:
        if (b == 0 || b > Tecu::kMaxRxLength) {
            m_frameState = b == 0x00 ? 1 : 0;
            return;
        }
        m_frame.append(char(b));
        m_frameNeed = b + 2;
        m_frameState = 3;
        return;
    default:
        break;
    }
    m_frame.append(char(b));
    if (--m_frameNeed > 0)
        return;
    m_frameState = 0;
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_frame.constData());
    const int n = p[2];
    unsigned sum = static_cast<unsigned>(n);
    for (int i = 0; i < n; ++i)
        sum += p[3 + i];
    if (((sum >> 8) & 0xFF) != p[3 + n] || (sum & 0xFF) != p[4 + n])
        return;
    auto keep = [this](QByteArray &last) {
        // Copied into the kept frame's own buffer, which is reused unless
        // someone still holds the previous one.
        last.resize(m_frame.size());
        std::memcpy(last.data(), m_frame.constData(), static_cast<std::size_t>(m_frame.size()));
    };
    switch (p[3]) {
    case Tecu::kPacketMap: keep(m_lastMap); break;
    case Tecu::kPacketVersion: keep(m_lastVersion); break;
    case Tecu::kPacketStatus: keep(m_lastStatus); break;
    case Tecu::kPacketLive: keep(m_lastLive); break;
    default: break;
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

QStringList Recorder::csvColumns()
{
    QStringList c{QStringLiteral("time_s"), QStringLiteral("rpm"), QStringLiteral("petrol_ms")};
    for (int k = 1; k <= 8; ++k)
        c << QStringLiteral("gas_ms_%1").arg(k);
    c << QStringLiteral("lambda_v") << QStringLiteral("pressure_bar") << QStringLiteral("reducer_c")
      << QStringLiteral("fuel") << QStringLiteral("cylinders_on_gas") << QStringLiteral("tank_v")
      << QStringLiteral("link") << QStringLiteral("base_correction");
    for (int k = 1; k <= 12; ++k)
        c << QStringLiteral("map_%1rpm").arg(k * 500);
    c << QStringLiteral("change_over_rpm_item") << QStringLiteral("change_over_c")
      << QStringLiteral("min_pressure_bar") << QStringLiteral("rpm_divider") << QStringLiteral("rpm_pin")
      << QStringLiteral("map_sensor") << QStringLiteral("fast_change") << QStringLiteral("injector_enables")
      << QStringLiteral("injectors_on_petrol") << QStringLiteral("injector_protection")
      << QStringLiteral("tank_high_v") << QStringLiteral("tank_low_v") << QStringLiteral("slave_ecu");
    return c;
}

QString Recorder::csvValues(const Tecu &e)
{
    // The ECU reports one time per cylinder: the petrol time while the car
    // runs on petrol (cylinder 1 stands for all), the gas times on gas.
    const bool gas = e.RunningOnGas != 0;
    QStringList v;
    v.reserve(48);
    v << QString::number(e.EngineSpeed) << (gas ? QString() : ms(e.InjectionTime[0]));
    for (std::size_t k = 0; k < 8; ++k)
        v << (gas ? ms(e.InjectionTime[k]) : QString());
    v << fixed(e.Lambda * EcuUnits::kVoltPerLambdaCount, 3) << fixed(e.GasPressure * EcuUnits::kBarPerPressureCount, 3)
      << fixed(e.Temperature / 100.0, 2) << (gas ? QStringLiteral("gas") : QStringLiteral("petrol"))
      << QString::number(e.CylinderStatus) << fixed(e.TankVoltage * EcuUnits::kVoltPerTankCount, 3)
      << QString::number(e.IsLinkUp() ? 1 : 0) << QString::number(e.BaseCorrection);
    for (std::uint8_t p : e.CorrectionMap)
        v << QString::number(p);
    v << QString::number(e.ChangeOverRpm) << QString::number(e.ChangeOverTemp)
      << fixed(e.MinGasPressure * EcuUnits::kBarPerPressureCount, 3) << QString::number(e.RpmDivider) << QString::number(e.RpmPin)
      << QString::number(e.MapSensor) << QString::number(e.FastChange) << QString::number(e.InjectorEnableMask)
      << QString::number(e.InjectorTestMask) << QString::number(e.InjectorProtection)
      << fixed(e.TankHigh * EcuUnits::kVoltPerTankCount, 3) << fixed(e.TankLow * EcuUnits::kVoltPerTankCount, 3)
      << QString::number(e.SlavePresent);
    return v.join(QLatin1Char(','));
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
    m_lastValues.clear();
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
    if (!sink->write(sink->csv, sink->csvSize, m_csvPath, csvColumns().join(QLatin1Char(',')).toLatin1() + "\r\n")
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
    m_elapsed.start();
    m_recording = true;
    if (m_ecu.IsLinkUp() && !m_lastMap.isEmpty() && !m_lastVersion.isEmpty() && !m_lastStatus.isEmpty()) {
        // In the order the link set-up takes them.
        for (const QByteArray *f : {&m_lastMap, &m_lastVersion, &m_lastStatus, &m_lastLive}) {
            if (!f->isEmpty())
                m_wire.add(0, WireLog::Direction::FromEcu, reinterpret_cast<const std::uint8_t *>(f->constData()),
                           std::size_t(f->size()));
        }
    }
    if (useTimers) {
        m_tickTimer = std::make_unique<QTimer>();
        m_tickTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_tickTimer.get(), &QTimer::timeout, [this] { tick(); });
        m_tickTimer->start(kTickMs);
        m_flushTimer = std::make_unique<QTimer>();
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { flush(); });
        m_flushTimer->start(kFlushMs);
    }
    tick();
    return true;
}

qint64 Recorder::elapsedMs() const
{
    if (!m_recording)
        return m_stoppedAtMs;
    return clock ? clock() : m_elapsed.elapsed();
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
    QString values = csvValues(m_ecu);
    if (values == m_lastValues)
        return;
    const qint64 t = elapsedMs();
    m_csvPending += fixed(t / 1000.0, 3).toLatin1();
    m_csvPending += ',';
    m_csvPending += values.toLatin1();
    m_csvPending += "\r\n";
    m_lastValues = std::move(values);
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
    m_tickTimer.reset();
    m_flushTimer.reset();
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
