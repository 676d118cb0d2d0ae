#include "uploadsequence.h"

#include "ecuclass_k8.h"
#include "eculog.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kStatusCode = 26;
constexpr std::uint8_t kMapCode = 12;
constexpr std::uint32_t kStatusLength = 19;
constexpr std::uint32_t kMapLength = 13;

// The field each step carries (none for the release, the request and the
// start of the live data).
QString fieldOfStep(int step)
{
    switch (step) {
    case 2:
    case 3: return QStringLiteral("BaseCorrection");
    case 4: return QStringLiteral("InjectorEnableMask");
    case 5: return QStringLiteral("RpmPin");
    case 6: return QStringLiteral("InjectorProtection");
    case 7: return QStringLiteral("RpmDivider");
    case 8: return QStringLiteral("ChangeOverTemp");
    case 9: return QStringLiteral("ChangeOverRpm");
    case 10: return QStringLiteral("MinGasPressure");
    case 11: return QStringLiteral("TankHigh");
    case 12: return QStringLiteral("TankLow");
    case 13: return QStringLiteral("MapSensor");
    case 14: return QStringLiteral("FastChange");
    case 15:
    case 16: return QStringLiteral("CorrectionMap");
    default: return {};
    }
}

// The step that sends a field again.
int stepOfField(const QString &field)
{
    if (field.startsWith(QLatin1String("CorrectionMap")))
        return 16;
    for (int step = 2; step <= 14; ++step) {
        if (fieldOfStep(step) == field)
            return step;
    }
    return 0;
}

std::uint32_t le16(const std::uint8_t *p, int at)
{
    return std::uint32_t(p[at]) | (std::uint32_t(p[at + 1]) << 8);
}

} // namespace

UploadSequence::UploadSequence(Tecu &ecu, const EcuSettings &settings, QObject *parent)
    : UploadSequence(ecu, settings, ecu.clock(), parent)
{
}

UploadSequence::UploadSequence(Tecu &ecu, const EcuSettings &settings, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_ecu(ecu)
    , m_settings(settings)
    , m_timer(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &ClockTimer::timeout, this, &UploadSequence::wake);
}

UploadSequence::~UploadSequence()
{
    removeTap();
}

void UploadSequence::start()
{
    if (m_running || m_done)
        return;
    m_running = true;
    m_step = 1;
    m_plan.clear();
    for (int step = 2; step <= kStepCount; ++step)
        m_plan << step;
    m_phase = Phase::Command;
    qCInfo(lcUpload) << "upload started:" << kStepCount << "steps";
    run();
}

void UploadSequence::abort(Failure why)
{
    // None is turned into PortClosed because succeeded() would otherwise report an aborted upload
    // as a success. Before start() and after the end this does nothing.
    if (m_running)
        fail(why == Failure::None ? Failure::PortClosed : why);
}

void UploadSequence::wake()
{
    if (!m_running)
        return;
    m_nextDelay = -1;
    run();
}

void UploadSequence::schedule(int ms)
{
    m_nextDelay = ms;
    m_timer.start(ms);
}

// A full upload makes exactly 32 calls: one for each of the 18 steps, twelve for the map points
// and one extra each for steps 17 and 18.
void UploadSequence::advanceProgress()
{
    if (m_progress < kProgressSteps)
        ++m_progress;
    emit progressChanged(m_progress);
}

void UploadSequence::fail(Failure why)
{
    m_timer.stop();
    removeTap();
    m_nextDelay = -1;
    m_running = false;
    m_done = true;
    m_failure = why;
    qCWarning(lcUpload).noquote() << "upload failed at step" << m_step << "of" << kStepCount << "-" << failureDetail();
    emit finished(false);
}

void UploadSequence::succeed()
{
    m_timer.stop();
    removeTap();
    m_nextDelay = -1;
    m_running = false;
    m_done = true;
    m_differences.clear();
    qCInfo(lcUpload) << "upload verified: the ECU reports every field of the file";
    emit finished(true);
}

