/*
 * Converts an integer position to a thumb pixel and back, and lets mouse, keyboard and callers
 * move it. Input handlers work out a value and hand it to setPosition(), which clamps it, moves
 * the thumb and emits changed(); setRange() emits it too when new limits move the position.
 * Geometry and the thumb brush are cached for one widget size: code that reads them goes through
 * ensureLayout() first, and changes they depend on call invalidateLayout().
 */
#include "widgets/slider.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kThumbAlong = 12;  // thumb size in the direction of travel
constexpr int kThumbAcross = 22; // thumb size across it (at most)
constexpr int kGutterWidth = 6;
constexpr int kLength = 160; // preferred length
constexpr int kPageDivisions = 10;
} // namespace

Slider::Slider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(orientation == Qt::Horizontal
                      ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                      : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    setAccessibleDescription(QString::number(m_position));
}

void Slider::setOrientation(Qt::Orientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    setSizePolicy(sizePolicy().transposed());
    invalidateLayout();
    updateGeometry();
}

void Slider::setRange(int min, int max)
{
    max = std::max(min, max);
    if (min == m_min && max == m_max)
        return;
    m_min = min;
    m_max = max;
    // The thumb's pixel depends on the limits, so its cached rectangle is stale even if the
    // position stays the same.
    invalidateLayout();
    const int clamped = std::clamp(m_position, m_min, m_max);
    if (clamped != m_position) {
        m_position = clamped;
        setAccessibleDescription(QString::number(m_position));
        emit changed(m_position);
    }
}

void Slider::setPosition(int value)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_position)
        return;
    // Stored before ensureLayout(), so a rebuild there already places the thumb for the new value.
    m_position = value;
    ensureLayout();
    const QRect thumb = thumbRectFor(value);
    // Over a wide range several values share a pixel: 0..10000 on 147 pixels of travel gives about
    // 68 values each. Such a step needs no repaint but still emits changed().
    if (thumb != m_thumbRect) {
        m_thumbRect = thumb;
        update();
    }
    setAccessibleDescription(QString::number(m_position));
    emit changed(m_position);
}

int Slider::pageStep() const
{
    // Subtracting in 64 bits keeps a very wide range from overflowing. 0..100 gives 10; 0..5
    // divides to 0 and is raised to 1 so that a page key still moves.
    return std::max(1, int((qint64(m_max) - m_min) / kPageDivisions));
}

void Slider::setGutterColor(const QColor &color)
{
    if (color == m_gutter)
        return;
    m_gutter = color;
    update();
}

void Slider::setThumbColor(const QColor &color)
{
    if (color == m_thumb)
        return;
    m_thumb = color;
    // The thumb colour is part of the cached brush, so a repaint alone would show the old one; the
    // gutter colour is read while painting.
    invalidateLayout();
}

QRect Slider::gutterRect() const
{
    ensureLayout();
    return m_gutterRect;
}

QRect Slider::thumbRect() const
{
    ensureLayout();
    return m_thumbRect;
}

int Slider::pixelForValue(int value) const
{
    ensureLayout();
    const qint64 range = qint64(m_max) - m_min;
    const int travel = m_travelEnd - m_travelStart;
    if (range <= 0)
        return m_travelStart;
    // At length 160 the travel runs from 6 to 153, so 25 in 0..100 lands on 6 + round(36.75) = 43,
    // or on 6 + round(110.25) = 116 when vertical.
    const double f = double(qint64(std::clamp(value, m_min, m_max)) - m_min) / double(range);
    // Vertical sliders have their maximum at the top.
    const double t = m_orientation == Qt::Horizontal ? f : 1.0 - f;
    return m_travelStart + int(std::lround(t * travel));
}

int Slider::valueAtPixel(int pixel) const
{
    ensureLayout();
    const qint64 range = qint64(m_max) - m_min;
    const int travel = m_travelEnd - m_travelStart;
    // Equal limits, or a length of 13 or less, leave no travel to measure along.
    if (range <= 0 || travel <= 0)
        return m_min;
    double t = std::clamp(double(pixel - m_travelStart) / travel, 0.0, 1.0);
    if (m_orientation == Qt::Vertical)
        t = 1.0 - t;
    // llround() returns a long long, so the sum is formed in 64 bits before it narrows to int.
    return int(m_min + std::llround(t * double(range)));
}

QSize Slider::sizeHint() const
{
    const QSize h(kLength, kThumbAcross + 4);
    return m_orientation == Qt::Horizontal ? h : h.transposed();
}

QSize Slider::minimumSizeHint() const
{
    const QSize h(3 * kThumbAlong, kThumbAcross / 2 + 4);
    return m_orientation == Qt::Horizontal ? h : h.transposed();
}

