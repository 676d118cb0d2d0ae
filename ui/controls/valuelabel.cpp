/*
 * Paints a label's text from a cache of prepared layouts keyed by the text itself. paintEvent()
 * looks the text up, lays it out on a miss and places it by the label's alignment, while
 * changeEvent() empties the cache when the font or style changes. Cases this short path does not
 * cover go to QLabel.
 */
#include "ui/controls/valuelabel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

ValueLabel::ValueLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void ValueLabel::setOpaque()
{
    // One painter fills and draws, instead of the toolkit's own background
    // pass before ours: each new value paints this label alone.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ValueLabel::paintEvent(QPaintEvent *event)
{
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    const QString value = text();
    if (value.isEmpty() || wordWrap() || frameWidth() > 0) {
        // Qt does not clear the background of an opaque widget, so it must be filled here too. The
        // inner scope ends this painter before QLabel opens its own on the same widget.
        if (opaque) {
            QPainter background(this);
            background.fillRect(event->rect(), palette().brush(backgroundRole()));
        }
        QLabel::paintEvent(event);
        return;
    }
    auto it = m_laidOut.find(value);
    if (it == m_laidOut.end()) {
        // The whole cache is dropped when full: the 65th different text leaves just itself in it.
        if (m_laidOut.size() >= kMaxCachedTexts)
            m_laidOut.clear();
        QStaticText laid(value);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared with the font the painter is given below; a different one would force a new
        // layout while drawing.
        laid.prepare(QTransform(), font());
        it = m_laidOut.insert(value, laid);
    }
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QSizeF size = it->size();
    // Swaps left and right for right-to-left layouts.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    // QRect::right() is the last pixel inside, hence the + 1. In an area 100 wide from x = 0, a
    // text 30 wide starts at 70, or at 35 when centred.
    if (align & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - size.width()) / 2;
    qreal y = area.top();
    if (align & Qt::AlignBottom)
        y = area.bottom() + 1 - size.height();
    else if (align & Qt::AlignVCenter)
        y = area.top() + (area.height() - size.height()) / 2;

    QPainter painter(this);
    if (opaque)
        painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawStaticText(QPointF(qRound(x), qRound(y)), *it);
}

void ValueLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOut.clear();
    QLabel::changeEvent(event);
}
