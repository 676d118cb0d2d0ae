/*
 * Plots time series in stacked strips over one shared time axis, with zooming, panning and two
 * cursors. dataChanged() derives the time span and value ranges from the series, decimate()
 * reduces the samples in view to one minimum, maximum and last value per pixel column, and
 * paintEvent() draws the resulting lines and ticks. Zooming, panning and dragging all go through
 * setView(), which keeps the view inside the data. The lines and ticks are cached until
 * invalidate() is called or the size differs. Samples are reached through pointers, so
 * dataChanged() has to run after their contents change.
 */
#include "widgets/timechart.h"
#include "widgets/axisstep.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kLeft = 64;   // value labels
constexpr int kRight = 8;
constexpr int kTop = 14;    // cursor letters
constexpr int kBottom = 20; // time labels
constexpr int kStripGap = 8;
// Enters only the minimum size hint; stripRect() itself goes down to one pixel.
constexpr int kMinStripHeight = 24;
// A left press that moves less than this sideways still counts as a click and sets a cursor.
constexpr int kDragThreshold = 4;
constexpr int kMinTimeLabelSpacing = 80;
constexpr int kValueTicks = 4;
constexpr double kRangePad = 0.05;
const QColor kCursorA(200, 0, 0);
const QColor kCursorB(0, 110, 0);
const QColor kFrame(120, 120, 120);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool usable(const TimeChart::Series &s)
{
    // Equal, non-zero sizes make front() and back() valid and let an index into times serve for
    // values too. That the times ascend is not checked here, yet the binary searches in valueAt()
    // and decimate() depend on it.
    return s.times && s.values && !s.times->empty() && s.times->size() == s.values->size() && std::isfinite(s.offset);
}


// Steps a clock reads well at: tenths to an hour.
double timeStep(double minimum)
{
    // Returns the first step not below the minimum, so 12 gives 15. Beyond two hours it rounds up
    // to whole hours: 8000 gives 10800.
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double s : steps) {
        if (s >= minimum)
            return s;
    }
    return std::ceil(minimum / 3600) * 3600;
}
} // namespace

TimeChart::TimeChart(QWidget *parent)
    : QWidget(parent)
    , m_cursorA(kNaN)
    , m_cursorB(kNaN)
{
    // Qt does not clear the background, so paintEvent() has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves now arrive without a button down as well; mouseMoveEvent() drops them by testing
    // m_pressed.
    setMouseTracking(true);
}

void TimeChart::setStrips(const QStringList &titles, const QStringList &units, const QVector<int> &decimals)
{
    m_strips.clear();
    // The titles decide the number of strips. Missing units become empty and missing decimals 0,
    // so the other two lists may be shorter.
    for (int i = 0; i < titles.size(); ++i) {
        Strip s;
        s.title = titles.at(i);
        s.unit = i < units.size() ? units.at(i) : QString();
        s.decimals = std::clamp(i < decimals.size() ? decimals.at(i) : 0, 0, 6);
        m_strips.push_back(s);
    }
    // Series refer to strips by index, which would mean something else in the new set.
    m_series.clear();
    dataChanged();
}

QString TimeChart::stripTitle(int strip) const
{
    return strip >= 0 && strip < stripCount() ? m_strips[std::size_t(strip)].title : QString();
}

void TimeChart::setStripTitle(int strip, const QString &title)
{
    if (strip < 0 || strip >= stripCount() || m_strips[std::size_t(strip)].title == title)
        return;
    m_strips[std::size_t(strip)].title = title;
    update();
}

int TimeChart::addSeries(const Series &series)
{
    m_series.push_back(series);
    // This also puts the view back to the whole time span, so a zoom does not survive adding a
    // series.
    dataChanged();
    return int(m_series.size()) - 1;
}

void TimeChart::clearSeries()
{
    m_series.clear();
    dataChanged();
}

double TimeChart::stripMin(int strip) const
{
    // An unknown strip reads as 0 to 1, here and in stripMax(), so pixelYForValue() still has a
    // range to divide by.
    return strip >= 0 && strip < stripCount() ? m_strips[std::size_t(strip)].lo : 0;
}

double TimeChart::stripMax(int strip) const
{
    return strip >= 0 && strip < stripCount() ? m_strips[std::size_t(strip)].hi : 1;
}

