/*
 * Builds two stacked arrow buttons whose clicks, like the arrow and plus/minus keys, all go
 * through step(). That moves the position by way of setPosition(), which clamps it, and then emits
 * clicked().
 */
#include "ui/controls/updown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 14;
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;
}

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto makeButton = [this, layout](Qt::ArrowType arrow, bool up) {
        auto *button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        // A held button repeats its clicked signal, first after the delay and then at each
        // interval, and every repeat runs step() once.
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(kRepeatDelayMs);
        button->setAutoRepeatInterval(kRepeatIntervalMs);
        // Keyboard focus stays with this widget, so keyPressEvent() keeps getting the arrow keys
        // after a mouse click.
        button->setFocusPolicy(Qt::NoFocus);
        // Dark arrows on the button face, whatever text colour the parent uses.
        QPalette pal = button->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::ButtonText, Qt::black);
        button->setPalette(pal);
        connect(button, &QToolButton::clicked, this, [this, up] { step(up); });
        layout->addWidget(button);
        return button;
    };
    m_up = makeButton(Qt::UpArrow, true);
    m_down = makeButton(Qt::DownArrow, false);
    setFixedSize(kButtonWidth, 2 * kButtonHeight);
}

void UpDown::setRange(int minimum, int maximum)
{
    m_min = minimum;
    // A reversed range collapses to its minimum, so setRange(5, 2) gives 5..5. std::clamp needs
    // the lower bound not to exceed the upper one.
    m_max = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_min, m_max);
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
}

void UpDown::step(bool up)
{
    // Moved before the signal goes out, so a slot that reads position() sees the new value.
    setPosition(m_position + (up ? 1 : -1));
    emit clicked(up);
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Plus:
        step(true);
        break;
    case Qt::Key_Down:
    case Qt::Key_Minus:
        step(false);
        break;
    default:
        // Other keys go to the base class, which leaves them for the parent widget to handle.
        QWidget::keyPressEvent(event);
    }
}
