/*
 * Paints a text through a cache of pixmaps keyed by the text alone. paintEvent() looks the text
 * up, calls render() on a miss and then copies the pixmap to the screen. Since the key holds
 * neither size, font nor colour, resizeEvent() and changeEvent() must empty the cache, or old
 * renderings would come back.
 */
#include "readoutlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

ReadoutLabel::ReadoutLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // Opaque, so a new value repaints this read-out alone, not its parents.
    setAutoFillBackground(true);
    setAccessibleName(text);
}

void ReadoutLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

QColor ReadoutLabel::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void ReadoutLabel::setFontColor(const QColor &color)
{
    // Setting the same colour again would cost a palette change, which empties the cache.
    if (color == fontColor())
        return;
    QPalette pal = palette();
    // render() picks the Active or Disabled group, so the colour has to be set in each.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, color);
    setPalette(pal);
}

QSize ReadoutLabel::sizeHint() const
{
    // A typical value ("0,00 bar") sets the natural width; longer ones shrink.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("0,00 bar")), fm.height()};
}

QSize ReadoutLabel::minimumSizeHint() const
{
    return {40, 40};
}

QPixmap ReadoutLabel::render(const QString &value) const
{
    const QRect area = contentsRect();
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels; with the ratio set below, the painter still works in widget
    // coordinates.
    QPixmap pixmap(area.size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    if (area.isEmpty())
        return pixmap;

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    const QFontMetrics fm(f);
    const int width = fm.horizontalAdvance(value);
    const int height = fm.height();
    // An empty text has width 0 and must not reach the division. A 200x50 text in a 100x40 area
    // gives min(0.5, 0.8) = 0.5, so a 40 pixel font becomes 20.
    if ((width > area.width() || height > area.height()) && width > 0 && height > 0) {
        const double scale = std::min(double(area.width()) / width, double(area.height()) / height);
        // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels.
        const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
        f.setPixelSize(std::max(6, int(pixels * scale)));
    }
    painter.setFont(f);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(QRect(QPoint(0, 0), area.size()), Qt::AlignCenter, value);
    return pixmap;
}

void ReadoutLabel::paintEvent(QPaintEvent *)
{
    const QString &value = m_text;
    auto it = m_rendered.constFind(value);
    if (it == m_rendered.constEnd()) {
        // Dropping everything at the limit bounds the memory without tracking which entries are
        // old.
        if (m_rendered.size() >= kMaxRendered)
            m_rendered.clear();
        it = m_rendered.insert(value, render(value));
    }
    QPainter painter(this);
    // Dimmed while copying, not in the pixmap, so a change of staleness keeps the cache.
    if (m_stale)
        painter.setOpacity(kStaleOpacity);
    painter.drawPixmap(contentsRect().topLeft(), *it);
}

void ReadoutLabel::setStale(bool stale)
{
    if (stale == m_stale)
        return;
    m_stale = stale;
    update();
}

void ReadoutLabel::resizeEvent(QResizeEvent *event)
{
    m_rendered.clear();
    QWidget::resizeEvent(event);
}

void ReadoutLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        m_rendered.clear();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