void UploadSequence::installTap()
{
    m_ecu.PacketTap = [this](const std::uint8_t *payload, std::uint32_t length) { onPacket(payload, length); };
    m_tap = true;
}

void UploadSequence::removeTap()
{
    if (m_tap)
        m_ecu.PacketTap = nullptr;
    m_tap = false;
}

void UploadSequence::onPacket(const std::uint8_t *payload, std::uint32_t length)
{
    if (m_phase != Phase::Verify || length == 0)
        return;
    if (payload[0] == kStatusCode && length >= kStatusLength) {
        std::array<std::uint8_t, 19> status{};
        std::copy_n(payload, status.size(), status.begin());
        m_status = status;
    } else if (payload[0] == kMapCode && length >= kMapLength) {
        std::array<std::uint8_t, 12> map{};
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint8_t>(127 - (payload[i + 1] & 0x7F));
        m_map = map;
    }
}

void UploadSequence::beginVerify()
{
    // Only what the ECU says from now on counts: everything it said
    // before may predate the last command.
    m_phase = Phase::Verify;
    m_status.reset();
    m_map.reset();
    m_verifyMs = 0;
    m_sinceMapRequest = 0;
    m_sinceStatusRequest = 0;
    installTap();
    m_ecu.SendRequest();
    schedule(kVerifyPollMs);
}

bool UploadSequence::verifyPoll()
{
    m_verifyMs += kVerifyPollMs;
    m_sinceMapRequest += kVerifyPollMs;
    m_sinceStatusRequest += kVerifyPollMs;
    if (m_status && m_map) {
        const QList<Difference> diffs = compare(m_settings, m_status->data(), *m_map);
        if (diffs.isEmpty()) {
            succeed();
            return false;
        }
        if (m_round >= kResendRounds) {
            m_differences = diffs;
            fail(Failure::NotVerified);
            return false;
        }
        // Once more, only what differs, each with its own pacing; then
        // the ECU is asked again.
        ++m_round;
        removeTap();
        m_resent.clear();
        m_plan.clear();
        for (const Difference &d : diffs) {
            const int step = stepOfField(d.field);
            if (step != 0 && !m_plan.contains(step))
                m_plan << step;
            const QString name = fieldOfStep(step);
            if (!name.isEmpty() && !m_resent.contains(name))
                m_resent << name;
        }
        std::sort(m_plan.begin(), m_plan.end());
        m_differences = diffs;
        if (lcUpload().isWarningEnabled()) {
            QStringList differing;
            for (const Difference &d : diffs)
                differing << differenceText(d);
            qCWarning(lcUpload).noquote() << "the ECU reports" << differing.join(QStringLiteral(", "))
                                          << "- sending again:" << m_resent.join(QStringLiteral(", "));
        }
        emit resending(m_resent);
        m_step = m_plan.takeFirst();
        m_phase = Phase::Command;
        return true;
    }
    if (m_verifyMs >= kVerifyTimeoutMs) {
        fail(Failure::NoReport);
        return false;
    }
    // A request lost on the line is asked again; the status comes with
    // the live stream, which a lost start command would leave off.
    if (!m_map && m_sinceMapRequest >= kReportRequestMs) {
        m_ecu.SendRequest();
        m_sinceMapRequest = 0;
    }
    if (!m_status && m_sinceStatusRequest >= kReportRequestMs) {
        m_ecu.SendStartLive();
        m_sinceStatusRequest = 0;
    }
    schedule(kVerifyPollMs);
    return false;
}

