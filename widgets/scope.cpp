/*
 * Keeps a ring of recent samples per channel and paints it as a chart that scrolls left. The timer
 * runs tick, which asks onNeedData for each channel's value, stores the values in one ring slot,
 * moves the head, lets applyAutoRange adjust the range and requests a repaint. The channels share
 * m_head and m_count, so an age means the same tick in all of them. Plot area and grid rows are
 * cached for one widget size: invalidateLayout drops them, ensureLayout restores them, and helpers
 * such as yFor and valueTicks rely on their caller having done so.
 */
#include "widgets/scope.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kGridRows = 5;     // horizontal divisions
constexpr int kGridSamples = 10; // samples between vertical grid lines
const QColor kAxisText(200, 200, 200);

// The smallest of 1, 2, 5 times a power of ten that is at least `raw`.
double niceStep(double raw)
{
    if (!(raw > 0))
        return 1;
    // The power of ten at or below raw, whose multiples are tried in turn: for 30 it is 10, and 50
    // is the first one big enough. The tolerance keeps 20 plus a rounding error from jumping to
    // 50.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    }
    return 10 * power;
}

int decimalsFor(double step)
{
    // One decimal for 0.5 or 0.2, two for 0.05, none from 1 up. The small addend stops a log10
    // result just under a whole number from costing an extra digit.
    return std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 3);
}

const QColor kChannelColors[Scope::kMaxChannels] = {
    QColor(0, 255, 0), QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255),
    QColor(255, 128, 0), QColor(255, 255, 255), QColor(255, 64, 64), QColor(96, 160, 255),
};
} // namespace

Scope::Scope(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    // paintEvent must cover every pixel, since Qt no longer clears the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, &Scope::tick);
    setChannelCount(1);
}

void Scope::setInterval(int ms)
{
    ms = std::max(1, ms);
    if (ms == m_interval)
        return;
    m_interval = ms;
    m_timer->setInterval(ms);
}

void Scope::setMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    // A minimum above the maximum takes the maximum along, which keeps the clamp's bounds in
    // order. Held samples change for good: widening the range later does not bring cut values
    // back. Gaps are skipped, as clamping would turn them into real samples.
    m_max = std::max(m_max, m_min);
    for (Channel &c : m_channels)
        for (int &v : c.values)
            if (v != kNoSample)
                v = std::clamp(v, m_min, m_max);
    invalidateLayout();
}

void Scope::setMaxValue(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    m_min = std::min(m_min, m_max);
    for (Channel &c : m_channels)
        for (int &v : c.values)
            if (v != kNoSample)
                v = std::clamp(v, m_min, m_max);
    invalidateLayout();
}

void Scope::setAxes(bool on)
{
    if (on == m_axes)
        return;
    m_axes = on;
    invalidateLayout();
}

void Scope::setValueScale(double unitPerSample, int zeroSample, int decimals, const QString &unit)
{
    // The tick code divides by this factor, so it has to be positive.
    m_unitPerSample = unitPerSample > 0 ? unitPerSample : 1.0;
    m_zeroSample = zeroSample;
    m_decimals = std::clamp(decimals, 0, 6);
    m_unit = unit;
    invalidateLayout();
}

void Scope::setAutoRange(int floor, int ceiling)
{
    m_autoFloor = floor;
    m_autoCeiling = ceiling;
    applyAutoRange();
}

void Scope::applyAutoRange()
{
    if (m_autoCeiling <= 0)
        return;
    ensureLayout();
    // Only samples in view count, plus two for columns cut at the left edge, so a peak stops
    // holding the range up once it has scrolled out.
    const int visible = std::min(m_count, m_plot.width() / m_step + 2);
    int highest = m_min;
    for (const Channel &c : m_channels) {
        for (int age = 0; age < visible; ++age) {
            const int v = c.values[index(age)];
            if (v != kNoSample)
                highest = std::max(highest, v);
        }
    }
    // Up to a round value of the scale, so its top label is a round number.
    const double units = (highest - m_zeroSample) * m_unitPerSample;
    // Aims at about four steps up to the highest sample. With 0.1 units per sample, zero at 0 and
    // a highest sample of 73, units is 7.3, step 2, top 8 and wanted 80.
    const double step = niceStep(std::max(units, 1e-9) / 4);
    const double top = std::ceil(units / step - 1e-9) * step;
    int wanted = int(std::ceil(top / m_unitPerSample + m_zeroSample - 1e-9));
    // Both limits are at least m_min + 1, so the range is not left empty.
    wanted = std::clamp(std::max(wanted, highest), std::max(m_autoFloor, m_min + 1), std::max(m_autoCeiling, m_min + 1));
    // Grows at once; shrinks only once the samples use less than half of it,
    // so the scale does not twitch with every sample.
    if (wanted > m_max || (wanted < m_max && (highest - m_min) * 2 < (m_max - m_min))) {
        // Set directly, because setMaxValue would cut held samples that are out of view but above
        // the new top.
        m_max = wanted;
        invalidateLayout();
    }
}

