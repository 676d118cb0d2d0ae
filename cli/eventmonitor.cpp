/*
 * Turns the callbacks of one Tecu into text lines and hands them to a sink. The constructor
 * installs the handlers with events switched off; start() switches them on and has the settings
 * announced, which leaves the caller room to set its hooks in between. The link handlers also
 * change EventsEnabled and run the hooks, in a fixed order. The handlers keep this and work on the
 * same ECU object, so the monitor must stay in place while they are installed.
 */
#include "eventmonitor.h"

#include "ecu/ecuclass_k8.h"

#include <QStringList>

EventMonitor::EventMonitor(Tecu &ecu, LineSink sink)
    : m_ecu(ecu)
    , m_sink(std::move(sink))
{
    wire();
}

void EventMonitor::start()
{
    m_ecu.EventsEnabled = 1;
    m_ecu.FireSettingEvents();
}

void EventMonitor::emitLine(const QString &line) const
{
    // Calling an empty std::function throws, so without a sink the line is dropped.
    if (m_sink)
        m_sink(line);
}

void EventMonitor::wire()
{
    Tecu &e = m_ecu;
    e.EventsEnabled = 0;
    e.ClearEvents();

    // Builds a handler for one unsigned argument: value("OnRpm") called with 850 emits "OnRpm
    // 850". Only the pointer is kept, so name must be a string literal.
    auto value = [this](const char *name) {
        return [this, name](std::uint32_t v) {
            emitLine(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(v));
        };
    };

    e.OnRpm = value("OnRpm");
    e.OnInjectionTime = value("OnInjectionTime");
    e.OnCylinderTime2 = value("OnCylinderTime2");
    e.OnCylinderTime3 = value("OnCylinderTime3");
    e.OnCylinderTime4 = value("OnCylinderTime4");
    e.OnCylinderTime5 = value("OnCylinderTime5");
    e.OnCylinderTime6 = value("OnCylinderTime6");
    e.OnCylinderTime7 = value("OnCylinderTime7");
    e.OnCylinderTime8 = value("OnCylinderTime8");
    e.OnCylinderStatus = value("OnCylinderStatus");
    e.OnLambda = value("OnLambda");
    e.OnGasPressure = value("OnGasPressure");
    e.OnFuelMode = value("OnFuelMode");
    e.OnRpmPinSetting = value("OnRpmPinSetting");
    e.OnChangeOverTempSetting = value("OnChangeOverTempSetting");
    // Signed, so not built with value(): there -5 would print as 4294967291.
    e.OnTemperature = [this](std::int32_t t) { emitLine(QStringLiteral("OnTemperature %1").arg(t)); };
    e.OnTankVoltage = value("OnTankVoltage");
    e.OnRpmDividerSetting = value("OnRpmDividerSetting");
    e.OnTankHighSetting = value("OnTankHighSetting");
    e.OnTankLowSetting = value("OnTankLowSetting");
    e.OnBaseCorrectionSetting = value("OnBaseCorrectionSetting");
    e.OnInjectorProtectionSetting = value("OnInjectorProtectionSetting");
    e.OnInjectorTestState = value("OnInjectorTestState");
    e.OnInjectorEnables = value("OnInjectorEnables");
    e.OnSlaveEcuPresence = value("OnSlaveEcuPresence");
    e.OnMinGasPressureSetting = value("OnMinGasPressureSetting");
    e.OnMapSensorSetting = value("OnMapSensorSetting");
    e.OnFastChangeSetting = value("OnFastChangeSetting");
    e.OnChangeOverRpmSetting = value("OnChangeOverRpmSetting");
    e.OnCorrectionMapChanged = [this] {
        QStringList parts{QStringLiteral("OnCorrectionMapChanged")};
        for (std::uint8_t v : m_ecu.CorrectionMap)
            parts << QString::number(v);
        emitLine(parts.join(QLatin1Char(' ')));
    };
    // onLinkUp comes last, after the settings are announced, so a calibration started there
    // follows those lines.
    e.OnLinkUp = [this] {
        emitLine(QStringLiteral("OnLinkUp %1.%2").arg(m_ecu.EcuVersionMajor).arg(m_ecu.EcuVersionMinor));
        if (onLinkChange)
            onLinkChange();
        m_ecu.EventsEnabled = 1;
        m_ecu.FireSettingEvents();
        if (onLinkUp)
            onLinkUp();
    };
    e.OnLinkLost = [this] {
        emitLine(QStringLiteral("OnLinkLost"));
        if (onLinkChange)
            onLinkChange();
        m_ecu.EventsEnabled = 0;
    };
    e.OnCalibrationProgress = [this](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
        emitLine(QStringLiteral("OnCalibrationProgress %1 %2 %3").arg(state).arg(count).arg(code));
        if (onProgress)
            onProgress(state, count, code);
    };
}
