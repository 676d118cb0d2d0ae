/*
 * Paints a bar whose colour depends on the place along its width, with the filled part bright and
 * the rest dim. The block rectangles, brushes and block colours are cached for one widget size;
 * setters that change the look discard them, and ensureLayout() rebuilds them at the next use.
 * Position and range changes keep that cache and only recompute the fill through fillFor().
 */
#include "widgets/gradientbar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kBorder = 1;
constexpr int kBlockWidth = 6;
constexpr int kBlockGap = 2;
constexpr int kMaxBlocks = 4096;
// Unfilled parts keep a trace of their colour, like an unlit LED.
constexpr double kDimShare = 0.2;

// Linear blend per channel, from a at t = 0 to b at t = 1. Alpha is not carried over, so the
// result is opaque.
QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
} // namespace

GradientBar::GradientBar(QWidget *parent)
    : QWidget(parent)
{
    // Qt no longer clears the background first, so paintEvent() has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GradientBar::setMinValue(int value)
{
    if (value == m_min)
        return;
    // A minimum above the maximum takes the maximum along: 0..100 with a new minimum of 150
    // becomes 150..150, an empty range that fillFor() shows as unfilled.
    m_min = value;
    m_max = std::max(m_max, m_min);
    applyRange();
}

void GradientBar::setMaxValue(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    m_min = std::min(m_min, m_max);
    applyRange();
}

void GradientBar::applyRange()
{
    ensureLayout();
    m_position = std::clamp(m_position, m_min, m_max);
    m_fill = fillFor(m_position);
    update();
}

void GradientBar::setPosition(int value)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_position)
        return;
    // Must come before m_position changes. A relayout after that would already store the new fill,
    // and the comparison below would then find no difference and skip the repaint.
    ensureLayout();
    m_position = value;
    const int fill = fillFor(value);
    if (fill != m_fill) {
        m_fill = fill;
        update();
    }
}

void GradientBar::setSmooth(bool smooth)
{
    if (smooth == m_smooth)
        return;
    m_smooth = smooth;
    invalidateLayout();
}

void GradientBar::setStartColor(const QColor &color)
{
    if (color == m_start)
        return;
    m_start = color;
    invalidateLayout();
}

void GradientBar::setEndColor(const QColor &color)
{
    if (color == m_end)
        return;
    m_end = color;
    invalidateLayout();
}

void GradientBar::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    invalidateLayout();
}

QRect GradientBar::barRect() const
{
    ensureLayout();
    return m_bar;
}

int GradientBar::filledPixels() const
{
    ensureLayout();
    // m_fill holds pixels or blocks depending on the mode, so the query for the other mode answers
    // 0.
    return m_smooth ? m_fill : 0;
}

int GradientBar::blockCount() const
{
    ensureLayout();
    return int(m_blocks.size());
}

int GradientBar::litBlocks() const
{
    ensureLayout();
    return m_smooth ? 0 : m_fill;
}

QRect GradientBar::blockRect(int index) const
{
    ensureLayout();
    return (index >= 0 && index < m_blocks.size()) ? m_blocks[index] : QRect();
}

QColor GradientBar::colorAt(double f) const
{
    return mix(m_start, m_end, f);
}

QSize GradientBar::sizeHint() const
{
    return QSize(206, 16);
}

QSize GradientBar::minimumSizeHint() const
{
    return QSize(2 * kBorder + kBlockWidth, 2 * kBorder + 2);
}

void GradientBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void GradientBar::invalidateLayout()
{
    // A default QSize is -1 by -1, which no widget size equals, so the next ensureLayout() is sure
    // to rebuild.
    m_layoutSize = QSize();
    update();
}

void GradientBar::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

void GradientBar::relayout() const
{
    m_layoutSize = size();
    m_bar = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    m_blocks.clear();
    m_blockLit.clear();
    m_blockDim.clear();

    const QColor dimStart = mix(m_background, m_start, kDimShare);
    const QColor dimEnd = mix(m_background, m_end, kDimShare);
    // The gradient spans the whole bar, not just the filled part, so a colour stays in place as
    // the fill moves. QRect::right() is the last pixel inside, hence the + 1.
    QLinearGradient lit(m_bar.left(), 0, m_bar.right() + 1, 0);
    lit.setColorAt(0, m_start);
    lit.setColorAt(1, m_end);
    QLinearGradient dim(m_bar.left(), 0, m_bar.right() + 1, 0);
    dim.setColorAt(0, dimStart);
    dim.setColorAt(1, dimEnd);
    m_litBrush = QBrush(lit);
    m_dimBrush = QBrush(dim);

    if (!m_smooth && m_bar.width() > 0 && m_bar.height() > 0) {
        // Equal blocks spread over the whole width, gaps exact.
        const int span = m_bar.width() + kBlockGap;
        // The last block has no gap after it, so one gap is added to the width before dividing. At
        // the hinted width of 206 the bar is 204 wide, span is 206 and 206 / 8 gives 25 blocks.
        const int n = std::clamp(span / (kBlockWidth + kBlockGap), 1, kMaxBlocks);
        m_blocks.reserve(n);
        m_blockLit.reserve(n);
        m_blockDim.reserve(n);
        for (int i = 0; i < n; ++i) {
            // Each edge is computed from i afresh, so rounding does not add up. With span 206 and
            // 25 blocks the first covers 6 pixels and the last 7, ending exactly at the bar's
            // right edge.
            const int x0 = m_bar.left() + int(qint64(i) * span / n);
            const int x1 = m_bar.left() + int(qint64(i + 1) * span / n) - kBlockGap;
            m_blocks.append(QRect(QPoint(x0, m_bar.top()), QPoint(std::max(x0, x1 - 1), m_bar.bottom())));
            const double mid = (x0 + x1 - 2 * m_bar.left()) / (2.0 * m_bar.width());
            m_blockLit.append(mix(m_start, m_end, mid));
            m_blockDim.append(mix(dimStart, dimEnd, mid));
        }
    }
    // Comes last because fillFor() counts in the blocks just built.
    m_fill = fillFor(m_position);
}

// Rounds down, so the last unit fills only at the maximum: position 50 of 0..100 with 25 blocks
// lights 12. The lower bound of 0 covers a widget narrower than its borders, where the bar width
// is negative.
int GradientBar::fillFor(int position) const
{
    const qint64 range = qint64(m_max) - m_min;
    if (range <= 0)
        return 0;
    const qint64 units = m_smooth ? m_bar.width() : m_blocks.size();
    return int(std::max<qint64>(0, (qint64(position) - m_min) * units / range));
}

void GradientBar::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    // Also paints the border and the gaps between blocks, which nothing below touches.
    p.fillRect(rect(), m_background);
    if (m_smooth) {
        if (m_fill > 0)
            p.fillRect(QRect(m_bar.left(), m_bar.top(), m_fill, m_bar.height()), m_litBrush);
        if (m_fill < m_bar.width())
            p.fillRect(QRect(m_bar.left() + m_fill, m_bar.top(), m_bar.width() - m_fill, m_bar.height()),
                       m_dimBrush);
        return;
    }
    for (int i = 0; i < m_blocks.size(); ++i)
        p.fillRect(m_blocks[i], i < m_fill ? m_blockLit[i] : m_blockDim[i]);
}
