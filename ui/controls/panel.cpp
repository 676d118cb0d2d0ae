/*
 * A label that keeps its face and caption colours in its palette, with a copy of the face colour
 * in m_color.
 */
#include "ui/controls/panel.h"

Panel::Panel(QWidget *parent) : Panel(QString(), parent) {}

Panel::Panel(const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setAlignment(Qt::AlignCenter);
    // Without this the palette's Window colour would not be painted behind the caption.
    setAutoFillBackground(true);
    setBevel(Bevel::Raised);
    m_color = palette().color(QPalette::Window);
}

void Panel::setColor(const QColor &color)
{
    if (color == m_color && autoFillBackground())
        return;
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

QColor Panel::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void Panel::setFontColor(const QColor &color)
{
    QPalette pal = palette();
    // The Disabled group is left alone, so a disabled panel keeps that group's caption colour;
    // fontColor reads the panel's current group and may then differ from the colour set here.
    pal.setColor(QPalette::Active, QPalette::WindowText, color);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, color);
    setPalette(pal);
}

void Panel::setBevel(Bevel bevel)
{
    switch (bevel) {
    case Bevel::None:
        setFrameStyle(QFrame::NoFrame);
        break;
    case Bevel::Raised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case Bevel::Lowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    }
    setLineWidth(1);
}
