#include "readoutlabel.h"

#include <QFontMetrics>
#include <QPainter>

ReadoutLabel::ReadoutLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QColor ReadoutLabel::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void ReadoutLabel::setFontColor(const QColor &color)
{
    if (color == fontColor())
        return;
    QPalette pal = palette();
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

void ReadoutLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    const QRect area = contentsRect();
    const QFontMetrics fm(f);
    const int width = fm.horizontalAdvance(text());
    const int height = fm.height();
    if ((width > area.width() || height > area.height()) && width > 0 && height > 0) {
        const double scale = std::min(double(area.width()) / width, double(area.height()) / height);
        const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
        f.setPixelSize(std::max(6, int(pixels * scale)));
        painter.setFont(f);
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter, text());
}