void UploadSequence::run()
{
    // Each pass does the work due now and returns after arming the next
    // wake-up; the loop only chains phases that follow without a wait.
    for (;;) {
        if (!m_ecu.Port || !m_ecu.Port->isOpen())
            return fail(Failure::PortClosed);
        if (!m_ecu.IsLinkUp())
            return fail(Failure::LinkLost);

        switch (m_phase) {
        case Phase::Command:
            if (m_step == 15 && !m_stepsSent) {
                m_mapPoint = 0;
                m_phase = Phase::MapPoint;
                emit stepStarted(m_step);
                continue;
            }
            if ((m_step == 17 || m_step == 18) && !m_stepsSent)
                advanceProgress();
            emit stepStarted(m_step);
            sendStep(m_step);
            if (!m_ecu.Port->isOpen())
                return fail(Failure::PortClosed);
            m_phase = Phase::Pacing;
            continue;

        case Phase::MapPoint:
            if (m_mapPoint < 12) {
                m_ecu.CorrectionMap[static_cast<std::size_t>(m_mapPoint)] =
                    m_settings.CorrectionMap[static_cast<std::size_t>(m_mapPoint)];
                ++m_mapPoint;
                advanceProgress();
                schedule(kPacingMs);
                return;
            }
            m_phase = Phase::Pacing;
            continue;

        case Phase::Pacing:
            if (!m_stepsSent)
                advanceProgress();
            m_busyPolls = 0;
            m_phase = Phase::BusyWait;
            schedule(kPacingMs);
            return;

        case Phase::BusyWait:
            if (m_ecu.EcuBusy) {
                if (++m_busyPolls > kBusyPollLimit)
                    return fail(Failure::BusyTimeout);
                schedule(kBusyPollMs);
                return;
            }
            if (m_plan.isEmpty()) {
                if (!m_stepsSent) {
                    m_stepsSent = true;
                    emit stepsSent();
                    if (!m_running)
                        return;
                }
                beginVerify();
                return;
            }
            m_step = m_plan.takeFirst();
            m_phase = Phase::Command;
            continue;

        case Phase::Verify:
            if (!verifyPoll())
                return;
            continue;
        }
    }
}

void UploadSequence::sendStep(int step)
{
    const EcuSettings &s = m_settings;
    Tecu &e = m_ecu;
    // The other tank threshold: the file's own, unless the ECU would refuse
    // it (then the one the image holds, as a single threshold command does).
    auto tankOr = [](std::uint32_t file, std::uint16_t image) {
        return file > 0 && file < 1023 ? static_cast<std::uint16_t>(file) : image;
    };
    const std::uint16_t high = tankOr(s.TankHigh, e.TankHigh);
    const std::uint16_t low = tankOr(s.TankLow, e.TankLow);
    switch (step) {
    case 1: e.SendRelease(); break;
    case 2:
    case 3: e.SendBaseCorrection(s.BaseCorrection); break;
    case 4: e.SendInjectorEnables(static_cast<std::uint8_t>(s.InjectorEnableMask & 0xFF)); break;
    case 5: e.SendRpmPin(s.RpmPin); break;
    case 6: e.SendInjectorProtection(static_cast<std::uint8_t>(s.InjectorProtection & 0xFF)); break;
    case 7: e.SendRpmDivider(s.RpmDivider); break;
    case 8: e.SendChangeOverTemp(s.ChangeOverTemp); break;
    case 9: e.SendChangeOverRpm(s.ChangeOverRpm); break;
    case 10: e.SendMinGasPressure(static_cast<std::uint16_t>(s.MinGasPressure & 0xFFFF)); break;
    // The file's own pair: the image's other threshold may be one the ECU
    // has not reported back yet, and would undo the step before.
    case 11: e.SendTankHigh(s.TankHigh, low); break;
    case 12: e.SendTankLow(s.TankLow, high); break;
    case 13: e.SendMapSensor(s.MapSensor); break;
    case 14: e.SendFastChange(s.FastChange); break;
    case 16:
        // The file's points, not the image's: a map packet that came during
        // the point copy has overwritten some of them.
        e.CorrectionMap = s.CorrectionMap;
        e.SendCorrectionMap();
        break;
    case 17: e.SendRequest(); break;
    case 18: e.SendStartLive(); break;
    default: break;
    }
}