void Scope::setBaseOffset(int percent)
{
    if (percent == m_baseOffset)
        return;
    m_baseOffset = percent;
    invalidateLayout();
}

void Scope::setChannelCount(int count)
{
    count = std::clamp(count, 1, kMaxChannels);
    if (count == channelCount())
        return;
    const int old = channelCount();
    // Added channels have empty rings here; resetHistory below gives them their kHistory entries,
    // which reads through index rely on. Channels that remain keep their colour and style.
    m_channels.resize(count);
    for (int i = old; i < count; ++i)
        m_channels[i].color = kChannelColors[i];
    resetHistory();
}

bool Scope::barStyle(int channel) const
{
    return channel >= 0 && channel < channelCount() && m_channels[channel].bars;
}

void Scope::setBarStyle(int channel, bool bars)
{
    if (channel < 0 || channel >= channelCount() || m_channels[channel].bars == bars)
        return;
    m_channels[channel].bars = bars;
    update();
}

QColor Scope::channelColor(int channel) const
{
    return (channel >= 0 && channel < channelCount()) ? m_channels[channel].color : QColor();
}

void Scope::setChannelColor(int channel, const QColor &color)
{
    if (channel < 0 || channel >= channelCount() || m_channels[channel].color == color)
        return;
    m_channels[channel].color = color;
    update();
}

void Scope::setStepWidth(int pixels)
{
    pixels = std::clamp(pixels, 1, 32);
    if (pixels == m_step)
        return;
    m_step = pixels;
    invalidateLayout();
}

void Scope::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_timer->start();
    else
        m_timer->stop();
}

void Scope::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    update();
}

void Scope::setGridColor(const QColor &color)
{
    if (color == m_grid)
        return;
    m_grid = color;
    update();
}

void Scope::setBaseLineColor(const QColor &color)
{
    if (color == m_baseLine)
        return;
    m_baseLine = color;
    update();
}

void Scope::resetHistory()
{
    for (Channel &c : m_channels)
        c.values.assign(kHistory, m_min);
    // The next tick writes slot 0. The ring is filled with the minimum, yet m_count at 0 is what
    // marks it as empty.
    m_head = kHistory - 1;
    m_count = 0;
    m_total = 0;
    update();
}

void Scope::clear()
{
    resetHistory();
}

void Scope::tick()
{
    // Once the ring is full this is the oldest sample's slot. m_head moves only after the loop, so
    // a handler that calls sample sees the previous ticks alone.
    const int slot = (m_head + 1) % kHistory;
    for (int ch = 0; ch < channelCount(); ++ch) {
        int value = m_min;
        if (onNeedData)
            onNeedData(ch, value);
        // The handler may have changed the channel count; keep to what exists.
        if (ch < channelCount())
            m_channels[ch].values[slot] = value == kNoSample ? kNoSample : std::clamp(value, m_min, m_autoCeiling > 0 ? std::max(m_max, m_autoCeiling) : m_max);
    }
    m_head = slot;
    m_count = std::min(m_count + 1, kHistory);
    ++m_total;
    applyAutoRange();
    update();
}

int Scope::sample(int channel, int age) const
{
    if (channel < 0 || channel >= channelCount() || age < 0 || age >= m_count)
        return m_min;
    return m_channels[channel].values[index(age)];
}

int Scope::pixelYForValue(int value) const
{
    ensureLayout();
    return yFor(std::clamp(value, m_min, m_max));
}

int Scope::baseLineY() const
{
    ensureLayout();
    return m_baseY;
}

int Scope::pixelXForAge(int age) const
{
    ensureLayout();
    return m_plot.right() - age * m_step;
}

QRect Scope::plotRect() const
{
    ensureLayout();
    return m_plot;
}

