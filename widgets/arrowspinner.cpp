/*
 * Paints a pair of arrow buttons and turns mouse presses and arrow keys into upClicked and
 * downClicked signals, holding no value of its own. A left press fires once and starts a timer
 * that fires again until release() ends the press; keys go straight to fire() and leave the timer
 * alone. Button rectangles and triangles are cached for one widget size, and ensureLayout() renews
 * them before hit testing or painting.
 */
#include "widgets/arrowspinner.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kGap = 1;          // between the two buttons
constexpr int kButtonSide = 20;  // preferred size of one button
constexpr double kArrowShare = 0.45; // arrow size relative to the button
} // namespace

ArrowSpinner::ArrowSpinner(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_repeatTimer(new QTimer(this))
{
    // Focus by Tab or click lets the arrow keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_repeatTimer, &QTimer::timeout, this, &ArrowSpinner::repeat);
}

void ArrowSpinner::setOrientation(Qt::Orientation orientation)
{
    if (orientation == m_orientation)
        return;
    // End a held press first, since the button it refers to is about to move.
    release();
    m_orientation = orientation;
    // An invalid size equals no real widget size, so the next ensureLayout() recomputes even if
    // the widget keeps its dimensions.
    m_layoutSize = QSize();
    updateGeometry();
    update();
}

void ArrowSpinner::setColors(const QColor &face, const QColor &arrow)
{
    if (face == m_face && arrow == m_arrow)
        return;
    m_face = face;
    m_arrow = arrow;
    update();
}

void ArrowSpinner::setRepeatDelay(int ms)
{
    // At least 1 ms, because a zero timer would fire on every pass of the event loop. A new delay
    // counts from the next press.
    m_repeatDelay = std::max(1, ms);
}

void ArrowSpinner::setRepeatInterval(int ms)
{
    m_repeatInterval = std::max(1, ms);
}

QRect ArrowSpinner::upArrowRect() const
{
    ensureLayout();
    return m_upRect;
}

QRect ArrowSpinner::downArrowRect() const
{
    ensureLayout();
    return m_downRect;
}

QSize ArrowSpinner::sizeHint() const
{
    // Horizontal gives 2 * 20 + 1 = 41 by 20; vertical swaps that to 20 by 41.
    const QSize h(2 * kButtonSide + kGap, kButtonSide);
    return m_orientation == Qt::Horizontal ? h : h.transposed();
}

QSize ArrowSpinner::minimumSizeHint() const
{
    const QSize h(2 * 8 + kGap, 8);
    return m_orientation == Qt::Horizontal ? h : h.transposed();
}

void ArrowSpinner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void ArrowSpinner::ensureLayout() const
{
    if (m_layoutSize != size())
        relayout();
}

void ArrowSpinner::relayout() const
{
    m_layoutSize = size();
    const QRect r = rect();
    QRect first, second; // left or top, right or bottom
    if (m_orientation == Qt::Horizontal) {
        // Both buttons get the same width and an odd pixel widens the gap: 41 wide gives 20 + 1 +
        // 20, while 42 gives 20 + 2 + 20.
        const int w = (r.width() - kGap) / 2;
        first = QRect(r.left(), r.top(), w, r.height());
        second = QRect(r.right() - w + 1, r.top(), w, r.height());
    } else {
        const int h = (r.height() - kGap) / 2;
        first = QRect(r.left(), r.top(), r.width(), h);
        second = QRect(r.left(), r.bottom() - h + 1, r.width(), h);
    }
    // Horizontal: right is up. Vertical: top is up.
    m_upRect = m_orientation == Qt::Horizontal ? second : first;
    m_downRect = m_orientation == Qt::Horizontal ? first : second;

    // Triangles pointing away from the middle of the spinner.
    auto arrow = [](const QRect &b, Qt::ArrowType dir) {
        // A 20 pixel button gives s = 9, h = 4 and h / 2 = 2, so the up arrow's base lies 2 below
        // the centre and its tip 3 above. At the minimum s = 2, h / 2 is 0 and the extra 1 at the
        // tip keeps the triangle from collapsing into a line.
        const int s = std::max(2, int(std::min(b.width(), b.height()) * kArrowShare));
        const QPoint c = b.center();
        const int h = s / 2;
        switch (dir) {
        case Qt::UpArrow:
            return QPolygon({QPoint(c.x() - h, c.y() + h / 2), QPoint(c.x() + h, c.y() + h / 2), QPoint(c.x(), c.y() - h / 2 - 1)});
        case Qt::DownArrow:
            return QPolygon({QPoint(c.x() - h, c.y() - h / 2), QPoint(c.x() + h, c.y() - h / 2), QPoint(c.x(), c.y() + h / 2 + 1)});
        case Qt::LeftArrow:
            return QPolygon({QPoint(c.x() + h / 2, c.y() - h), QPoint(c.x() + h / 2, c.y() + h), QPoint(c.x() - h / 2 - 1, c.y())});
        default:
            return QPolygon({QPoint(c.x() - h / 2, c.y() - h), QPoint(c.x() - h / 2, c.y() + h), QPoint(c.x() + h / 2 + 1, c.y())});
        }
    };
    if (m_orientation == Qt::Horizontal) {
        m_upArrow = arrow(m_upRect, Qt::RightArrow);
        m_downArrow = arrow(m_downRect, Qt::LeftArrow);
    } else {
        m_upArrow = arrow(m_upRect, Qt::UpArrow);
        m_downArrow = arrow(m_downRect, Qt::DownArrow);
    }
}

ArrowSpinner::Button ArrowSpinner::buttonAt(const QPoint &pos) const
{
    ensureLayout();
    if (m_upRect.contains(pos))
        return Button::Up;
    if (m_downRect.contains(pos))
        return Button::Down;
    // The gap between the buttons belongs to neither.
    return Button::None;
}

void ArrowSpinner::fire(Button button)
{
    if (button == Button::Up)
        emit upClicked();
    else if (button == Button::Down)
        emit downClicked();
}

void ArrowSpinner::repeat()
{
    // The first tick comes after the longer or shorter press delay; from here on ticks follow at
    // the repeat interval, including one changed during the hold.
    m_repeatTimer->setInterval(m_repeatInterval);
    // Dragged off the arrow: hold the repeat until the pointer comes back.
    if (m_pressedUnderMouse)
        fire(m_pressed);
}

void ArrowSpinner::release()
{
    m_repeatTimer->stop();
    if (m_pressed != Button::None) {
        m_pressed = Button::None;
        update();
    }
}

void ArrowSpinner::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Button b = buttonAt(event->position().toPoint());
    if (b == Button::None)
        return;
    m_pressed = b;
    m_pressedUnderMouse = true;
    update();
    // Started before fire(), so that a handler which disables or hides the spinner has its
    // release() stop the timer. Started afterwards, it would go on ticking with nothing pressed.
    m_repeatTimer->start(m_repeatDelay);
    fire(b); // may run a handler that disables or hides us; release() copes
}

