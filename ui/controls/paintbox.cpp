/*
 * Delegates drawing to the onPaint callback, painting nothing while none is set; a changed colour
 * schedules a repaint through update().
 */
#include "ui/controls/paintbox.h"

#include <QPainter>

PaintBox::PaintBox(QWidget *parent) : QWidget(parent) {}

void PaintBox::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void PaintBox::paintEvent(QPaintEvent *)
{
    if (!onPaint)
        return;
    QPainter painter(this);
    painter.setBrush(m_color);
    painter.setPen(QPen(Qt::black, 1));
    onPaint(painter);
}
