/*
 * Turns a series of labelled values into a chart and answers pixel conversions and hit tests for
 * it. Two caches carry the work: the layout, valid while m_layoutSize equals the widget size, and
 * m_picture, valid while m_pictureValid is set. Changes that affect geometry go through
 * invalidateLayout(), which drops both; colour changes call changed(), which drops the picture
 * only. Conversions, hit test and painting call ensureLayout() first, so relayout() runs lazily.
 * paintEvent() copies the picture and then lets onAfterDraw paint on top.
 */
#include "widgets/mapchart.h"
#include "widgets/bigimage.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kOuterMargin = 6;
constexpr int kTickLength = 4;
constexpr int kLabelGap = 3;
constexpr int kLabelSeparation = 2; // least free pixels between two left-axis labels
// Used twice in relayout(): to choose the label step and as a hard stop for the label loop.
constexpr int kMaxLabels = 400;
// With at least 10 pixels per side, bottom() - top() is at least 9, so the pixel scale stays
// positive in a tiny widget.
constexpr int kMinPlotSide = 10;
// Pixel coordinates are kept well inside int range for far-off values.
constexpr double kPixelLimit = 1.0e6;

int roundPixel(double v)
{
    return int(std::lround(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

// Label steps in multiples of the axis increment: 1, 2, 5, 10, 20, 50, ...
double labelMultiple(int k)
{
    // The remainder picks the digit and the whole quotient the power of ten: k = 4 gives 2 * 10 =
    // 20.
    static const int base[3] = {1, 2, 5};
    return base[k % 3] * std::pow(10.0, k / 3);
}
} // namespace

MapChart::MapChart(QWidget *parent)
    : QWidget(parent)
{
    // Qt does not erase the background with this attribute set, so each paint must cover the whole
    // widget; drawChart() fills rect() first for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is down, and the hover cursor in
    // mouseMoveEvent() would not follow the pointer.
    setMouseTracking(true);
}

void MapChart::setLeftAxis(double min, double max, double increment)
{
    // A NaN or infinite limit leaves the current axis as it is.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (max < min)
        std::swap(min, max);
    // Equal limits would make pixelYForValue() divide by zero.
    if (max == min)
        max = min + 1.0;
    if (!std::isfinite(increment) || increment <= 0)
        increment = (max - min) / 10.0;
    // Compared after the corrections above, so repeating a call with reversed limits costs no new
    // layout.
    if (min == m_axisMin && max == m_axisMax && increment == m_axisIncrement)
        return;
    m_axisMin = min;
    m_axisMax = max;
    m_axisIncrement = increment;
    invalidateLayout();
}

QVector<double> MapChart::leftAxisLabelValues() const
{
    // Which values carry a label depends on height and font, so the list comes from the layout and
    // not from the axis settings alone.
    ensureLayout();
    QVector<double> values;
    values.reserve(m_leftLabels.size());
    for (const AxisLabel &l : m_leftLabels)
        values.append(l.value);
    return values;
}

QString MapChart::formatAxisLabel(double value, const QLocale &locale)
{
    QLocale loc = locale;
    // Some locales, such as the C locale, leave out group separators by default; clearing the
    // option forces them.
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Half of the third decimal: anything smaller would print as zero anyway, possibly with a
    // minus sign.
    if (std::abs(value) < 0.0005) // no "-0"
        value = 0.0;
    QString s = loc.toString(value, 'f', 3);
    const QString point = loc.decimalPoint();
    const QString zero = loc.zeroDigit();
    // Zeros go first, then a point left bare: 1.500 becomes 1.5 and 2.000 becomes 2. The locale's
    // own zero and point are used, so other digit sets are trimmed as well.
    if (s.contains(point)) {
        while (s.endsWith(zero))
            s.chop(zero.size());
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s + QStringLiteral(" ms");
}

void MapChart::clearPoints()
{
    if (m_points.isEmpty())
        return;
    m_points.clear();
    invalidateLayout();
}

void MapChart::addPoint(double y, const QString &label, const QColor &color)
{
    m_points.append(Point{y, label, color});
    // One more point narrows the columns of all the others, so the whole layout has to be rebuilt.
    invalidateLayout();
}

double MapChart::pointY(int index) const
{
    return (index >= 0 && index < m_points.size()) ? m_points[index].y : 0.0;
}

void MapChart::setPointY(int index, double y)
{
    if (index < 0 || index >= m_points.size() || m_points[index].y == y)
        return;
    m_points[index].y = y;
    // A new value moves only this marker, as columns and labels do not depend on y. If the layout
    // is stale, m_pixels may not match the points yet, and the next relayout() places them all.
    if (m_layoutSize == size())
        placePoint(index);
    changed();
}

QString MapChart::pointLabel(int index) const
{
    return (index >= 0 && index < m_points.size()) ? m_points[index].label : QString();
}

QColor MapChart::pointColor(int index) const
{
    if (index < 0 || index >= m_points.size())
        return QColor();
    // The fallback is resolved on reading, so points without a colour of their own follow a later
    // setSeriesColor().
    return m_points[index].color.isValid() ? m_points[index].color : m_seriesColor;
}

void MapChart::setSeriesColor(const QColor &color)
{
    if (color == m_seriesColor)
        return;
    m_seriesColor = color;
    // Colours do not affect geometry, so the picture is redrawn but the layout is kept.
    changed();
}

void MapChart::setBackWallColor(const QColor &color)
{
    if (color == m_backWall)
        return;
    m_backWall = color;
    changed();
}

void MapChart::setGridColor(const QColor &color)
{
    if (color == m_gridColor)
        return;
    m_gridColor = color;
    changed();
}

void MapChart::setPanelColor(const QColor &color)
{
    if (color == m_panel)
        return;
    m_panel = color;
    changed();
}

void MapChart::setAxisColor(const QColor &color)
{
    if (color == m_axisColor)
        return;
    m_axisColor = color;
    changed();
}

void MapChart::setPointSize(int pixels)
{
    pixels = std::clamp(pixels, 2, 40);
    if (pixels == m_pointSize)
        return;
    m_pointSize = pixels;
    // The marker size enters the right and bottom margins and the series clip, not just the
    // drawing.
    invalidateLayout();
}

double MapChart::valueAtPixelY(int y) const
{
    ensureLayout();
    const int span = m_plot.bottom() - m_plot.top();
    if (span <= 0)
        return m_axisMax;
    // Linear from the top down and not clamped, so a pixel outside the plot gives a value beyond
    // the axis. With top 20, span 100 and axis 0..50, y = 45 gives 50 - 25 * 50 / 100 = 37.5.
    return m_axisMax - double(y - m_plot.top()) * (m_axisMax - m_axisMin) / span;
}

int MapChart::pixelYForValue(double value) const
{
    ensureLayout();
    const int span = m_plot.bottom() - m_plot.top();
    // Inverse of valueAtPixelY(), rounded to a whole pixel: 37.5 in the same example gives 20 + 25
    // = 45. Values off the axis land outside the plot.
    return m_plot.top() + roundPixel((m_axisMax - value) * span / (m_axisMax - m_axisMin));
}

int MapChart::pixelXForIndex(int index) const
{
    ensureLayout();
    // The lower bound of one avoids a division by zero when there are no points.
    const double slot = double(m_plot.width()) / std::max<qsizetype>(1, m_points.size());
    // The half step puts the point in the middle of its column: a plot 200 wide with 4 points has
    // columns of 50, so index 0 sits 25 pixels from the left edge.
    return m_plot.left() + roundPixel((index + 0.5) * slot);
}

double MapChart::indexAtPixelX(int x) const
{
    ensureLayout();
    const double slot = double(m_plot.width()) / std::max<qsizetype>(1, m_points.size());
    // Fractional inverse of pixelXForIndex(): a column centre gives the whole index, the left edge
    // -0.5. The caller has to round and check the range.
    return slot > 0 ? (x - m_plot.left()) / slot - 0.5 : 0.0;
}

QRect MapChart::plotRect() const
{
    ensureLayout();
    return m_plot;
}

QRect MapChart::markerRect(const QPoint &c) const
{
    // For an even size the centre lies just right of and below the middle: size 6 covers c - 3 to
    // c + 2.
    return QRect(c.x() - m_pointSize / 2, c.y() - m_pointSize / 2, m_pointSize, m_pointSize);
}

int MapChart::pointAt(QPoint pos, int tolerance) const
{
    ensureLayout();
    tolerance = std::max(0, tolerance);
    int best = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < m_pixels.size(); ++i) {
        const QPoint c = m_pixels[i];
        // Points drawn beyond the clipped area cannot be seen, so not hit either.
        if (!m_seriesClip.contains(c))
            continue;
        if (!markerRect(c).adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(pos))
            continue;
        // Coordinates can reach a million, so their squares need 64 bits.
        const qint64 dx = c.x() - pos.x();
        const qint64 dy = c.y() - pos.y();
        const qint64 d = dx * dx + dy * dy;
        // The strict comparison lets the lower index win when two points are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void MapChart::setPointCursor(Qt::CursorShape shape)
{
    m_pointCursor = shape;
    // If the pointer is already over a point, the new shape shows at once and does not wait for
    // the next move.
    if (m_overPoint)
        setCursor(shape);
}

void MapChart::setOverPoint(bool over)
{
    // Called for each move without a button, so the cursor is touched only on entering or leaving
    // a marker.
    if (over == m_overPoint)
        return;
    m_overPoint = over;
    if (over)
        setCursor(m_pointCursor);
    else
        unsetCursor();
}

void MapChart::redrawNow()
{
    repaint();
}

QSize MapChart::sizeHint() const
{
    return QSize(560, 300);
}

QSize MapChart::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(formatAxisLabel(-0.888)) + 2 * kOuterMargin + 60,
                 2 * fm.height() + 2 * kOuterMargin + 40);
}

void MapChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void MapChart::changeEvent(QEvent *event)
{
    // Label texts, their sizes and the margins all depend on font and locale and are stored
    // prepared in the layout.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange)
        invalidateLayout();
    QWidget::changeEvent(event);
}

void MapChart::invalidateLayout()
{
    // A default QSize is invalid and so differs from the widget's size, which makes the next
    // ensureLayout() rebuild.
    m_layoutSize = QSize();
    changed();
}

void MapChart::changed()
{
    m_pictureValid = false;
    // update() only schedules a paint, so several setters in a row end in one redraw.
    update();
}

void MapChart::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

void MapChart::placePoint(int index) const
{
    m_pixels[index] = QPoint(pixelXForIndex(index), pixelYForValue(m_points[index].y));
}

void MapChart::relayout() const
{
    // Has to be set first: the conversions used below call ensureLayout() themselves and would
    // otherwise recurse without end.
    m_layoutSize = size();
    m_pictureValid = false;
    const QFontMetrics fm(font());
    const QLocale loc = locale();

    // Left margin: room for the widest label the axis can carry.
    const double extreme = std::max(std::abs(m_axisMin), std::abs(m_axisMax));
    // The second candidate covers labels with small magnitude but many decimals. For -1..1 in
    // steps of 0.25 the first text is "-1 ms", the second "-0.251 ms", which is wider.
    const int labelWidth = std::max(fm.horizontalAdvance(formatAxisLabel(-extreme, loc)),
                                    fm.horizontalAdvance(formatAxisLabel(-m_axisIncrement - extreme / 1000.0, loc)));
    const int left = kOuterMargin + labelWidth + kLabelGap + kTickLength;
    const int top = kOuterMargin + fm.height() + kLabelGap + kTickLength;
    const int right = kOuterMargin + m_pointSize / 2;
    const int bottom = kOuterMargin + m_pointSize / 2;
    // Has to be final before any conversion below, since they all read m_plot.
    m_plot = QRect(left, top, std::max(kMinPlotSide, width() - left - right),
                   std::max(kMinPlotSide, height() - top - bottom));
    // Markers at the very edge of the range stay whole; far-off points are cut.
    const int half = m_pointSize / 2 + 1;
    m_seriesClip = m_plot.adjusted(-half, -half, half, half);

    // Left axis labels: the smallest multiple of the increment that keeps
    // labels apart, counted from zero so that 0 is always a label.
    m_leftLabels.clear();
    m_gridLines.clear();
    m_ticks.clear();
    const double pixelsPerUnit = (m_plot.bottom() - m_plot.top()) / (m_axisMax - m_axisMin);
    double step = m_axisIncrement;
    // Takes the first step that satisfies both limits. At 90 pixels per unit, an increment of 0.1
    // and 16 pixels needed per label, 0.1 gives 9 and fails, 0.2 gives 18 and is taken.
    for (int k = 0; k < 60; ++k) {
        step = m_axisIncrement * labelMultiple(k);
        if (step * pixelsPerUnit >= fm.height() + kLabelSeparation
            && (m_axisMax - m_axisMin) / step <= kMaxLabels)
            break;
    }
    // Absorbs rounding in the division: 0.3 / 0.1 comes out just below 3, and floor alone would
    // lose the label at the axis end.
    const double eps = 1e-9;
    const long long first = (long long)std::ceil(m_axisMin / step - eps);
    const long long last = (long long)std::floor(m_axisMax / step + eps);
    for (long long i = first; i <= last && m_leftLabels.size() < kMaxLabels; ++i) {
        // Multiplied afresh instead of summed up, so errors do not accumulate and i = 0 gives
        // exactly zero.
        const double v = double(i) * step;
        const int y = pixelYForValue(v);
        AxisLabel label;
        label.value = v;
        label.y = y;
        label.text.setTextFormat(Qt::PlainText);
        label.text.setText(formatAxisLabel(v, loc));
        // Laid out for the widget font, so that size() fits the alignment below; drawChart() sets
        // the same font on its painter.
        label.text.prepare(QTransform(), font());
        const QSizeF ts = label.text.size();
        label.origin = QPointF(m_plot.left() - kTickLength - kLabelGap - ts.width(), y - ts.height() / 2);
        m_leftLabels.append(label);
        m_ticks.append(QLine(m_plot.left() - kTickLength, y, m_plot.left() - 1, y));
        // A label on the plot's edge gets a tick but no grid line, because the frame already runs
        // there.
        if (y > m_plot.top() && y < m_plot.bottom())
            m_gridLines.append(QLine(m_plot.left() + 1, y, m_plot.right() - 1, y));
    }

    // Points and their top-axis labels.
    const int n = int(m_points.size());
    // The arrays must have their new length before placePoint() writes into them by index.
    m_pixels.resize(n);
    m_topLabels.resize(n);
    m_topOrigins.resize(n);
    for (int i = 0; i < n; ++i) {
        placePoint(i);
        const int x = m_pixels[i].x();
        m_ticks.append(QLine(x, m_plot.top() - kTickLength, x, m_plot.top() - 1));
        QStaticText &t = m_topLabels[i];
        t.setTextFormat(Qt::PlainText);
        t.setText(m_points[i].label);
        t.prepare(QTransform(), font());
        const QSizeF ts = t.size();
        m_topOrigins[i] = QPointF(x - ts.width() / 2, m_plot.top() - kTickLength - kLabelGap - ts.height());
    }
}

// Everything but the after-draw hook. Painted into m_picture, which is
// reused until something it shows changes: the window redraws the chart at
// every engine-speed report only to move its own marker.
void MapChart::drawChart(QPainter &p) const
{
    p.fillRect(rect(), m_panel);
    p.fillRect(m_plot, m_backWall);

    p.setPen(QPen(m_gridColor, 0, Qt::DotLine));
    p.drawLines(m_gridLines);

    p.setPen(QPen(m_axisColor, 0));
    p.setBrush(Qt::NoBrush);
    // drawRect() with a one-pixel pen reaches one pixel further right and down than the rectangle,
    // hence the reduction.
    p.drawRect(m_plot.adjusted(0, 0, -1, -1));
    p.drawLines(m_ticks);
    p.setFont(font());
    for (const AxisLabel &l : m_leftLabels)
        p.drawStaticText(l.origin, l.text);
    for (int i = 0; i < m_topLabels.size(); ++i)
        p.drawStaticText(m_topOrigins[i], m_topLabels[i]);

    // Set only now because the axis labels and ticks drawn above lie outside this area.
    p.setClipRect(m_seriesClip);
    if (m_pixels.size() > 1) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(m_seriesColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(m_pixels.constData(), int(m_pixels.size()));
        // Smoothing serves the slanted line only; the square markers keep sharp edges.
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    const QColor border = m_seriesColor.darker(300);
    for (int i = 0; i < m_pixels.size(); ++i) {
        const QRect r = markerRect(m_pixels[i]);
        p.fillRect(r, pointColor(i));
        p.setPen(QPen(border, 0));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void MapChart::paintEvent(QPaintEvent *)
{
    // Must precede the picture test below, since a relayout clears m_pictureValid.
    ensureLayout();
    QPainter p(this);
    // Drawn at the target's own pixel ratio, so the copy is never scaled.
    // The device transform carries it also when rendering into an image of
    // another ratio than the widget's screen (grab(), render()).
    const QTransform &t = p.deviceTransform();
    // m11() is the horizontal scale only while the transform does no more than move and scale;
    // otherwise the device's own ratio is used.
    const qreal dpr = t.type() <= QTransform::TxScale && t.m11() > 0 ? t.m11() : p.device()->devicePixelRatioF();
    // The buffer is measured in device pixels: a 560 x 300 widget at ratio 1.5 needs 840 x 450.
    if (!m_pictureValid || m_picture.devicePixelRatioF() != dpr || m_picture.size() != size() * dpr) {
        // A new map value redraws into the same buffer: a fresh one of this
        // size costs more in first-touch page faults than the drawing itself.
        // Opaque, like a pixmap: the panel colour covers the whole picture.
        if (m_picture.devicePixelRatioF() != dpr || m_picture.size() != size() * dpr) {
            m_picture = NewBigImage(size() * dpr, QImage::Format_RGB32);
            // Set before the painter opens, so drawChart() can work in widget coordinates at any
            // ratio.
            m_picture.setDevicePixelRatio(dpr);
        }
        QPainter pp(&m_picture);
        drawChart(pp);
        m_pictureValid = true;
    }
    p.drawImage(0, 0, m_picture);

    // Runs on the widget's painter and not on m_picture, so what the hook draws can change at each
    // paint without redrawing the chart.
    if (onAfterDraw) {
        p.save();
        p.setClipping(false);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
        onAfterDraw(p);
        p.restore();
    }
}

void MapChart::mousePressEvent(QMouseEvent *event)
{
    // Sent before the hit test, so changes a handler makes to the points already count for
    // pointClicked.
    emit mousePressed(event);
    const QPoint pos = event->position().toPoint();
    const int index = pointAt(pos);
    if (index >= 0)
        emit pointClicked(index, event->button(), event->modifiers(), pos);
}

void MapChart::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the cursor keeps the shape it had at the press.
    if (event->buttons() == Qt::NoButton)
        setOverPoint(pointAt(event->position().toPoint()) >= 0);
    emit mouseMoved(event);
}

void MapChart::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseReleased(event);
}

void MapChart::leaveEvent(QEvent *event)
{
    // Leaving in the middle of a drag keeps the point cursor, matching the rule in
    // mouseMoveEvent().
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        setOverPoint(false);
    QWidget::leaveEvent(event);
}
