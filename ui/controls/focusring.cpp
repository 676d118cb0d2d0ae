/*
 * Keeps one overlay widget framed around the control that has the focus. Each focus change goes to
 * follow(), which moves its event filter to the new target and takes the ring into that target's
 * parent. place() then sets geometry and mask, and runs again whenever the filtered target moves,
 * resizes, shows or hides.
 */
#include "ui/controls/focusring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QRegion>

FocusRing *FocusRing::install(QWidget *window)
{
    return new FocusRing(window);
}

FocusRing::FocusRing(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusRing::follow(QWidget *focused)
{
    // A popup, a dialog or another window took the focus: this window's
    // control keeps it underneath, and the ring stays where it is.
    if (focused && focused->window() != m_window)
        return;
    if (focused == m_window)
        focused = nullptr;
    if (m_target == focused)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = focused;
    if (!m_target || !m_target->parentWidget()) {
        hide();
        return;
    }
    m_target->installEventFilter(this);
    // setParent() hides the ring, so place() has to come after it to show it again.
    if (parentWidget() != m_target->parentWidget())
        setParent(m_target->parentWidget());
    place();
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    QWidget *host = parentWidget();
    const QRect around = m_target->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth) & host->rect();
    setGeometry(around);
    // Measured from the clipped ring: for a control at its parent's left edge the band covers the
    // control's first 3 pixels instead of being cut off.
    const QRect inside = rect().adjusted(kWidth, kWidth, -kWidth, -kWidth);
    setMask(QRegion(rect()).subtracted(QRegion(inside)));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::ParentChange:
            m_target->removeEventFilter(this);
            // Cleared first, or follow() would see the same target and return before moving the
            // ring to the new parent.
            m_target = nullptr;
            follow(QApplication::focusWidget());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, kOuter); // the mask leaves only the band
    p.setPen(QPen(kInner, 1));
    // Innermost pixel of the band: in a ring 86 wide, columns 2 and 83.
    p.drawRect(r.adjusted(kWidth - 1, kWidth - 1, -kWidth, -kWidth));
}
