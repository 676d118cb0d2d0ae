/*
 * Paints a row of segments that light up from the left as the position rises, each coloured by the
 * zone of the range it lies in. relayout() caches the rectangles and zone numbers for one widget
 * size, and litFor() turns the position into a count of lit segments. Zone colours are looked up
 * while painting, so changing them needs only a repaint; percentages, spacing and tick height
 * discard the layout.
 */
#include "widgets/levelbar.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kMaxSegments = 4096;
constexpr int kHintSegments = 20;

// Callers number zones from 1, while m_zones counts from 0.
bool validZone(int zone) { return zone >= 1 && zone <= 3; }
} // namespace

LevelBar::LevelBar(QWidget *parent)
    : QWidget(parent)
{
    // Each pair is the unlit colour, then the lit one.
    m_zones[0] = {QColor(0, 34, 0), QColor(0, 255, 0)};
    m_zones[1] = {QColor(128, 128, 0), QColor(255, 255, 0)};
    m_zones[2] = {QColor(47, 0, 0), QColor(255, 0, 0)};
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelBar::setMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    m_max = std::max(m_max, m_min);
    applyRange();
}

void LevelBar::setMaxValue(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    // A maximum below the minimum pulls the minimum down: 0..100 with a new maximum of -5 becomes
    // -5..-5, and no segment is lit.
    m_min = std::min(m_min, m_max);
    applyRange();
}

void LevelBar::applyRange()
{
    // The zones are fractions of the range, so only the lit count can change.
    ensureLayout();
    m_position = std::clamp(m_position, m_min, m_max);
    m_lit = litFor(m_position);
    update();
}

void LevelBar::setPosition(int value)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_position)
        return;
    // Has to precede the change of m_position: a relayout afterwards would store the new count in
    // m_lit, and the test below would miss the change.
    ensureLayout();
    m_position = value;
    const int lit = litFor(value);
    // 40 reports a second mostly move the value within one segment: no repaint then.
    if (lit != m_lit) {
        m_lit = lit;
        update();
    }
}

void LevelBar::setPercent1(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent1)
        return;
    m_percent1 = percent;
    invalidateLayout();
}

void LevelBar::setPercent2(int percent)
{
    // Each percentage is limited on its own, so the two may add up to more than 100. Zone 3 gets
    // what they leave, which can be nothing.
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent2)
        return;
    m_percent2 = percent;
    invalidateLayout();
}

void LevelBar::setZoneColors(int zone, const QColor &low, const QColor &high)
{
    if (!validZone(zone))
        return;
    Zone &z = m_zones[zone - 1];
    if (z.low == low && z.high == high)
        return;
    z.low = low;
    z.high = high;
    update();
}

void LevelBar::setZoneLowColor(int zone, const QColor &color)
{
    // Checked here as well, because the other colour is read from m_zones before setZoneColors()
    // makes its own check.
    if (validZone(zone))
        setZoneColors(zone, color, m_zones[zone - 1].high);
}

void LevelBar::setZoneHighColor(int zone, const QColor &color)
{
    if (validZone(zone))
        setZoneColors(zone, m_zones[zone - 1].low, color);
}

QColor LevelBar::zoneLowColor(int zone) const
{
    return validZone(zone) ? m_zones[zone - 1].low : QColor();
}

QColor LevelBar::zoneHighColor(int zone) const
{
    return validZone(zone) ? m_zones[zone - 1].high : QColor();
}

void LevelBar::setSpacing(int pixels)
{
    // Together with the minimum of 1 in setTickHeight(), this keeps the pitch that relayout()
    // divides by above zero.
    pixels = std::max(0, pixels);
    if (pixels == m_spacing)
        return;
    m_spacing = pixels;
    invalidateLayout();
    updateGeometry();
}

void LevelBar::setTickHeight(int pixels)
{
    pixels = std::max(1, pixels);
    if (pixels == m_tickHeight)
        return;
    m_tickHeight = pixels;
    invalidateLayout();
    updateGeometry();
}

void LevelBar::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    update();
}

int LevelBar::segmentCount() const
{
    ensureLayout();
    return int(m_segments.size());
}

int LevelBar::litSegments() const
{
    ensureLayout();
    return m_lit;
}

