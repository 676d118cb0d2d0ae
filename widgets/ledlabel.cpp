/*
 * Draws a single plain text in one colour over a filled background. ensureLayout() prepares the
 * text and works out its origin once per widget size, which leaves paintEvent() little more than a
 * fill and a draw. A new text, font or alignment discards that layout, while a new colour only
 * repaints.
 */
#include "widgets/ledlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 4;
} // namespace

LedLabel::LedLabel(QWidget *parent)
    : LedLabel(QString(), parent)
{
}

LedLabel::LedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    // Without this QStaticText guesses the format, and text that looks like HTML would be rendered
    // as markup.
    m_static.setTextFormat(Qt::PlainText);
    m_static.setPerformanceHint(QStaticText::AggressiveCaching);
    setAccessibleName(m_text);
}

void LedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    invalidateLayout();
    // sizeHint() depends on the text, so the parent layout has to ask again.
    updateGeometry();
}

void LedLabel::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void LedLabel::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    update();
}

void LedLabel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    invalidateLayout();
}

QSize LedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // At least four digits wide, so an empty or short text still gets a usable width.
    return QSize(std::max(fm.horizontalAdvance(m_text), fm.horizontalAdvance(QLatin1Char('0')) * 4) + 2 * kMargin,
                 fm.height() + 2 * kMargin);
}

QSize LedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QLatin1Char('0')) + 2 * kMargin, fm.height() + 2);
}

void LedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout();
}

void LedLabel::changeEvent(QEvent *event)
{
    // The cached layout is keyed by size alone and would not notice a new font.
    if (event->type() == QEvent::FontChange)
        invalidateLayout();
    QWidget::changeEvent(event);
}

void LedLabel::invalidateLayout()
{
    m_layoutSize = QSize();
    update();
}

void LedLabel::ensureLayout() const
{
    if (m_layoutSize == size())
        return;
    m_layoutSize = size();
    m_static.setText(m_text);
    // Prepared with the font paintEvent() sets, so drawing need not lay the text out again.
    m_static.prepare(QTransform(), font());
    const QSizeF ts = m_static.size();
    // Text wider than this area is not shortened: centred, it runs over both margins, and
    // right-aligned, over the left one.
    const QRectF area = QRectF(rect()).adjusted(kMargin, 0, -kMargin, 0);
    double x = area.left();
    if (m_alignment & Qt::AlignRight)
        x = area.right() - ts.width();
    else if (m_alignment & Qt::AlignHCenter)
        x = area.left() + (area.width() - ts.width()) / 2;
    double y = area.top() + (area.height() - ts.height()) / 2;
    if (m_alignment & Qt::AlignTop)
        y = area.top() + kMargin;
    else if (m_alignment & Qt::AlignBottom)
        y = area.bottom() - kMargin - ts.height();
    // Whole pixels keep the glyphs from being placed between pixels.
    m_origin = QPointF(std::round(x), std::round(y));
}

void LedLabel::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setFont(font());
    // A factor of 250 divides the colour's brightness by 2.5 for the disabled look.
    p.setPen(isEnabled() ? m_color : m_color.darker(250));
    p.drawStaticText(m_origin, m_static);
}
