// The status page (built here) and the live values: the instrument strip,
// the status page's read-outs and the graph page's values beside the
// scopes, the F1 fuel switch and the link state in the status bar. Row 1
// of the injector test page takes its time from here.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"

#include "ui/text/extratexts.h"
#include "ui/text/formatnumber.h"
#include "ui/controls/panel.h"
#include "ui/controls/readoutlabel.h"
#include "ui/text/rtlmarks.h"
#include "ui/controls/stalelook.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ecu/units.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/scope.h"

#include <QAction>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

#include <cmath>

using namespace Unit1Pages;

namespace {

// The lambda lamp before the ECU has reported a lambda value: neither rich
// nor poor.
const QColor kNoReading(110, 110, 110);

constexpr std::uint32_t kRichAbove = 120;
constexpr int kReadoutPixels = 96;
// How often a settings file named at start waits for the ECU's first status
// report after link-up.
constexpr int kSettingsFilePollMs = 50;

// The status page's large read-outs: a serif face, where the system has one.
QString readoutFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const char *candidate : {"Times New Roman", "Noto Serif", "DejaVu Serif", "Liberation Serif"}) {
        const QString family = QString::fromLatin1(candidate);
        if (families.contains(family))
            return family;
    }
    return QStringLiteral("serif");
}

ReadoutLabel *readout(const char *name, const QString &text)
{
    auto *l = named(new ReadoutLabel(text), name);
    QFont f(readoutFamily());
    f.setPixelSize(kReadoutPixels);
    f.setStyleHint(QFont::Serif);
    l->setFont(f);
    l->setFontColor(kYellow);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return l;
}

} // namespace

// ---- The status page ---------------------------------------------------------------

void TForm1::buildStatusPage()
{
    TntTabSheet1 = named(new QWidget, "TntTabSheet1");
    auto *grid = new QGridLayout(TntTabSheet1);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);

    auto makeReadout = [&](QGroupBox *&box, const char *boxName, const QString &title,
                           ReadoutLabel *&value, const char *valueName, const QString &text, int r, int c) {
        box = groupBox(boxName, title);
        value = readout(valueName, text);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(value);
        grid->addWidget(box, r, c);
    };
    makeReadout(TntGroupBox13, "TntGroupBox13", QStringLiteral("Devir"), TntLabel18, "TntLabel18",
                QStringLiteral("devir"), 0, 0);
    makeReadout(TntGroupBox14, "TntGroupBox14", QStringLiteral("Enjektör zamanı"), TntLabel17, "TntLabel17",
                QStringLiteral("0,0 mS"), 0, 1);
    makeReadout(TntGroupBox15, "TntGroupBox15", QStringLiteral("Sıcaklık"), TntLabel19, "TntLabel19",
                QStringLiteral("0 °C"), 1, 0);
    makeReadout(TntGroupBox16, "TntGroupBox16", QStringLiteral("Gaz basıncı"), TntLabel20, "TntLabel20",
                QStringLiteral("0,00bar"), 1, 1);
    tab1->addTab(TntTabSheet1, QStringLiteral("Durum"));
}

// ---- Live values -------------------------------------------------------------------

QString TForm1::FormatNumber(double value, int decimals)
{
    return FormatFixed(value, decimals, QLocale());
}

void TForm1::OnRpm(std::uint32_t r)
{
    VrLevelBar1->setPosition(static_cast<int>(std::min<std::uint32_t>(r, 1000000)));
    const QString text = QString::number(r);
    setTextIfChanged(TntLabel8, text);
    setTextIfChanged(TntLabel18, text);
    // The map chart's after-draw marks the engine speed over the map.
    MarkEngineSpeed();
    ShowPointCalSpeed(r);
}

namespace {

QString injectionTimeText(std::uint32_t t)
{
    // The product in extended precision, rounded to a double.
    const double ms = static_cast<double>(static_cast<long double>(t) * 0.01L);
    return RtlMarks::value(TForm1::FormatNumber(ms, 1) + QStringLiteral(" mS"));
}

} // namespace

void TForm1::ShowFuelRows()
{
    // While the calibration runs the two labels hold its figures.
    if (!Ecu || Ecu->IsCalibrationRunning())
        return;
    // The ECU reports one time, that of the fuel in use: the other row's
    // figure is from before the change and would pass for current.
    const bool gas = Ecu->RunningOnGas != 0;
    const auto t = static_cast<std::uint32_t>(Ecu->InjectionTime[0]);
    QLabel *inUse = gas ? TntLabel4 : TntLabel2;
    QLabel *other = gas ? TntLabel2 : TntLabel4;
    setTextIfChanged(inUse, injectionTimeText(t));
    (gas ? VrProgressBar2 : VrProgressBar1)->setPosition(static_cast<int>(std::min<std::uint32_t>(t, 1000000)));
    setTextIfChanged(other, QStringLiteral("-"));
    (gas ? VrProgressBar1 : VrProgressBar2)->setPosition(0);
}