QString Scope::valueText(int sample) const
{
    const double v = (sample - m_zeroSample) * m_unitPerSample;
    return numberText ? numberText(v, m_decimals) : QString::number(v, 'f', m_decimals);
}

QVector<Scope::Tick> Scope::valueTicks() const
{
    QVector<Tick> ticks;
    const double lo = (m_min - m_zeroSample) * m_unitPerSample;
    const double hi = (m_max - m_zeroSample) * m_unitPerSample;
    // No ticks for an empty range, which also keeps the division by m_max - m_min below away from
    // zero.
    if (!(hi > lo) || m_usableHeight <= 0)
        return ticks;
    // Labels a little more than a line apart; at least the bottom and one above.
    const int rowPx = std::max(1, QFontMetrics(font()).height() * 13 / 10);
    const int wanted = std::max(2, m_usableHeight / rowPx);
    // A range of 0..100 on 99 rows with 19-pixel label rows asks for 5 steps, so labels come every
    // 20.
    const double step = niceStep((hi - lo) / wanted);
    const int decimals = std::max(decimalsFor(step), 0);
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
        const double sample = v / m_unitPerSample + m_zeroSample;
        const int y = m_bottom - int(std::lround((sample - m_min) * m_usableHeight / double(m_max - m_min)));
        // Summing steps can leave a tiny remainder instead of zero, which could print as "-0".
        const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
        QString text = numberText ? numberText(shown, decimals) : QString::number(shown, 'f', decimals);
        if (!m_unit.isEmpty())
            text += QLatin1Char(' ') + m_unit;
        ticks.append({y, text});
    }
    return ticks;
}

QVector<Scope::Tick> Scope::timeTicks() const
{
    QVector<Tick> ticks;
    const double msPerPx = double(m_interval) / m_step;
    const int labelPx = QFontMetrics(font()).horizontalAdvance(QStringLiteral("-000 s")) * 2;
    if (m_plot.width() <= 0)
        return ticks;
    // At 100 ms and 2 pixels per sample a pixel is 50 ms; an 80-pixel label space then spans 4 s,
    // rounded up to ticks every 5 s, 100 pixels apart.
    const double stepS = niceStep(labelPx * msPerPx / 1000.0);
    for (int k = 0;; ++k) {
        const double t = k * stepS;
        const int x = m_plot.right() - int(std::lround(t * 1000.0 / msPerPx));
        if (x < m_plot.left())
            break;
        const int decimals = decimalsFor(stepS);
        const QString number = numberText ? numberText(-t, decimals) : QString::number(-t, 'f', decimals);
        ticks.append({x, (k == 0 ? QStringLiteral("0") : number) + QStringLiteral(" s")});
    }
    return ticks;
}

QStringList Scope::valueLabels() const
{
    ensureLayout();
    QStringList out;
    if (!m_axes)
        return out;
    const QVector<Tick> ticks = valueTicks();
    for (auto it = ticks.crbegin(); it != ticks.crend(); ++it)
        out << it->text;
    return out;
}

QStringList Scope::timeLabels() const
{
    ensureLayout();
    QStringList out;
    if (!m_axes)
        return out;
    const QVector<Tick> ticks = timeTicks();
    for (auto it = ticks.crbegin(); it != ticks.crend(); ++it)
        out << it->text;
    return out;
}

int Scope::yFor(int value) const
{
    // 64 bits, as the span between two ints can overflow an int. An empty range puts everything on
    // the bottom row.
    const qint64 range = qint64(m_max) - m_min;
    if (range <= 0)
        return m_bottom;
    return m_bottom - int((qint64(value) - m_min) * m_usableHeight / range);
}

QSize Scope::sizeHint() const
{
    return QSize(300, 120);
}

QSize Scope::minimumSizeHint() const
{
    return QSize(40, 20);
}

void Scope::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void Scope::invalidateLayout()
{
    // An invalid size equals no widget size, so the next ensureLayout lays out again, once for
    // several changed settings.
    m_layoutSize = QSize();
    update();
}

void Scope::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

