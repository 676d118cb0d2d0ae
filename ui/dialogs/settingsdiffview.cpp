/*
 * Compares two settings sets in a table, with both correction maps on one chart below it.
 * setSettings() and setChangedOnly() only store their input and call rebuild(), which fills the
 * table, gives map A to the chart as its series and writes the legend. Map B is not part of the
 * chart's data: drawMapB() paints it from m_b each time the chart calls back after drawing. Both
 * paths depend on m_haveSettings, so the view stays empty until the first setSettings().
 */
#include "ui/dialogs/settingsdiffview.h"

#include "ui/text/extratexts.h"
#include "ui/text/formatnumber.h"
#include "ui/controls/mapmath.h"

#include "ecu/units.h"
#include "files/settingsdiff.h"
#include "widgets/mapchart.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kChartMinHeight = 170;
constexpr int kMarkerRadius = 4;

// Gives a text id, not the text, so the caller looks it up in the current language. There is no
// default branch, so a compiler can warn when a new field has no label; a value outside the enum
// gives an empty id.
const char *labelId(SettingsDiff::Field f)
{
    using F = SettingsDiff::Field;
    switch (f) {
    case F::BaseCorrection: return ExtraTexts::kFieldBaseCorrection;
    case F::InjectorEnableMask: return ExtraTexts::kFieldInjectorEnables;
    case F::RpmPin: return ExtraTexts::kFieldRpmPin;
    case F::MapSensor: return ExtraTexts::kFieldMapSensor;
    case F::FastChange: return ExtraTexts::kFieldFastChange;
    case F::InjectorProtection: return ExtraTexts::kFieldInjectorProtection;
    case F::RpmDivider: return ExtraTexts::kFieldRpmDivider;
    case F::ChangeOverTemp: return ExtraTexts::kFieldChangeOverTemp;
    case F::ChangeOverRpm: return ExtraTexts::kFieldChangeOverRpm;
    case F::MinGasPressure: return ExtraTexts::kFieldMinGasPressure;
    case F::TankHigh: return ExtraTexts::kFieldTankHigh;
    case F::TankLow: return ExtraTexts::kFieldTankLow;
    case F::MapPoint: return ExtraTexts::kFieldMapPoint;
    }
    return "";
}

constexpr std::uint32_t kTankCountMax = 1023;

// A map point shows as its editor step, as on the map page; the minimum
// pressure in bar and the change-over speed in rpm, as the options page
// shows them; the base correction with its ms, the tank thresholds with
// their volts, as the main window shows them beside the ECU's count.
QString valueText(const SettingsDiff::Row &r, std::uint32_t v)
{
    using F = SettingsDiff::Field;
    if (r.field == F::BaseCorrection)
        return QStringLiteral("%1 (%2 ms)").arg(v).arg(FormatFixed(MapMath::baseCorrectionMs(v), 2));
    if (r.field == F::ChangeOverTemp)
        return QStringLiteral("%1 \u00B0C").arg(v);
    // The volts run against the count: 1000 shows 23 counts' worth of volts, 1023 shows 0.00 V.
    // The limit is tested first because the subtraction is unsigned and would wrap above 1023;
    // such a count falls through to the plain number.
    if ((r.field == F::TankHigh || r.field == F::TankLow) && v <= kTankCountMax)
        return QStringLiteral("%1 (%2 V)").arg(v).arg(FormatFixed((kTankCountMax - v) * EcuUnits::kVoltPerTankCount, 2));
    if (r.field == SettingsDiff::Field::MapPoint)
        return QString::number(MapMath::stepFromMap(static_cast<std::uint8_t>(v)));
    if (r.field == SettingsDiff::Field::MinGasPressure)
        return FormatFixed(v * EcuUnits::kBarPerPressureCount, 2) + QStringLiteral(" bar");
    // The list position with the speed it stands for, as the options page lists it.
    if (r.field == SettingsDiff::Field::ChangeOverRpm && v < std::uint32_t(MapMath::kChangeOverItems))
        return QStringLiteral("%1 (%2 rpm)").arg(v).arg(MapMath::changeOverRpm(int(v)));
    // Binary, padded with zeros to eight digits, so that each bit keeps its place: 5 shows as
    // 00000101.
    if (r.field == SettingsDiff::Field::InjectorEnableMask)
        return QStringLiteral("%1").arg(v, 8, 2, QLatin1Char('0'));
    // Fields without a unit end here, and so do tank counts and change-over positions outside
    // their range.
    return QString::number(v);
}

} // namespace

const QColor &SettingsDiffView::changedColor()
{
    static const QColor c(255, 236, 140);
    return c;
}

const QColor &SettingsDiffView::mapBColor()
{
    static const QColor c(220, 0, 0);
    return c;
}