void TimeChart::dataChanged()
{
    // Opposite infinities let the first real value win both comparisons, and show afterwards
    // whether there was one.
    double start = std::numeric_limits<double>::infinity(), end = -start;
    std::vector<double> lo(m_strips.size(), std::numeric_limits<double>::infinity());
    std::vector<double> hi(m_strips.size(), -std::numeric_limits<double>::infinity());
    for (const Series &s : m_series) {
        if (!usable(s))
            continue;
        start = std::min(start, s.times->front() + s.offset);
        end = std::max(end, s.times->back() + s.offset);
        // A series on no existing strip still widens the time span, but has no value range to
        // contribute to.
        if (s.strip < 0 || s.strip >= stripCount())
            continue;
        double &l = lo[std::size_t(s.strip)], &h = hi[std::size_t(s.strip)];
        for (float v : *s.values) {
            if (std::isfinite(v)) {
                l = std::min(l, double(v));
                h = std::max(h, double(v));
            }
        }
    }
    // Without usable data the span becomes 0 to 1, and a single sample at 5 gives 5 to 6. The span
    // is a divisor in the pixel conversions, so it must not be zero.
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) {
        start = std::isfinite(start) ? start : 0;
        end = start + 1;
    }
    m_dataStart = start;
    m_dataEnd = end;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        double l = lo[i], h = hi[i];
        // A strip without a finite value shows 0 to 1.
        if (!std::isfinite(l)) {
            l = 0;
            h = 1;
        }
        // The second term keeps a constant trace from giving an empty range: a flat 50 gets a pad
        // of 0.05 and runs from 49.95 to 50.05. Values from 2 to 100 get a pad of 4.9, which would
        // put the floor below zero, so it stops at 0.
        const double pad = std::max((h - l) * kRangePad, std::max(std::abs(h), 1.0) * 1e-3);
        // Values that never go below zero keep zero as their floor.
        m_strips[i].lo = (l >= 0 && l - pad < 0) ? 0 : l - pad;
        m_strips[i].hi = h + pad;
    }
    // A cursor outside the new span is taken off.
    if (m_cursorA < m_dataStart || m_cursorA > m_dataEnd)
        m_cursorA = kNaN;
    // An unset cursor is NaN, fails both comparisons and stays unset.
    if (m_cursorB < m_dataStart || m_cursorB > m_dataEnd)
        m_cursorB = kNaN;
    m_viewStart = m_dataStart;
    m_viewEnd = m_dataEnd;
    invalidate();
    // Both signals go out even if nothing moved, since the values under the cursors may be new.
    // They come last, so a slot that reads the chart sees the finished state.
    emit viewChanged(m_viewStart, m_viewEnd);
    emit cursorsChanged();
}

void TimeChart::setView(double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    if (end < start)
        std::swap(start, end);
    const double whole = m_dataEnd - m_dataStart;
    // Data shorter than the minimum span lowers the limit to its own length; otherwise the lower
    // bound of the clamp could exceed the upper one, which std::clamp does not allow.
    double span = std::clamp(end - start, std::min(kMinSpanSeconds, whole), whole);
    // The view slides back inside the data with its span kept: with data from 0 to 100, asking for
    // 90 to 120 gives 70 to 100.
    start = std::clamp(start, m_dataStart, m_dataEnd - span);
    end = start + span;
    if (end > m_dataEnd) // rounding at the far end
        end = m_dataEnd;
    // No signal without a change, so charts that follow each other's viewChanged() come to rest.
    if (start == m_viewStart && end == m_viewEnd)
        return;
    m_viewStart = start;
    m_viewEnd = end;
    invalidate();
    emit viewChanged(m_viewStart, m_viewEnd);
}

void TimeChart::showAll()
{
    setView(m_dataStart, m_dataEnd);
}

void TimeChart::zoom(double factor, double anchor)
{
    if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(anchor))
        return;
    // An anchor outside the view, as from a wheel turn over the margin, counts as the nearer edge.
    anchor = std::clamp(anchor, m_viewStart, m_viewEnd);
    // The anchor keeps its place on screen, also when the span meets a limit.
    const double span = m_viewEnd - m_viewStart, whole = m_dataEnd - m_dataStart;
    // The same limits as in setView(), applied earlier because the start depends on the span that
    // will really be used.
    const double next = std::clamp(span / factor, std::min(kMinSpanSeconds, whole), whole);
    // For a view of 0 to 100, an anchor of 25 and a factor of 2, the new span is 50 and the start
    // 12.5, so the anchor stays a quarter of the way in. Near the ends of the data setView() may
    // still shift the result.
    const double start = anchor - (anchor - m_viewStart) / span * next;
    setView(start, start + next);
}