void Slider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void Slider::changeEvent(QEvent *event)
{
    // The disabled look of the thumb is fixed when its brush is built, so the brush must be
    // rebuilt.
    if (event->type() == QEvent::EnabledChange)
        invalidateLayout();
    QWidget::changeEvent(event);
}

void Slider::invalidateLayout()
{
    // An invalid QSize matches no widget size, so the next ensureLayout() recomputes everything.
    m_layoutSize = QSize();
    update();
}

void Slider::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

int Slider::along(const QPoint &pos) const
{
    return m_orientation == Qt::Horizontal ? pos.x() : pos.y();
}

// Works in "along/across" coordinates and transposes for vertical sliders.
void Slider::relayout() const
{
    // Set first: thumbRectFor() below reaches ensureLayout() through pixelForValue(), and a stale
    // size here would recurse without end. That call also reads the travel limits, so they must be
    // set before it.
    m_layoutSize = size();
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    const int across = horizontal ? height() : width();

    m_travelStart = kThumbAlong / 2;
    m_travelEnd = std::max(m_travelStart, length - 1 - kThumbAlong / 2);
    const int gutterAcross = std::min(kGutterWidth, std::max(2, across / 3));
    const QRect gutter(m_travelStart - 2, (across - gutterAcross) / 2, m_travelEnd - m_travelStart + 5, gutterAcross);
    m_gutterRect = horizontal ? gutter : QRect(gutter.y(), gutter.x(), gutter.height(), gutter.width());

    const int thumbAcross = std::min(kThumbAcross, std::max(4, across - 2));
    const QColor face = isEnabled() ? m_thumb : m_thumb.darker(140);
    // The gradient varies only across the direction of travel, so the brush stays right wherever
    // the thumb goes and setPosition() need only replace the rectangle.
    QLinearGradient g = horizontal ? QLinearGradient(0, (across - thumbAcross) / 2, 0, (across + thumbAcross) / 2)
                                   : QLinearGradient((across - thumbAcross) / 2, 0, (across + thumbAcross) / 2, 0);
    g.setColorAt(0, face.lighter(130));
    g.setColorAt(0.5, face);
    g.setColorAt(1, face.darker(150));
    m_thumbBrush = QBrush(g);
    m_thumbRect = thumbRectFor(m_position);
}

QRect Slider::thumbRectFor(int value) const
{
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int across = horizontal ? height() : width();
    const int thumbAcross = std::min(kThumbAcross, std::max(4, across - 2));
    const int c = pixelForValue(value);
    const QRect r(c - kThumbAlong / 2, (across - thumbAcross) / 2, kThumbAlong, thumbAcross);
    return horizontal ? r : QRect(r.y(), r.x(), r.height(), r.width());
}

void Slider::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Sunken gutter.
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.setBrush(isEnabled() ? m_gutter : m_gutter.darker(150));
    p.drawRoundedRect(QRectF(m_gutterRect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);

    // Thumb with a grip line across it.
    const QRectF t = QRectF(m_thumbRect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? QColor(0, 255, 0) : QColor(40, 40, 40), hasFocus() ? 1.5 : 1.0));
    p.setBrush(m_thumbBrush);
    p.drawRoundedRect(t, 2.5, 2.5);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    const QPointF c = t.center();
    if (m_orientation == Qt::Horizontal)
        p.drawLine(QPointF(c.x(), t.top() + 4), QPointF(c.x(), t.bottom() - 4));
    else
        p.drawLine(QPointF(t.left() + 4, c.y()), QPointF(t.right() - 4, c.y()));
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed();
    if (event->button() != Qt::LeftButton)
        return;
    ensureLayout();
    const QPoint pos = event->position().toPoint();
    if (m_thumbRect.contains(pos)) {
        // Keeps the distance from the thumb centre to the pointer, so grabbing the thumb does not
        // shift it: with the centre at 80, a press at 84 stores 4, and a move to 94 asks for the
        // value at 90.
        m_dragOffset = along(pos) - pixelForValue(m_position);
    } else {
        m_dragOffset = 0;
        setPosition(valueAtPixel(along(pos)));
    }
    m_dragging = true;
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        setPosition(valueAtPixel(along(event->position().toPoint()) - m_dragOffset));
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    emit mouseReleased();
}

void Slider::stepBy(qint64 delta)
{
    // Added in 64 bits, so a step beyond the limits of int is clamped rather than overflowing.
    setPosition(int(std::clamp<qint64>(qint64(m_position) + delta, m_min, m_max)));
}

void Slider::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepBy(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepBy(1);
        break;
    case Qt::Key_PageDown:
        stepBy(-pageStep());
        break;
    case Qt::Key_PageUp:
        stepBy(pageStep());
        break;
    case Qt::Key_Home:
        setPosition(m_min);
        break;
    case Qt::Key_End:
        setPosition(m_max);
        break;
    default:
        // The base class ignores keys it does not handle, letting them reach the parent; returning
        // here skips the accept() below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