void Scope::relayout() const
{
    m_layoutSize = size();
    m_plot = rect();
    if (m_axes) {
        // Room for the widest label the scale can show, and one text line.
        const QFontMetrics fm(font());
        const int top = fm.height() / 2;
        m_plot = rect().adjusted(0, top, 0, -(fm.height() + 2));
        // The left margin depends on the widest label, and the labels on the height, so the
        // vertical measures are set first for valueTicks to read, and the left edge follows.
        m_bottom = m_plot.bottom();
        m_usableHeight = std::max(0, m_plot.height() - 1);
        int widest = 0;
        for (const Tick &t : valueTicks())
            widest = std::max(widest, fm.horizontalAdvance(t.text));
        m_plot.setLeft(widest + 6);
    }
    m_bottom = m_plot.bottom();
    m_usableHeight = std::max(0, m_plot.height() - 1);
    // An offset of 50 on 99 usable rows lies 49 rows above the bottom. 64 bits keep large
    // percentages from overflowing the product.
    m_baseY = m_bottom - int(qint64(m_baseOffset) * m_usableHeight / 100);
    m_gridRows.clear();
    if (m_axes) {
        for (const Tick &t : valueTicks())
            m_gridRows.append(QLine(m_plot.left(), t.pos, m_plot.right(), t.pos));
    } else {
        for (int i = 1; i < kGridRows; ++i) {
            const int y = m_bottom - i * m_usableHeight / kGridRows;
            m_gridRows.append(QLine(0, y, width() - 1, y));
        }
    }
}

void Scope::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.fillRect(rect(), m_background);

    const int visible = std::min(m_count, m_plot.width() / m_step + 2);

    if (m_axes) {
        // Numbers with their unit read left to right in every language
        // ("2 bar", "-10 s"), also in a right-to-left window.
        p.setLayoutDirection(Qt::LeftToRight);
        p.setPen(kAxisText);
        const QFontMetrics fm(font());
        for (const Tick &t : valueTicks())
            p.drawText(QRect(0, t.pos - fm.height() / 2, m_plot.left() - 4, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, t.text);
        for (const Tick &t : timeTicks()) {
            const int w = fm.horizontalAdvance(t.text);
            // The label for now would be centred on the right edge and lose half of itself; the
            // clamp moves it in.
            const int x = std::clamp(t.pos - w / 2, m_plot.left(), width() - w);
            p.drawText(QRect(x, m_plot.bottom() + 2, w, fm.height()), Qt::AlignCenter, t.text);
        }
    }
    p.setClipRect(m_plot);

    // Grid: fixed rows, columns that travel with the samples.
    p.setPen(QPen(m_grid, 0));
    p.drawLines(m_gridRows);
    // m_total grows by one per tick, so a column moves one step left each time until a new one
    // enters at age 0: after 23 ticks the columns stand at ages 3, 13, 23.
    const int firstAge = int(m_total % kGridSamples);
    for (int age = firstAge; age * m_step < m_plot.width(); age += kGridSamples) {
        const int x = pixelXForAge(age);
        p.drawLine(x, m_plot.top(), x, m_bottom);
    }

    for (const Channel &c : m_channels) {
        if (c.bars) {
            const int w = m_step >= 3 ? m_step - 1 : m_step; // a gap between bars when there is room
            for (int age = 0; age < visible; ++age) {
                const int v = c.values[index(age)];
                if (v == kNoSample)
                    continue;
                const int y = yFor(v);
                const int x = pixelXForAge(age);
                // x is the bar's right edge. The extra row keeps a sample at the minimum visible
                // as a bar one pixel high.
                p.fillRect(x - w + 1, y, w, m_bottom - y + 1, c.color);
            }
        } else if (visible > 0) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(c.color, 1.5));
            // One polyline per run of samples between gaps.
            m_line.resize(0);
            // Runs one step past the last sample: that step counts as a gap and so draws the final
            // run.
            for (int age = 0; age <= visible; ++age) {
                const int v = age < visible ? c.values[index(age)] : kNoSample;
                if (v != kNoSample) {
                    m_line.append(QPoint(pixelXForAge(age) - m_step / 2, yFor(v)));
                    continue;
                }
                // A polyline through one point draws nothing, so a lone sample becomes a dot.
                if (m_line.size() == 1)
                    p.drawPoint(m_line.first());
                else if (m_line.size() > 1)
                    p.drawPolyline(m_line);
                m_line.resize(0);
            }
            p.setRenderHint(QPainter::Antialiasing, false);
        }
    }

    if (m_baseOffset >= 0 && m_baseOffset <= 100 && m_baseY >= m_plot.top() && m_baseY <= m_bottom) {
        p.setPen(QPen(m_baseLine, 0, Qt::DashLine));
        p.drawLine(m_plot.left(), m_baseY, m_plot.right(), m_baseY);
    }
}