void TimeChart::pan(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double span = m_viewEnd - m_viewStart;
    // Passing the unchanged span makes setView() stop at the end of the data instead of shrinking
    // the view.
    setView(m_viewStart + seconds, m_viewStart + seconds + span);
}

double TimeChart::clampTime(double t) const
{
    return std::clamp(t, m_dataStart, m_dataEnd);
}

void TimeChart::setCursor(Cursor which, double time)
{
    double &c = which == Cursor::A ? m_cursorA : m_cursorB;
    // A time that is not finite takes the cursor off; others are pulled into the data span.
    const double t = std::isfinite(time) ? clampTime(time) : kNaN;
    // NaN does not equal itself, so clearing an already cleared cursor needs its own test.
    if (t == c || (std::isnan(t) && std::isnan(c)))
        return;
    c = t;
    update();
    emit cursorsChanged();
}

double TimeChart::valueAt(int index, double time) const
{
    if (index < 0 || index >= seriesCount() || !std::isfinite(time))
        return kNaN;
    const Series &s = m_series[std::size_t(index)];
    if (!usable(s))
        return kNaN;
    // Series times are on their own clock; the offset moves them onto the chart's.
    const double t = time - s.offset;
    const std::vector<double> &times = *s.times;
    // No value is held on beyond either end of the series. This also guarantees that the search
    // below does not return begin(), so the index minus one is valid.
    if (t < times.front() || t > times.back())
        return kNaN;
    // Finds the last sample at or before t, without interpolation: with samples at 0, 1 and 2, a
    // time of 1.5 reads the one at 1. Of equal times the last one counts.
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return (*s.values)[std::size_t(it - times.begin() - 1)];
}

