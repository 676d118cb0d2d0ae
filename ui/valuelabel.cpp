/*
 * Paints a plain-text label from cached text layouts, so a value shown before need not be laid out
 * again. The paint step finds or creates the layout, places it by the label's alignment and draws
 * it; font and style changes empty the cache.
 */
#include "valuelabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

ValueLabel::ValueLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void ValueLabel::paintEvent(QPaintEvent *event)
{
    const QString value = text();
    // Empty, word-wrapped or framed labels are left to QLabel, as the code below handles neither
    // wrapping nor a frame.
    if (value.isEmpty() || wordWrap() || frameWidth() > 0) {
        QLabel::paintEvent(event);
        return;
    }
    auto it = m_laidOut.find(value);
    if (it == m_laidOut.end()) {
        // A full cache is emptied whole, which bounds its size without tracking the age of
        // entries.
        if (m_laidOut.size() >= kMaxCachedTexts)
            m_laidOut.clear();
        QStaticText laid(value);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), font());
        it = m_laidOut.insert(value, laid);
    }
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QSizeF size = it->size();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    // QRect::right() is left + width - 1, hence the + 1: left 0, width 100 and text 30 wide give x
    // = 70.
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