void TForm1::OnInjectionTime(std::uint32_t t)
{
    const QString text = injectionTimeText(t);
    const int position = static_cast<int>(std::min<std::uint32_t>(t, 1000000));
    const bool calibrating = Ecu->IsCalibrationRunning();

    // While the calibration runs, the two strip labels belong to its page.
    if (Ecu->RunningOnGas) {
        if (!calibrating)
            setTextIfChanged(TntLabel4, text);
        VrProgressBar2->setPosition(position);
    } else {
        if (!calibrating)
            setTextIfChanged(TntLabel2, text);
        VrProgressBar1->setPosition(position);
    }
    setTextIfChanged(TntLabel17, text);
    ShowCylinderOneTime(text, position);
}

void TForm1::OnGasPressure(std::uint32_t p)
{
    double bar = p * EcuUnits::kBarPerPressureCount;
    if (bar < 0)
        bar = 0;
    const QString text = RtlMarks::value(FormatNumber(bar, 2) + QStringLiteral(" bar"));
    setTextIfChanged(TntLabel6, text);
    setTextIfChanged(TntLabel20, TntLabel6->text());
    setTextIfChanged(TntLabel23, TntLabel6->text());
    VrLevelBar3->setPosition(static_cast<int>(std::min<std::uint32_t>(p, 1000000)));
    VrLevelBar3->setZoneHighColor(1, p > Ecu->MinGasPressure ? kLime : kRed);
}

void TForm1::OnLambda(std::uint32_t v)
{
    setTextIfChanged(TntLabel22, RtlMarks::value(FormatNumber(v * EcuUnits::kVoltPerLambdaCount, 2) + QStringLiteral(" V")));
    if (!EcuHasSpoken) {
        // A start value, not a reading: no green "Poor" for an engine
        // nobody has heard from (a lost link greys the lamp too).
        lambda->setColor(kNoReading);
        setTextIfChanged(lambda, QStringLiteral("Lambda"));
    } else if (v > kRichAbove) {
        lambda->setColor(kRed);
        setTextIfChanged(lambda, LangMsg(13));
    } else {
        lambda->setColor(kLime);
        setTextIfChanged(lambda, LangMsg(14));
    }
}

void TForm1::OnTemperature(std::int32_t t)
{
    const int c = t / 100; // truncates toward zero
    const QString text = RtlMarks::value(QString::number(c) + QStringLiteral(" \u00B0C"));
    setTextIfChanged(TntLabel11, text);
    setTextIfChanged(TntLabel19, TntLabel11->text());
    VrLevelBar2->setPosition(c);
    VrLevelBar2->setZoneHighColor(1, c > static_cast<int>(Ecu->ChangeOverTemp) ? kLime : kRed);
    updateInjectorTestNote();
    if (calNoteShown() == CalNote::ColdWait)
        updateCalNote(); // the temperature the run waits on
}

void TForm1::OnChangeOverTempSetting(std::uint32_t s)
{
    const int c = Ecu->Temperature / 100;
    VrLevelBar2->setZoneHighColor(1, c > static_cast<std::int64_t>(s) ? kLime : kRed);
    // Showing the ECU's value must not send it back.
    const QSignalBlocker blocker(CSpinEdit1);
    CSpinEdit1->setValue(static_cast<int>(std::min<std::uint32_t>(s, 1000000)));
}

void TForm1::OnFuelMode(std::uint32_t)
{
    const bool gas = Ecu->RunningOnGas != 0;
    const QString fuel = LangMsg(gas ? 11 : 12);
    asivic->setText(fuel);
    // The button is bound to the action; its own caption goes last and shows.
    TntButton1->setText(QStringLiteral("F1 ") + fuel);
    TntLabel17->setFontColor(gas ? kLime : kRed);
    ShowFuelRows();
    updateInjectorTestNote();
    if (gas) {
        m_gasWait->stop();
        m_gasRefused = false;
        refreshLinkStatus();
    }
}