QRect TimeChart::plotRect() const
{
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

QRect TimeChart::stripRect(int strip) const
{
    const QRect plot = plotRect();
    const int n = std::max(1, stripCount());
    // Three strips in a plot 300 pixels high get (300 - 16) / 3 = 94 each and start 0, 102 and 204
    // below its top. The two pixels left over stay at the bottom.
    const int h = std::max(1, (plot.height() - kStripGap * (n - 1)) / n);
    return QRect(plot.left(), plot.top() + strip * (h + kStripGap), plot.width(), h);
}

double TimeChart::timeAtPixelX(int x) const
{
    const QRect plot = plotRect();
    // Pixels outside the plot are not clamped and give times beyond the view.
    return m_viewStart + (x - plot.left()) * (m_viewEnd - m_viewStart) / plot.width();
}

int TimeChart::pixelXForTime(double time) const
{
    const QRect plot = plotRect();
    const double x = plot.left() + (time - m_viewStart) * plot.width() / (m_viewEnd - m_viewStart);
    // Limited before the conversion, since a time far outside a narrow view could exceed what an
    // int holds.
    return int(std::lround(std::clamp(x, -1.0e6, 1.0e6)));
}

int TimeChart::pixelYForValue(int strip, double value) const
{
    const QRect r = stripRect(strip);
    const double lo = stripMin(strip), hi = stripMax(strip);
    // Values outside the strip's range are pinned to its edge, so a trace cannot run into the
    // neighbouring strip.
    const double f = std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
    // The height minus one puts the lowest value on the bottom pixel row and the highest on the
    // top row.
    return r.bottom() - int(std::lround(f * (r.height() - 1)));
}

int TimeChart::drawnColumns(int index) const
{
    // The columns may be stale or not built yet, so they are brought up to date before counting.
    decimate();
    if (index < 0 || std::size_t(index) >= m_columns.size())
        return 0;
    return int(std::count_if(m_columns[std::size_t(index)].begin(), m_columns[std::size_t(index)].end(),
                             [](const Column &c) { return c.has; }));
}

void TimeChart::setBackgroundColor(const QColor &color)
{
    m_background = color;
    // Colours are not part of the cached lines and ticks, so a repaint is enough.
    update();
}

void TimeChart::setGridColor(const QColor &color)
{
    m_grid = color;
    update();
}

// The step sets the resolution, so the labels of one axis all have tenths or all have none.
QString TimeChart::formatTime(double seconds, double step)
{
    if (!std::isfinite(seconds))
        return QString();
    const bool tenths = step < 1;
    const bool negative = seconds < 0;
    double s = std::abs(seconds);
    // Rounded once, so 59.96 s reads 1:00.0 and not 0:60.0.
    const qint64 units = qint64(std::llround(s * (tenths ? 10 : 1)));
    const qint64 whole = tenths ? units / 10 : units;
    // Hours appear only from 3600 seconds on: 75 reads 1:15 and 3725 reads 1:02:05.
    QString text = whole >= 3600 ? QStringLiteral("%1:%2:%3")
                                       .arg(whole / 3600)
                                       .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(whole % 60, 2, 10, QLatin1Char('0'))
                                 : QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (tenths)
        text += QStringLiteral(".%1").arg(units % 10);
    return negative ? QStringLiteral("-") + text : text;
}

QSize TimeChart::sizeHint() const
{
    return QSize(720, 100 * std::max(1, stripCount()) + kTop + kBottom);
}

QSize TimeChart::minimumSizeHint() const
{
    return QSize(kLeft + kRight + 120, (kMinStripHeight + kStripGap) * std::max(1, stripCount()) + kTop + kBottom);
}

void TimeChart::invalidate()
{
    m_valid = false;
    update();
}

void TimeChart::decimate() const
{
    // The size is compared as well, since the column count and all pixel positions depend on it.
    if (m_valid && m_layoutSize == size())
        return;
    m_valid = true;
    m_layoutSize = size();
    const QRect plot = plotRect();
    const int w = plot.width();
    const double span = m_viewEnd - m_viewStart;
    // Stays parallel to m_series; an unusable series keeps an empty list of columns and so draws
    // nothing.
    m_columns.assign(m_series.size(), {});
    for (std::size_t k = 0; k < m_series.size(); ++k) {
        const Series &s = m_series[k];
        if (!usable(s))
            continue;
        std::vector<Column> &cols = m_columns[k];
        cols.assign(std::size_t(w), Column{});
        const std::vector<double> &times = *s.times;
        const std::vector<float> &values = *s.values;
        const std::size_t n = times.size();
        const double last = times.back() + s.offset;
        // The first sample at or after the left edge. The one before it is still in force there,
        // so its value is held into the first column.
        std::size_t i = std::size_t(std::lower_bound(times.begin(), times.end(), m_viewStart - s.offset) - times.begin());
        float held = i > 0 ? values[i - 1] : std::numeric_limits<float>::quiet_NaN();
        for (int c = 0; c < w; ++c) {
            const double from = m_viewStart + c * span / w;
            if (from > last)
                break; // the drive has ended
            // The last column ends exactly at the view's end, free of rounding, and also takes a
            // sample lying right on it.
            const double to = c + 1 == w ? m_viewEnd : m_viewStart + (c + 1) * span / w;
            Column col;
            // A column without samples of its own shows the value held from before. If that is
            // NaN, it stays empty until a finite sample comes.
            if (std::isfinite(held)) {
                col.min = col.max = held;
                col.has = true;
            }
            // Columns exclude their right edge, so a sample falls into one column only: with
            // columns 2 seconds wide, one at 4.0 goes to the third. The index only moves forward,
            // so a series is read in a single pass.
            while (i < n && (times[i] + s.offset < to || (c + 1 == w && times[i] + s.offset <= to))) {
                const float v = values[i];
                if (std::isfinite(v)) {
                    col.min = col.has ? std::min(col.min, v) : v;
                    col.max = col.has ? std::max(col.max, v) : v;
                    col.has = true;
                }
                // NaN is taken over as well, so a gap in the data also ends the held line.
                held = v;
                ++i;
            }
            col.last = held;
            cols[std::size_t(c)] = col;
        }
    }
    // The lines to draw, column by column: the span of values inside a
    // column, then the value held on into the next one.
    m_lines.assign(m_series.size(), {});
    for (std::size_t k = 0; k < m_series.size(); ++k) {
        const Series &s = m_series[k];
        if (s.strip < 0 || s.strip >= stripCount())
            continue;
        const std::vector<Column> &cols = m_columns[k];
        QVector<QLine> &lines = m_lines[k];
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const Column &col = cols[c];
            if (!col.has)
                continue;
            const int x = plot.left() + int(c);
            // A column adds at most two lines, however many samples it covers, while the extremes
            // keep short peaks visible.
            lines << QLine(x, pixelYForValue(s.strip, col.min), x, pixelYForValue(s.strip, col.max));
            // The next column begins with this held value, so its vertical line meets the one
            // drawn here and a step shows no break.
            if (std::isfinite(col.last) && c + 1 < cols.size() && cols[c + 1].has) {
                const int y = pixelYForValue(s.strip, col.last);
                lines << QLine(x, y, x + 1, y);
            }
        }
    }
    // The ticks depend on the same view, size and ranges, so they share the validity flag.
    layoutAxes();
}

