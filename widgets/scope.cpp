/*
 * Samples one value per channel at each timer tick and paints the history as traces scrolling
 * left, newest at the right edge. The channels store their values in ring buffers that share one
 * write position, m_head, and one fill level, m_count; m_total counts on to move the grid along.
 * tick() writes, while sample() and paintEvent() read by age, where 0 is the newest. Pixel
 * geometry is cached per widget size and rebuilt by ensureLayout() after invalidateLayout().
 */
#include "widgets/scope.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kGridRows = 5;     // horizontal divisions
constexpr int kGridSamples = 10; // samples between vertical grid lines

const QColor kChannelColors[Scope::kMaxChannels] = {
    QColor(0, 255, 0), QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255),
    QColor(255, 128, 0), QColor(255, 255, 255), QColor(255, 64, 64), QColor(96, 160, 255),
};
} // namespace

Scope::Scope(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, &Scope::tick);
    setChannelCount(1);
}

void Scope::setInterval(int ms)
{
    // A QTimer with interval 0 would fire on each pass of the event loop.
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
    // Keeps m_min <= m_max, which std::clamp requires here and in tick().
    m_max = std::max(m_max, m_min);
    for (Channel &c : m_channels)
        for (int &v : c.values)
            v = std::clamp(v, m_min, m_max);
    invalidateLayout();
}

void Scope::setMaxValue(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    m_min = std::min(m_min, m_max);
    // Stored samples are cut for good: one of 80 becomes 50 when the maximum drops to 50 and stays
    // 50 if it is raised again.
    for (Channel &c : m_channels)
        for (int &v : c.values)
            v = std::clamp(v, m_min, m_max);
    invalidateLayout();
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
    m_channels.resize(count);
    // Only added channels get a default colour; the ones kept retain their colour and style.
    for (int i = old; i < count; ++i)
        m_channels[i].color = kChannelColors[i];
    // All channels are emptied, because a new one has no samples for the shared m_count to cover.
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
    // Neither branch touches the history: a stopped trace stays visible, and after a restart new
    // samples follow directly, without a gap for the pause.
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
    // With the head on the last slot, the next tick wraps round and writes slot 0.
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
    // Once the history is full, this is the oldest sample, which gets overwritten.
    const int slot = (m_head + 1) % kHistory;
    for (int ch = 0; ch < channelCount(); ++ch) {
        // Stays at the minimum when there is no handler or the handler leaves the value alone.
        int value = m_min;
        if (onNeedData)
            onNeedData(ch, value);
        // The handler may have changed the channel count; keep to what exists.
        if (ch < channelCount())
            m_channels[ch].values[slot] = std::clamp(value, m_min, m_max);
    }
    m_head = slot;
    m_count = std::min(m_count + 1, kHistory);
    // Unlike m_count this does not stop at kHistory, so the grid keeps travelling when the buffer
    // is full.
    ++m_total;
    update();
}

int Scope::sample(int channel, int age) const
{
    // Ages not recorded yet read as the minimum, like an unknown channel.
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
    // At width 300 and step 2, age 10 lies at 299 - 20 = 279. Old samples get negative positions.
    return width() - 1 - age * m_step;
}

int Scope::yFor(int value) const
{
    // The difference of two ints can exceed int, so the arithmetic runs in 64 bits.
    const qint64 range = qint64(m_max) - m_min;
    if (range <= 0)
        return m_bottom;
    // Multiplies before dividing to keep precision. For 0..100 at height 120, value 50 gives 119 -
    // 59 = 60.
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
    m_bottom = height() - 1;
    m_usableHeight = std::max(0, height() - 1);
    // A percentage of the height counted from the bottom; outside 0..100 it falls beyond the
    // widget, and paintEvent() then leaves the line out.
    m_baseY = m_bottom - int(qint64(m_baseOffset) * m_usableHeight / 100);
    m_gridRows.clear();
    for (int i = 1; i < kGridRows; ++i) {
        // Starts at 1 and stops before kGridRows, so only inner divisions get a line: at height
        // 120 the first is at 119 - 23 = 96.
        const int y = m_bottom - i * m_usableHeight / kGridRows;
        m_gridRows.append(QLine(0, y, width() - 1, y));
    }
}

void Scope::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.fillRect(rect(), m_background);

    // The two extra samples carry a trace past the left edge, where the division drops a partial
    // column.
    const int visible = std::min(m_count, width() / m_step + 2);

    // Grid: fixed rows, columns that travel with the samples.
    p.setPen(QPen(m_grid, 0));
    p.drawLines(m_gridRows);
    // After 23 samples the first line is at age 3, after 24 at age 4, so each line stays with the
    // sample it started on.
    const int firstAge = int(m_total % kGridSamples);
    for (int age = firstAge; age * m_step < width(); age += kGridSamples) {
        const int x = pixelXForAge(age);
        p.drawLine(x, 0, x, m_bottom);
    }

    for (const Channel &c : m_channels) {
        if (c.bars) {
            const int w = m_step >= 3 ? m_step - 1 : m_step; // a gap between bars when there is room
            for (int age = 0; age < visible; ++age) {
                const int y = yFor(c.values[index(age)]);
                const int x = pixelXForAge(age);
                // The bar's right edge is at x. The added 1 includes the bottom row, so a sample
                // at the minimum still shows one pixel high.
                p.fillRect(x - w + 1, y, w, m_bottom - y + 1, c.color);
            }
        } else if (visible > 0) {
            // A buffer shared by all line channels and kept between paints, so it must be resized
            // and refilled for each.
            m_line.resize(visible);
            // Half a step to the left puts each vertex in the middle of its sample's column.
            for (int age = 0; age < visible; ++age)
                m_line[age] = QPoint(pixelXForAge(age) - m_step / 2, yFor(c.values[index(age)]));
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(c.color, 1.5));
            p.drawPolyline(m_line);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
    }

    // Drawn last, so the base line stays visible across filled bars.
    if (m_baseY >= 0 && m_baseY <= m_bottom) {
        p.setPen(QPen(m_baseLine, 0, Qt::DashLine));
        p.drawLine(0, m_baseY, width() - 1, m_baseY);
    }
}
