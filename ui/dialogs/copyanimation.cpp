/*
 * Draws a sheet flying along an arc between two folders, on a widget of fixed size. A timer
 * advances a frame counter and asks for a repaint, and painting derives the sheet's place from
 * that counter alone. Nothing moves until the animation is set active, since construction leaves
 * the timer stopped.
 */
#include "copyanimation.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

CopyAnimation::CopyAnimation(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kFrames;
        update();
    });
}

// Stopping leaves the frame counter alone, so the sheet halts in mid-flight and a later start
// carries on from there.
void CopyAnimation::setActive(bool active)
{
    if (active)
        m_timer->start();
    else
        m_timer->stop();
}

bool CopyAnimation::isActive() const
{
    return m_timer->isActive();
}

namespace {

void drawFolder(QPainter &p, const QRectF &r)
{
    const QColor body(230, 190, 70);
    QPainterPath tab;
    // Half the tab's height lies under the body, which is painted afterwards and hides it.
    tab.addRoundedRect(QRectF(r.left(), r.top() - 5, r.width() * 0.45, 10), 2, 2);
    p.fillPath(tab, body.darker(115));
    p.setPen(QPen(body.darker(150), 1));
    p.setBrush(body);
    p.drawRoundedRect(r, 3, 3);
}

} // namespace

void CopyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF left(14, 22, 48, 32);
    const QRectF right(kWidth - 62, 22, 48, 32);
    drawFolder(p, left);
    drawFolder(p, right);

    // The sheet follows an arc from the left folder to the right one.
    const double t = double(m_frame) / (kFrames - 1);
    const double x = left.center().x() + t * (right.center().x() - left.center().x());
    // 4t(1-t) runs 0, 1, 0, so the sheet's centre begins and ends at 30 and rises by at most 24.
    const double y = 30 - 24 * 4 * t * (1 - t);
    const QRectF sheet(x - 9, y - 12, 18, 24);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(120, 140, 200), 1));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(sheet.left() + 3, sheet.top() + 5 + 4 * i), QPointF(sheet.right() - 3, sheet.top() + 5 + 4 * i));
}