void TimeChart::layoutAxes() const
{
    const QRect plot = plotRect();
    const double span = m_viewEnd - m_viewStart;
    m_timeTicks.clear();
    // The seconds that the minimum label spacing covers, rounded up to a readable step: 600
    // seconds over 648 pixels give about 74, hence 120.
    const double step = timeStep(span * kMinTimeLabelSpacing / plot.width());
    // Starts at the first multiple of the step in view. The small tolerance keeps a tick on the
    // right edge that the repeated addition has pushed slightly past it.
    for (double t = std::ceil(m_viewStart / step) * step; t <= m_viewEnd + step * 1e-9; t += step)
        m_timeTicks.push_back({pixelXForTime(t), formatTime(t, step)});
    m_valueTicks.assign(m_strips.size(), {});
    for (int k = 0; k < stripCount(); ++k) {
        const Strip &s = m_strips[std::size_t(k)];
        const double vs = AxisStep::nice(s.hi - s.lo, kValueTicks);
        // The strip's own decimals are the least shown; a small step asks for more, so that
        // neighbouring labels differ: 0.05 needs two.
        const int decimals = std::max(s.decimals, vs >= 1 ? 0 : int(std::ceil(-std::log10(vs))));
        for (double v = std::ceil(s.lo / vs) * vs; v <= s.hi + vs * 1e-9; v += vs)
            m_valueTicks[std::size_t(k)].push_back({pixelYForValue(k, v), QString::number(v, 'f', std::min(decimals, 6))});
    }
}

void TimeChart::paintEvent(QPaintEvent *)
{
    // Has to come first, because the ticks and lines used below are its results.
    decimate();
    QPainter p(this);
    // Numbers read in the widget's direction, also "-3" among Arabic texts.
    p.setLayoutDirection(layoutDirection());
    p.fillRect(rect(), palette().window());
    const QRect plot = plotRect();
    const QFontMetrics fm(font());

    for (int k = 0; k < stripCount(); ++k) {
        const QRect r = stripRect(k);
        p.fillRect(r, m_background);
        p.setPen(m_grid);
        for (const Tick &t : m_timeTicks)
            p.drawLine(t.pos, r.top(), t.pos, r.bottom());
        for (const Tick &t : m_valueTicks[std::size_t(k)])
            p.drawLine(r.left(), t.pos, r.right(), t.pos);
        p.setPen(palette().color(QPalette::WindowText));
        for (const Tick &t : m_valueTicks[std::size_t(k)])
            p.drawText(QRect(0, t.pos - fm.height() / 2, kLeft - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter, t.text);
    }

    // Keeps wide or dashed traces out of the label margins; lifted again before the frames and the
    // texts.
    p.setClipRect(plot);
    for (std::size_t k = 0; k < m_series.size() && k < m_lines.size(); ++k) {
        p.setPen(QPen(m_series[k].color, 1, m_series[k].style));
        p.drawLines(m_lines[k]);
    }
    p.setClipping(false);

    p.setPen(kFrame);
    for (int k = 0; k < stripCount(); ++k) {
        const QRect r = stripRect(k);
        // With a one-pixel pen drawRect() reaches one pixel beyond the rectangle's size, hence the
        // adjustment.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const Strip &s = m_strips[std::size_t(k)];
        // Inside the strip: dark on a light background, light on a dark one.
        p.setPen(m_background.lightness() > 128 ? Qt::black : Qt::white);
        const QString title = s.unit.isEmpty() ? s.title : s.title + QStringLiteral(" (") + s.unit + QLatin1Char(')');
        // On a patch of its own, so no trace runs through it.
        const QRect box = fm.boundingRect(r.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, title).adjusted(-2, 0, 2, 0);
        QColor patch = m_background;
        // Not quite opaque, so the grid and traces stay faintly visible behind the title.
        patch.setAlpha(210);
        p.fillRect(box, patch);
        p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, title);
        // The title changed the pen; the next strip's frame needs this one again.
        p.setPen(kFrame);
    }
    p.setPen(palette().color(QPalette::WindowText));
    for (const Tick &t : m_timeTicks) {
        // The last label moves in rather than being cut at the edge.
        const int centre = std::min(t.pos, width() - 2 - fm.horizontalAdvance(t.text) / 2);
        p.drawText(QRect(centre - 50, plot.bottom() + 2, 100, kBottom - 2), Qt::AlignHCenter | Qt::AlignTop, t.text);
    }

    // Cursors over everything, lettered above the plot.
    const struct {
        double t;
        QColor color;
        const char *letter;
    } cursors[] = {{m_cursorA, kCursorA, "A"}, {m_cursorB, kCursorB, "B"}};
    for (const auto &c : cursors) {
        // A cursor outside the view is only left out of the drawing and shows again once the view
        // returns to it.
        if (!std::isfinite(c.t) || c.t < m_viewStart || c.t > m_viewEnd)
            continue;
        const int x = pixelXForTime(c.t);
        p.setPen(QPen(c.color, 1, Qt::DashLine));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(c.color);
        p.drawText(QRect(x - 10, 0, 20, kTop), Qt::AlignCenter, QString::fromLatin1(c.letter));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TimeChart::resizeEvent(QResizeEvent *)
{
    invalidate();
}

void TimeChart::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        invalidate();
    QWidget::changeEvent(event);
}

void TimeChart::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 units for one notch of a common wheel. Fine devices send fractions, which the
    // power below combines correctly: two half notches zoom as much as one whole.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        // A purely horizontal scroll is left to the parent widget.
        event->ignore();
        return;
    }
    zoom(std::pow(kWheelZoom, notches), timeAtPixelX(int(event->position().x())));
    event->accept();
}

void TimeChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressButton = event->button();
    m_pressPos = event->position().toPoint();
    // Kept so that a drag is measured from the press and not from the last move, which would let
    // rounding and clamping add up.
    m_pressViewStart = m_viewStart;
}

void TimeChart::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || m_pressButton != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // Once a drag has begun, coming back to the starting point does not turn it into a click
    // again.
    if (!m_dragging && std::abs(pos.x() - m_pressPos.x()) < kDragThreshold)
        return;
    m_dragging = true;
    const double span = m_viewEnd - m_viewStart;
    // The traces follow the pointer: with 100 seconds over 500 pixels, dragging 50 pixels to the
    // right starts the view 10 seconds earlier.
    const double start = m_pressViewStart - (pos.x() - m_pressPos.x()) * span / plotRect().width();
    setView(start, start + span);
}

void TimeChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != m_pressButton)
        return;
    m_pressed = false;
    // A drag only moves the view, so letting go sets no cursor.
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A click in the margins leaves the cursors where they are.
    if (!plotRect().contains(pos))
        return;
    setCursor(m_pressButton == Qt::LeftButton ? Cursor::A : Cursor::B, timeAtPixelX(pos.x()));
}

void TimeChart::keyPressEvent(QKeyEvent *event)
{
    const double span = m_viewEnd - m_viewStart;
    const double middle = (m_viewStart + m_viewEnd) / 2;
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    // The A and B keys place their cursor under the mouse if it is over the plot, otherwise in the
    // middle of the view.
    const double here = plotRect().contains(mouse) ? timeAtPixelX(mouse.x()) : middle;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares a key with the equals sign, so zooming in works without Shift.
    case Qt::Key_Equal:
        zoom(kWheelZoom, middle);
        break;
    case Qt::Key_Minus:
        zoom(1 / kWheelZoom, middle);
        break;
    case Qt::Key_Left:
        pan(-span * kKeyPanFraction);
        break;
    case Qt::Key_Right:
        pan(span * kKeyPanFraction);
        break;
    case Qt::Key_PageUp:
        pan(-span);
        break;
    case Qt::Key_PageDown:
        pan(span);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    case Qt::Key_A:
        setCursor(Cursor::A, here);
        break;
    case Qt::Key_B:
        setCursor(Cursor::B, here);
        break;
    default:
        // Other keys go to the base class, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
