/*
 * Draws signed bars around a zero line in the middle of the plot. New bars fix a symmetric axis
 * range at once, while the pixel geometry is built lazily: setBars() and a resize only clear
 * m_valid, and painting or barRect() rebuilds it on demand. The cached bar and column rectangles
 * run parallel to m_bars, index by index, so they have to be rebuilt before painting reads them.
 */
#include "widgets/stepbars.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// The top margin holds the text of a full-height bar: that bar starts at 16 + 2, and its text box
// 17 higher, at y = 1.
constexpr int kLeft = 52, kRight = 8, kTop = 16, kBottom = 20;
const QColor kFrame(120, 120, 120);
const QColor kInk(0, 0, 0);
}

StepBars::StepBars(QWidget *parent)
    : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent() has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StepBars::setBars(const QVector<Bar> &bars)
{
    m_bars = bars;
    // Starting from m_least keeps the range above zero for an empty list or all-zero values;
    // m_range is a divisor later.
    double top = m_least;
    for (const Bar &b : m_bars) {
        if (b.hasData && std::isfinite(b.value))
            top = std::max(top, std::abs(b.value));
    }
    m_range = top;
    m_valid = false;
    update();
}

void StepBars::setLeastRange(double least)
{
    // Zero, negative and non-finite input becomes 1, so the range cannot reach zero.
    m_least = least > 0 && std::isfinite(least) ? least : 1;
    setBars(m_bars);
}

QRect StepBars::plotRect() const
{
    // At least one pixel each way, however small the widget.
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

int StepBars::zeroY() const
{
    const QRect r = plotRect();
    return r.top() + r.height() / 2;
}

QRect StepBars::barRect(int index) const
{
    if (!m_valid || m_layoutSize != size())
        relayout();
    return index >= 0 && index < m_rects.size() ? m_rects[index] : QRect();
}

void StepBars::relayout() const
{
    m_valid = true;
    m_layoutSize = size();
    m_rects.clear();
    m_slots.clear();
    const QRect r = plotRect();
    const int n = std::max(1, int(m_bars.size()));
    const double slot = double(r.width()) / n;
    // Two pixels stay free between a full-height bar and the plot's edge.
    const int half = r.height() / 2 - 2;
    const QFontMetrics fm(font());
    int widest = 0;
    for (const Bar &b : m_bars)
        widest = std::max({widest, fm.horizontalAdvance(b.label), fm.horizontalAdvance(b.text)});
    widest += fm.averageCharWidth();
    // With a widest text of 50 pixels and columns of 20, ceil(2.5) = 3: bars 0, 3, 6 and so on are
    // labelled.
    m_labelEvery = std::max(1, int(std::ceil(widest / std::max(1.0, slot))));
    for (int i = 0; i < m_bars.size(); ++i) {
        // Both edges come from the unrounded slot, so rounding does not add up: slots of 10.5
        // pixels give columns 0 to 9, 10 to 20, and so on.
        const int left = r.left() + int(slot * i), right = r.left() + int(slot * (i + 1)) - 1;
        m_slots << QRect(QPoint(left, r.top()), QPoint(right, r.bottom()));
        const int w = std::max(2, int(slot * 0.6));
        const int x = (left + right) / 2 - w / 2;
        const Bar &b = m_bars[i];
        if (!b.hasData) {
            m_rects << QRect(x, zeroY() - half / 3, w, 2 * (half / 3));
            continue;
        }
        const double v = std::isfinite(b.value) ? std::clamp(b.value, -m_range, m_range) : 0;
        // With a range of 8 and a half height of 60, a value of 4 gives 30 pixels.
        const int h = int(std::lround(std::abs(v) / m_range * half));
        m_rects << (v >= 0 ? QRect(x, zeroY() - h, w, std::max(h, 1)) : QRect(x, zeroY(), w, std::max(h, 1)));
    }
}

void StepBars::paintEvent(QPaintEvent *)
{
    if (!m_valid || m_layoutSize != size())
        relayout();
    QPainter p(this);
    // Numbers read in the widget's direction, also "-3" among Arabic texts.
    p.setLayoutDirection(layoutDirection());
    p.fillRect(rect(), palette().window());
    const QRect r = plotRect();
    p.fillRect(r, Qt::white);
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(kFrame);
    p.drawLine(r.left(), zeroY(), r.right(), zeroY());
    p.setPen(text);
    const int half = r.height() / 2 - 2;
    for (double v : {m_range, 0.0, -m_range}) {
        // Uses the same half height as relayout(), so the numbers line up with the bar ends.
        const int y = zeroY() - int(std::lround(v / m_range * half));
        p.drawText(QRect(0, y - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v, 'f', 0));
    }
    for (int i = 0; i < m_bars.size(); ++i) {
        const Bar &b = m_bars[i];
        const QRect bar = m_rects[i];
        if (b.hasData) {
            p.fillRect(bar, b.color);
        } else {
            p.setPen(QPen(kFrame, 1, Qt::DashLine));
            p.drawRect(bar);
        }
        p.setPen(kInk); // on the white plot, whatever the window's colours
        const QRect slot = m_slots[i];
        const bool labelled = i % m_labelEvery == 0;
        // Bars with data keep their text when crowded; empty frames are thinned out along with the
        // labels.
        if (!b.text.isEmpty() && (labelled || b.hasData)) {
            const bool below = b.hasData && b.value < 0;
            const QRect at = below ? QRect(slot.left(), bar.bottom() + 1, slot.width(), 16)
                                   : QRect(slot.left(), bar.top() - 17, slot.width(), 16);
            p.drawText(b.hasData ? at : bar.adjusted(-10, 0, 10, 0), Qt::AlignCenter, b.text);
        }
        p.setPen(text);
        if (labelled)
            p.drawText(QRect(slot.left() - slot.width(), r.bottom() + 2, slot.width() * 3, kBottom - 2),
                       Qt::AlignHCenter | Qt::AlignTop, b.label);
    }
    p.setPen(kFrame);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void StepBars::resizeEvent(QResizeEvent *)
{
    m_valid = false;
}