QList<UploadSequence::Difference> UploadSequence::compare(const EcuSettings &f, const std::uint8_t *p,
                                                          const std::array<std::uint8_t, 12> &map)
{
    // Each file value as its command carries it to the ECU, against what
    // the status packet reports.
    const std::uint8_t flags = p[18];
    const QList<Difference> all{
        {QStringLiteral("BaseCorrection"), std::min<std::uint32_t>(f.BaseCorrection, 127), 127u - (p[1] & 0x7Fu)},
        {QStringLiteral("InjectorEnableMask"), f.InjectorEnableMask & 0xFFu, p[10]},
        {QStringLiteral("RpmPin"), f.RpmPin != 0 ? 1u : 0u, (flags >> 1) & 1u},
        {QStringLiteral("InjectorProtection"), f.InjectorProtection & 0xFFu, p[2]},
        {QStringLiteral("RpmDivider"), f.RpmDivider, p[3]},
        {QStringLiteral("ChangeOverTemp"), f.ChangeOverTemp, p[4]},
        {QStringLiteral("ChangeOverRpm"), f.ChangeOverRpm > 11 ? 0u : f.ChangeOverRpm, p[17]},
        {QStringLiteral("MinGasPressure"), f.MinGasPressure & 0xFFFFu, le16(p, 15)},
        {QStringLiteral("TankHigh"), f.TankHigh, le16(p, 5)},
        {QStringLiteral("TankLow"), f.TankLow, le16(p, 7)},
        {QStringLiteral("MapSensor"), f.MapSensor != 0 ? 1u : 0u, (flags >> 5) & 1u},
        {QStringLiteral("FastChange"), f.FastChange != 0 ? 1u : 0u, (flags >> 7) & 1u},
    };
    QList<Difference> out;
    for (const Difference &d : all) {
        if (d.file != d.ecu)
            out << d;
    }
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (f.CorrectionMap[i] != map[i])
            out << Difference{QStringLiteral("CorrectionMap%1").arg(i + 1), f.CorrectionMap[i], map[i]};
    }
    return out;
}

QStringList UploadSequence::notSentFields() const
{
    if (m_stepsSent || m_step == 0)
        return {};
    QList<int> left = m_plan;
    if (m_phase == Phase::Command || m_phase == Phase::MapPoint)
        left.prepend(m_step);
    QStringList fields;
    for (int step : left) {
        const QString name = fieldOfStep(step);
        if (!name.isEmpty() && !fields.contains(name))
            fields << name;
    }
    return fields;
}

QString UploadSequence::differenceText(const Difference &d)
{
    return QStringLiteral("%1 %2 (file %3)").arg(d.field).arg(d.ecu).arg(d.file);
}

QString UploadSequence::failureText(Failure f)
{
    switch (f) {
    case Failure::None: return {};
    case Failure::BusyTimeout: return QStringLiteral("the ECU stayed busy for more than 10 s");
    case Failure::PortClosed: return QStringLiteral("the serial port closed");
    case Failure::LinkLost: return QStringLiteral("the link to the ECU was lost");
    case Failure::NotVerified: return QStringLiteral("not verified: the ECU reports other values");
    case Failure::NoReport:
        return QStringLiteral("not verified: no report from the ECU within %1 s of the last command")
            .arg(kVerifyTimeoutMs / 1000);
    }
    return {};
}

QString UploadSequence::failureDetail() const
{
    if (m_failure == Failure::NotVerified) {
        QStringList texts;
        for (const Difference &d : m_differences)
            texts << differenceText(d);
        return QStringLiteral("not verified: the ECU reports %1").arg(texts.join(QStringLiteral(", ")));
    }
    QString text = failureText(m_failure);
    if (m_failure == Failure::None || m_failure == Failure::NoReport)
        return text;
    const QStringList left = notSentFields();
    if (!left.isEmpty())
        text += QStringLiteral("; not sent: %1").arg(left.join(QStringLiteral(", ")));
    else if (m_stepsSent)
        text += QStringLiteral("; every command went out, not verified");
    return text;
}
