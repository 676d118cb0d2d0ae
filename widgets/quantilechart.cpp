/*
 * Draws box plots over a binned X axis. The setters store their input and mark the cached geometry
 * stale; ensureLayout rebuilds it through relayout when it is stale or the widget's size has
 * changed, and paintEvent and boxRect call it before they read the cache. relayout turns quantiles
 * into pixel shapes with pixelXFor and pixelYFor, which need only the size and the axis ranges,
 * not the cache. The cached shapes are held per series, in the order of m_series.
 */
#include "widgets/quantilechart.h"
#include "widgets/axisstep.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kLeft = 52, kRight = 8, kTop = 20, kBottom = 22;
constexpr double kPad = 0.05;
constexpr int kYTicks = 4;
const QColor kFrame(120, 120, 120);
const QColor kGrid(220, 220, 220);

} // namespace

QuantileChart::QuantileChart(QWidget *parent)
    : QWidget(parent)
{
    // Qt no longer erases the background before a paint, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QuantileChart::setXAxis(double lo, double hi, double binWidth, double labelStep)
{
    // A bad range leaves the previous axis in place; pixelXFor divides by hi - lo, which must not
    // be zero.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return;
    m_xLo = lo;
    m_xHi = hi;
    // A width or step that is zero, negative or not finite falls back to a share of the range, as
    // relayout's tick loop needs a positive step to end. A range of 0 to 6000 gives bins of 600
    // and labels every 1200.
    m_bin = binWidth > 0 && std::isfinite(binWidth) ? binWidth : (hi - lo) / 10;
    m_labelStep = labelStep > 0 && std::isfinite(labelStep) ? labelStep : (hi - lo) / 5;
    m_valid = false;
    update();
}

void QuantileChart::setUnits(const QString &x, const QString &y)
{
    m_xUnit = x;
    m_yUnit = y;
    m_valid = false;
    update();
}

void QuantileChart::setSeries(const QVector<Series> &series)
{
    m_series = series;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Series &s : m_series) {
        for (const Box &b : s.boxes) {
            if (std::isfinite(b.q10) && std::isfinite(b.q90)) {
                lo = std::min(lo, b.q10);
                hi = std::max(hi, b.q90);
            }
        }
    }
    if (!std::isfinite(lo)) {
        lo = 0;
        hi = 1;
    }
    // The pad is at least 0.05, so whiskers that all share one value still get a range with some
    // height. Whiskers from 2 to 12 give 1.5..12.5; the lower end stops at zero.
    const double pad = std::max((hi - lo) * kPad, 0.05);
    m_yLo = std::max(0.0, lo - pad);
    m_yHi = hi + pad;
    m_valid = false;
    update();
}