void ArrowSpinner::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed == Button::None)
        return;
    // Sliding onto the other arrow counts as leaving; the press never changes buttons.
    const bool under = buttonAt(event->position().toPoint()) == m_pressed;
    if (under != m_pressedUnderMouse) {
        m_pressedUnderMouse = under;
        update();
    }
}

void ArrowSpinner::mouseReleaseEvent(QMouseEvent *event)
{
    // Nothing fires here, since the press has already done so.
    if (event->button() == Qt::LeftButton)
        release();
}

void ArrowSpinner::hideEvent(QHideEvent *event)
{
    // A hidden widget may never see the mouse release, and the timer would keep firing.
    release();
    QWidget::hideEvent(event);
}

void ArrowSpinner::changeEvent(QEvent *event)
{
    // A spinner disabled mid-press (by its own handler, say) must stop repeating.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        release();
    QWidget::changeEvent(event);
}

void ArrowSpinner::keyPressEvent(QKeyEvent *event)
{
    const bool horizontal = m_orientation == Qt::Horizontal;
    Button b = Button::None;
    // Only keys along the spinner's axis act; the others go to the base class, so a parent can use
    // them.
    switch (event->key()) {
    case Qt::Key_Up:
        b = horizontal ? Button::None : Button::Up;
        break;
    case Qt::Key_Down:
        b = horizontal ? Button::None : Button::Down;
        break;
    case Qt::Key_Left:
        b = horizontal ? Button::Down : Button::None;
        break;
    case Qt::Key_Right:
        b = horizontal ? Button::Up : Button::None;
        break;
    default:
        break;
    }
    if (b == Button::None) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // No timer is needed, as a held key sends repeated key events.
    fire(b);
}

void ArrowSpinner::drawButton(QPainter &p, const QRect &r, Button button) const
{
    // The button looks raised again while the pointer is off it, matching the pause in repeat().
    const bool down = m_pressed == button && m_pressedUnderMouse;
    const QColor face = down ? m_face.darker(160) : m_face;
    // The half pixel inset centres the one pixel outline on whole pixels and keeps it inside the
    // button.
    const QRectF f = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(face.lighter(down ? 110 : 170), 1));
    p.setBrush(face);
    p.drawRoundedRect(f, 2, 2);

    QColor arrow = isEnabled() ? m_arrow : QColor(m_arrow.red() / 3, m_arrow.green() / 3, m_arrow.blue() / 3);
    if (down)
        arrow = arrow.lighter(130);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    const QPolygon &poly = button == Button::Up ? m_upArrow : m_downArrow;
    p.drawPolygon(down ? poly.translated(1, 1) : poly);
}

void ArrowSpinner::paintEvent(QPaintEvent *)
{
    // After setOrientation() no resize need follow, so painting must check the layout itself.
    ensureLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawButton(p, m_upRect, Button::Up);
    drawButton(p, m_downRect, Button::Down);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 255, 0, 160), 1, Qt::DotLine));
        // drawButton() leaves the arrow colour as the brush, which would fill the whole spinner
        // here.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