QRect LevelBar::segmentRect(int index) const
{
    ensureLayout();
    return (index >= 0 && index < m_segments.size()) ? m_segments[index] : QRect();
}

int LevelBar::zoneForSegment(int index) const
{
    ensureLayout();
    // 0 stands for no such segment, as real zones start at 1.
    return (index >= 0 && index < m_segmentZone.size()) ? m_segmentZone[index] : 0;
}

QColor LevelBar::segmentColor(int index) const
{
    // This call also brings the layout up to date, so m_lit is current when it is read below.
    const int zone = zoneForSegment(index);
    if (zone == 0)
        return QColor();
    return index < m_lit ? m_zones[zone - 1].high : m_zones[zone - 1].low;
}

QSize LevelBar::sizeHint() const
{
    const int border = std::max(1, m_spacing);
    // The last segment has no gap after it. With ticks of 4 and a spacing of 2 this gives 20 * 6 -
    // 2 + 4 = 122 pixels.
    return QSize(kHintSegments * (m_tickHeight + m_spacing) - m_spacing + 2 * border, 16);
}

QSize LevelBar::minimumSizeHint() const
{
    const int border = std::max(1, m_spacing);
    return QSize(m_tickHeight + 2 * border, 2 * border + 2);
}

void LevelBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void LevelBar::invalidateLayout()
{
    m_layoutSize = QSize();
    update();
}

void LevelBar::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

// Segments fill the inner width edge to edge: each takes an equal share of the
// width (rounded to whole pixels), so the gaps stay exact and the ends line up.
void LevelBar::relayout() const
{
    m_layoutSize = size();
    m_segments.clear();
    m_segmentZone.clear();

    // The border follows the spacing but stays at least 1 pixel wide when the segments touch.
    const int border = std::max(1, m_spacing);
    const QRect inner = rect().adjusted(border, border, -border, -border);
    if (inner.width() >= 1 && inner.height() >= 1) {
        const int pitch = m_tickHeight + m_spacing;
        const int span = inner.width() + m_spacing;
        // One spacing is added to the width since the last segment needs none. An inner width of
        // 60 with ticks of 4 and a spacing of 2 gives 62 / 6 = 10 segments, which come out 4 or 5
        // pixels wide to use up the remainder.
        const int n = std::clamp(span / pitch, 1, kMaxSegments);
        m_segments.reserve(n);
        m_segmentZone.reserve(n);
        // Both sides of the comparison are multiplied by 200n, so zones are decided in exact
        // integers. With 10 segments and a first zone of 60 percent the edge is 1200: segment 5
        // has its middle at 1100 and is in zone 1, segment 6 at 1300 is past it.
        const qint64 edge1 = qint64(m_percent1) * 2 * n;
        const qint64 edge2 = qint64(m_percent1 + m_percent2) * 2 * n;
        for (int i = 0; i < n; ++i) {
            const int x0 = inner.left() + int(qint64(i) * span / n);
            const int x1 = inner.left() + int(qint64(i + 1) * span / n) - m_spacing;
            m_segments.append(QRect(QPoint(x0, inner.top()), QPoint(std::max(x0, x1 - 1), inner.bottom())));
            // The segment's middle lies at (2i+1)/(2n) of the range.
            const qint64 mid = qint64(2 * i + 1) * 100;
            m_segmentZone.append(mid < edge1 ? 1 : (mid < edge2 ? 2 : 3));
        }
    }
    // Needs the new segment count, so it follows the loop.
    m_lit = litFor(m_position);
}

// Rounds down: with 10 segments over 0..100, position 59 lights 5 and 60 lights 6, and the last
// one lights only at the maximum. The callers keep the position within the range, so the result
// stays between 0 and the segment count.
int LevelBar::litFor(int position) const
{
    const qint64 range = qint64(m_max) - m_min;
    const qint64 n = m_segments.size();
    if (range <= 0 || n == 0)
        return 0;
    return int((qint64(position) - m_min) * n / range);
}

void LevelBar::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.fillRect(rect(), m_background);
    for (int i = 0; i < m_segments.size(); ++i) {
        // relayout() stores only zones 1 to 3, so the index is in range.
        const Zone &z = m_zones[m_segmentZone[i] - 1];
        p.fillRect(m_segments[i], i < m_lit ? z.high : z.low);
    }
}