SettingsDiffView::SettingsDiffView(std::function<QString(const char *)> text, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
{
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("diffTable"));
    m_table->setColumnCount(3);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    m_chart = new MapChart(this);
    m_chart->setObjectName(QStringLiteral("diffChart"));
    m_chart->setLeftAxis(-1.001, 1.0, 0.032);
    m_chart->setSeriesColor(QColor(0, 0, 200));
    m_chart->setMinimumHeight(kChartMinHeight);
    // Labelled as on the map page: every second point, so that twelve
    // speeds do not run together in a narrow dialog.
    for (int i = 1; i <= MapMath::kPoints; ++i)
        m_chart->addPoint(0.0, i % 2 ? QStringLiteral("-") : QString::number(i * MapMath::kRpmPerPoint));
    // Runs after the chart has drawn itself, so map B lies over map A. The chart is a child of
    // this view, which keeps the captured pointer good for as long as the chart can paint.
    m_chart->onAfterDraw = [this](QPainter &p) { drawMapB(p); };

    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("diffLegend"));
    m_legend->setTextFormat(Qt::RichText);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 3);
    layout->addWidget(m_legend);
    layout->addWidget(m_chart, 2);
}

void SettingsDiffView::setSettings(const EcuSettings &a, const QString &captionA, const EcuSettings &b,
                                   const QString &captionB)
{
    m_a = a;
    m_b = b;
    m_captionA = captionA;
    m_captionB = captionB;
    // Set before rebuild(), which otherwise stops after clearing the table.
    m_haveSettings = true;
    rebuild();
}

void SettingsDiffView::setChangedOnly(bool changedOnly)
{
    m_changedOnly = changedOnly;
    rebuild();
}

int SettingsDiffView::rowCount() const
{
    return m_table->rowCount();
}

void SettingsDiffView::rebuild()
{
    m_table->setHorizontalHeaderLabels({m_text(ExtraTexts::kDiffSetting), m_captionA, m_captionB});
    const QList<SettingsDiff::Row> all = SettingsDiff::rows(m_a, m_b);
    // Counted over all rows, before the filter below, so changedRowCount() is the same whether or
    // not unchanged rows are shown.
    m_changed = 0;
    m_table->setRowCount(0);
    if (!m_haveSettings)
        return;
    for (const SettingsDiff::Row &r : all) {
        if (r.changed())
            ++m_changed;
        if (m_changedOnly && !r.changed())
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        QString label = m_text(labelId(r.field));
        // The map point's text takes two values: the point's number, then its engine speed.
        if (r.field == SettingsDiff::Field::MapPoint)
            label = label.arg(r.point).arg(r.point * MapMath::kRpmPerPoint);
        auto *name = new QTableWidgetItem(label);
        name->setData(Qt::UserRole, r.name);
        auto *va = new QTableWidgetItem(valueText(r, r.a));
        auto *vb = new QTableWidgetItem(valueText(r, r.b));
        va->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        vb->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, va);
        m_table->setItem(row, 2, vb);
        if (r.changed()) {
            QFont bold = name->font();
            bold.setBold(true);
            for (QTableWidgetItem *item : {name, va, vb}) {
                item->setBackground(changedColor());
                // The highlight is a fixed light yellow, so the text is fixed too; a dark theme's
                // light text would be hard to read on it.
                item->setForeground(Qt::black);
                item->setFont(bold);
            }
        }
    }
    // The constructor added exactly kPoints points, so each index exists in the chart.
    for (int i = 0; i < MapMath::kPoints; ++i)
        m_chart->setPointY(i, MapMath::chartFromMap(m_a.CorrectionMap[std::size_t(i)]));
    // The colours repeat the series colour (0, 0, 200) and mapBColor() (220, 0, 0) in hex; change
    // them together. Captions are escaped because the label reads rich text and a caption may hold
    // a file name. Both go into one arg() call, so a "%2" inside the first caption is left alone.
    m_legend->setText(QStringLiteral("<span style='color:#0000c8'>&#9632; %1</span>&nbsp;&nbsp;&nbsp;"
                                     "<span style='color:#dc0000'>&#9679; - - %2</span>")
                          .arg(m_captionA.toHtmlEscaped(), m_captionB.toHtmlEscaped()));
    // Map B is read only while painting, so a change in it shows only after a repaint.
    m_chart->update();
}

void SettingsDiffView::drawMapB(QPainter &painter)
{
    if (!m_haveSettings)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPolygon line;
    // Positions are asked from the chart at each paint, so the line follows a change of size.
    for (int i = 0; i < MapMath::kPoints; ++i)
        line << QPoint(m_chart->pixelXForIndex(i),
                       m_chart->pixelYForValue(MapMath::chartFromMap(m_b.CorrectionMap[std::size_t(i)])));
    QPen pen(mapBColor(), 2, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    // Back to a solid pen, or the small circles would get dashed outlines.
    painter.setPen(QPen(mapBColor(), 1));
    painter.setBrush(mapBColor());
    for (const QPoint &p : line)
        painter.drawEllipse(p, kMarkerRadius, kMarkerRadius);
}