void TForm1::OnLinkUp()
{
    EcuHasSpoken = true;
    m_linkWasUp = true;
    m_silentTicks = 0;
    m_linkFromOldPort = false;
    Ecu->EventsEnabled = 1;
    setLiveStale(false);
    Ecu->FireSettingEvents();
    refreshLinkStatus();
    // Announced before the link state reads "up": the event is the word.
    setSbPanel(1, m_playbackActive ? linkPanelText() : LangMsg(16));
    setSbPanel(2, QStringLiteral("Ecu Ver:%1.%2").arg(Ecu->EcuVersionMajor).arg(Ecu->EcuVersionMinor));
    for (QAction *a : {asivic, aecuyekaydet, aecudenoku, adosyadanoku})
        a->setEnabled(true);
    ArmLinkUpBackup();
    MapLinkUp();
    if (!m_options.settingsFile.isEmpty()) {
        // Once only, and from the event loop: not inside the link's event.
        // Not before the ECU's first status report after link-up either:
        // until then the image holds the start values, and the check would
        // show them as what the ECU holds now. A link lost before that
        // report leaves the file for the next link-up.
        Session->whenSettingsReported(
            kSettingsFilePollMs,
            [this] {
                const QString file = std::exchange(m_options.settingsFile, QString());
                if (!file.isEmpty())
                    LoadSettingsFile(file);
            },
            [this] { return m_closeState == CloseState::Running; });
    }
}

void TForm1::OnLinkLost()
{
    MapLinkLost();
    m_linkFromOldPort = false;
    m_gasWait->stop();
    m_gasRefused = false;
    // One a link tick while nothing answers.
    if (Ecu->IsPortOpen())
        ++m_silentTicks;
    setLiveStale(true);
    refreshLinkStatus();
    setSbPanel(1, linkPanelText());
    for (QAction *a : {asivic, aecuyekaydet, aecudenoku, adosyadanoku})
        a->setEnabled(false);
    Ecu->EventsEnabled = 0;
}

QList<QWidget *> TForm1::liveWidgets() const
{
    QList<QWidget *> widgets{TntLabel2, TntLabel4, TntLabel6, TntLabel8, TntLabel11,
                             VrProgressBar1, VrProgressBar2, VrLevelBar1, VrLevelBar2, VrLevelBar3,
                             lambda, TntLabel17, TntLabel18, TntLabel19, TntLabel20,
                             TntLabel22, TntLabel23, regpresa, VrScope1, injScope, injPetrol, injGas,
                             // the ECU's minimum, beside the live pressure
                             presssetpointd};
    for (int cylinder = 1; cylinder <= 8; ++cylinder)
        widgets << testTimeLabel(cylinder) << testTimeBar(cylinder);
    widgets.removeAll(nullptr);
    return widgets;
}

void TForm1::setLiveStale(bool stale)
{
    // OnLinkLost repeats once a second while the link stays down.
    if (stale == m_liveStale)
        return;
    m_liveStale = stale;
    for (QWidget *widget : liveWidgets())
        StaleLook::set(widget, stale);
    updateInjectorTestNote();
    if (stale) {
        // Neither rich nor poor: the lamp is grey until the ECU reports.
        lambda->setColor(kNoReading);
        setTextIfChanged(lambda, QStringLiteral("Lambda"));
    }
}

void TForm1::asivicExecute()
{
    // Built from the ECU's report, not from the last request: the captions
    // follow when the ECU reports the new fuel.
    if (!Ecu)
        return;
    const bool toGas = Ecu->RunningOnGas == 0;
    Ecu->SendFuelMode(toGas);
    // A fresh request: an earlier "still on petrol" no longer holds.
    if (m_gasRefused) {
        m_gasRefused = false;
        refreshLinkStatus();
    }
    if (toGas)
        m_gasWait->start();
    else
        m_gasWait->stop();
    refreshLinkStatus(); // "Changing over…" until the ECU reports gas
}

void TForm1::gasWaitExpired()
{
    m_gasRefused = Ecu && Ecu->IsLinkUp() && Ecu->RunningOnGas == 0;
    refreshLinkStatus();
}

QString TForm1::gasRefusedText() const
{
    const int celsius = Ecu->Temperature / 100; // as the temperature bar judges it
    if (celsius <= static_cast<std::int64_t>(Ecu->ChangeOverTemp))
        return ExtraText(ExtraTexts::kStillOnPetrolCold).arg(celsius).arg(Ecu->ChangeOverTemp);
    if (Ecu->GasPressure <= Ecu->MinGasPressure)
        return ExtraText(ExtraTexts::kStillOnPetrolPressure)
            .arg(FormatNumber(Ecu->GasPressure * EcuUnits::kBarPerPressureCount, 2), FormatNumber(Ecu->MinGasPressure * EcuUnits::kBarPerPressureCount, 2));
    return ExtraText(ExtraTexts::kStillOnPetrol);
}