QRect QuantileChart::plotRect() const
{
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

int QuantileChart::pixelXFor(double x) const
{
    const QRect r = plotRect();
    // The clamp at ten plot widths either way keeps far-off values within int range, while points
    // slightly outside still land outside the plot, where the clip cuts them.
    return r.left() + int(std::lround(std::clamp((x - m_xLo) / (m_xHi - m_xLo), -10.0, 10.0) * r.width()));
}

int QuantileChart::pixelYFor(double y) const
{
    const QRect r = plotRect();
    // Values beyond the axis stick to its edge, unlike in pixelXFor. The factor height - 1 puts
    // the maximum on the top pixel row and the minimum on the bottom one.
    const double f = std::clamp((y - m_yLo) / (m_yHi - m_yLo), 0.0, 1.0);
    return r.bottom() - int(std::lround(f * (r.height() - 1)));
}

QRect QuantileChart::boxRect(int series, int box) const
{
    ensureLayout();
    if (series < 0 || series >= m_drawn.size() || box < 0 || box >= m_drawn[series].size())
        return {};
    return m_drawn[series][box].box;
}

void QuantileChart::ensureLayout() const
{
    if (!m_valid || m_layoutSize != size())
        relayout();
}

void QuantileChart::relayout() const
{
    m_valid = true;
    m_layoutSize = size();
    const int n = std::max(1, int(m_series.size()));
    const double binPixels = std::max(1.0, double(pixelXFor(m_xLo + m_bin) - pixelXFor(m_xLo)));
    // Each series gets its share of the bin, with a gap between bins.
    const double share = binPixels * 0.8 / n;
    // Half a box's width, 40 % of the share. With 50-pixel bins and two series the share is 20,
    // half is 8 and the centres lie 15 and 35 pixels into the bin.
    const int half = std::max(1, int(share * 0.4));
    m_drawn.clear();
    m_medianLines.clear();
    for (int s = 0; s < m_series.size(); ++s) {
        QVector<Drawn> drawn;
        QPolygon line;
        for (const Box &b : m_series[s].boxes) {
            const int centre = pixelXFor(b.x) + int(binPixels * 0.1 + share * (s + 0.5));
            Drawn d;
            const int top = pixelYFor(b.q75), bottom = pixelYFor(b.q25);
            // The corners are inclusive, so equal quartiles still give a box one pixel row high.
            d.box = QRect(QPoint(centre - half, top), QPoint(centre + half, std::max(top, bottom)));
            d.whisker = QLine(centre, pixelYFor(b.q90), centre, pixelYFor(b.q10));
            const int m = pixelYFor(b.q50);
            d.median = QLine(centre - half - 1, m, centre + half + 1, m);
            drawn << d;
            line << QPoint(centre, m);
        }
        m_drawn << drawn;
        m_medianLines << line;
    }
    m_xTicks.clear();
    // Labels no closer than their own width: the step doubles until they fit.
    const QFontMetrics fm(font());
    double step = m_labelStep;
    const int widest = fm.horizontalAdvance(QString::number(m_xHi, 'f', 0)) + fm.averageCharWidth() * 2;
    // Ends at the latest when one step covers the whole axis.
    while (pixelXFor(m_xLo + step) - pixelXFor(m_xLo) < widest && step < (m_xHi - m_xLo))
        step *= 2;
    for (double x = std::ceil(m_xLo / step) * step; x <= m_xHi + 1e-9; x += step)
        m_xTicks.push_back({pixelXFor(x), QString::number(x, 'f', 0)});
    m_yTicks.clear();
    const double yStep = AxisStep::nice(m_yHi - m_yLo, kYTicks);
    // A step of 0.05 gets two decimals, a step of 1 or more none.
    const int decimals = yStep >= 1 ? 0 : std::min(3, int(std::ceil(-std::log10(yStep))));
    for (double y = std::ceil(m_yLo / yStep) * yStep; y <= m_yHi + 1e-9; y += yStep)
        m_yTicks.push_back({pixelYFor(y), QString::number(y, 'f', decimals)});
}

void QuantileChart::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    // Numbers read in the widget's direction, also "-3" among Arabic texts.
    p.setLayoutDirection(layoutDirection());
    p.fillRect(rect(), palette().window());
    const QRect plot = plotRect();
    p.fillRect(plot, Qt::white);
    p.setPen(kGrid);
    for (const Tick &t : m_xTicks)
        p.drawLine(t.pos, plot.top(), t.pos, plot.bottom());
    for (const Tick &t : m_yTicks)
        p.drawLine(plot.left(), t.pos, plot.right(), t.pos);
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    for (const Tick &t : m_xTicks) {
        // The last label moves in rather than being cut at the edge.
        const int centre = std::min(t.pos, width() - 2 - p.fontMetrics().horizontalAdvance(t.text) / 2);
        p.drawText(QRect(centre - 30, plot.bottom() + 2, 60, kBottom - 2), Qt::AlignHCenter | Qt::AlignTop, t.text);
    }
    for (const Tick &t : m_yTicks)
        p.drawText(QRect(0, t.pos - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter, t.text);
    p.drawText(QRect(plot.right() - 80, 0, 80, kTop), Qt::AlignRight | Qt::AlignVCenter, m_xUnit);
    p.drawText(QRect(0, 0, kLeft - 4, kTop), Qt::AlignRight | Qt::AlignVCenter, m_yUnit);

    p.setClipRect(plot);
    for (int s = 0; s < m_series.size(); ++s) {
        const QColor c = m_series[s].color;
        QColor fill = c;
        fill.setAlpha(90);
        p.setPen(QPen(c, 1));
        p.drawPolyline(m_medianLines[s]);
        for (const Drawn &d : m_drawn[s]) {
            p.drawLine(d.whisker);
            p.fillRect(d.box, fill);
            p.drawRect(d.box);
        }
        p.setPen(QPen(c, 2));
        // Medians come in a second pass so that no box fill of their series covers them.
        for (const Drawn &d : m_drawn[s])
            p.drawLine(d.median);
    }
    p.setClipping(false);
    p.setPen(kFrame);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    // Legend above the plot.
    int x = plot.left();
    for (const Series &s : m_series) {
        p.fillRect(QRect(x, 6, 10, 10), s.color);
        p.setPen(text);
        const int w = p.fontMetrics().horizontalAdvance(s.name);
        p.drawText(QRect(x + 14, 0, w + 4, kTop), Qt::AlignLeft | Qt::AlignVCenter, s.name);
        x += 14 + w + 16;
    }
}

void QuantileChart::resizeEvent(QResizeEvent *)
{
    m_valid = false;
}

void QuantileChart::changeEvent(QEvent *event)
{
    // Label widths decide how far relayout thins the X ticks, so a new font makes the layout
    // stale.
    if (event->type() == QEvent::FontChange)
        m_valid = false;
    QWidget::changeEvent(event);
}
