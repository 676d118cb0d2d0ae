/*
 * Paints a round lamp with one of two radial-gradient brushes that are built together for the
 * current size. setLit() merely selects the other brush for the next repaint, while a new colour
 * or size makes ensureLayout() rebuild both. The accessible description follows the lit state as
 * "on" or "off".
 */
#include "widgets/statuslight.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace {
constexpr int kSide = 16;

// A lens: bright highlight towards the top left, the lamp colour in the
// body, darker at the rim.
QBrush lensBrush(const QRectF &r, const QColor &color)
{
    QRadialGradient g(r.center(), r.width() / 2, r.center() - QPointF(r.width() / 5, r.height() / 5));
    // lighter() scales brightness, so black would stay black; below lightness 40 a fixed grey
    // supplies the highlight and keeps a black lamp visible as a lens.
    const bool dark = color.lightness() < 40;
    g.setColorAt(0, dark ? QColor(90, 90, 90) : color.lighter(160));
    g.setColorAt(0.6, dark ? color.lighter(300) : color);
    g.setColorAt(1, color.darker(200));
    return QBrush(g);
}
} // namespace

StatusLight::StatusLight(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleDescription(QStringLiteral("off"));
}

void StatusLight::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    setAccessibleDescription(lit ? QStringLiteral("on") : QStringLiteral("off"));
    update();
}

void StatusLight::setLitColor(const QColor &color)
{
    if (color == m_litColor)
        return;
    m_litColor = color;
    invalidateLayout();
}

void StatusLight::setUnlitColor(const QColor &color)
{
    if (color == m_unlitColor)
        return;
    m_unlitColor = color;
    invalidateLayout();
}

QSize StatusLight::sizeHint() const
{
    return QSize(kSide, kSide);
}

QSize StatusLight::minimumSizeHint() const
{
    return QSize(6, 6);
}

void StatusLight::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void StatusLight::invalidateLayout()
{
    m_layoutSize = QSize();
    update();
}

void StatusLight::ensureLayout() const
{
    if (m_layoutSize == size())
        return;
    m_layoutSize = size();
    // The 2 pixels taken off leave room for the outline: a 16 by 16 widget gets a 14-pixel lamp at
    // (1, 1). The floor of 2 keeps the gradient radius above zero in tiny widgets.
    const qreal d = std::max(2, std::min(width(), height()) - 2);
    m_lamp = QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    m_litBrush = lensBrush(m_lamp, m_litColor);
    m_unlitBrush = lensBrush(m_lamp, m_unlitColor);
}

void StatusLight::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(m_lit ? m_litBrush : m_unlitBrush);
    p.drawEllipse(m_lamp);
}
