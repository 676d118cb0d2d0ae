#include "ui/controls/readoutlabel.h"

#include <QAccessible>
#include <QCache>
#include <QEvent>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Enough for the characters of every live value in three colours at the
// size a maximised full-HD window gives the read-outs, with room for the
// sizes long values shrink to; the least recently used go first.
constexpr qint64 kGlyphCacheLimitBytes = 8 * 1024 * 1024;

// What the read-outs grow to fit: the widest everyday value.
const QString kSizingSample = QStringLiteral("0,00 bar");
// Breathing room around the text when it grows with the read-out.
constexpr double kFillWidth = 0.92;
constexpr double kFillHeight = 0.90;

struct GlyphKey {
    QString font;      // QFont::key() at the drawn pixel size
    QString character; // one grapheme
    QRgb color;
    int dprPercent;

    bool operator==(const GlyphKey &o) const
    {
        return color == o.color && dprPercent == o.dprPercent && character == o.character && font == o.font;
    }
};

size_t qHash(const GlyphKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.font, k.character, k.color, k.dprPercent);
}

struct Glyph {
    QPixmap pixmap;
    QPoint offset; // of the pixmap's top left from the pen position on the baseline
};

QCache<GlyphKey, Glyph> &glyphCache()
{
    static QCache<GlyphKey, Glyph> cache(kGlyphCacheLimitBytes);
    return cache;
}

int fontPixels(const QFont &f)
{
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

Glyph renderGlyph(const QFont &font, const QString &character, const QColor &color, qreal dpr)
{
    const QFontMetricsF fm(font);
    const QRectF ink = fm.boundingRect(character);
    Glyph g;
    if (ink.isEmpty())
        return g; // a blank: nothing to draw
    // Whole logical pixels, so a glyph lands on the pixel grid as drawText would put it.
    const int left = int(std::floor(ink.left())) - 1;
    const int top = int(std::floor(ink.top())) - 1;
    const int right = int(std::ceil(ink.right())) + 1;
    const int bottom = int(std::ceil(ink.bottom())) + 1;
    g.offset = {left, top};
    g.pixmap = QPixmap(QSize(right - left, bottom - top) * dpr);
    g.pixmap.setDevicePixelRatio(dpr);
    g.pixmap.fill(Qt::transparent);
    QPainter p(&g.pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(-left, -top), character);
    return g;
}

} // namespace

ReadoutLabel::ReadoutLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // Opaque, so a new value repaints this read-out alone, not its parents;
    // it fills its own background, only where the value changed.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ReadoutLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Only the strip of the read-out the old and the new value cover is
    // repainted: the rest is background either way.
    // A hidden read-out is painted whole when shown: nothing to work out.
    const QRect before = isVisible() ? inkSpan(m_text) : QRect();
    m_text = text;
    const QRect after = before.isEmpty() ? QRect() : inkSpan(m_text);
    if (before.isEmpty() || after.isEmpty())
        update();
    else
        update(before.united(after));
    // The value is the accessible text (see ui/controls/accessibility.cpp); tell an
    // assistive tool it changed, and spend nothing on it when none listens.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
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

void ReadoutLabel::setStale(bool stale)
{
    if (stale == m_stale)
        return;
    m_stale = stale;
    update();
}

QColor ReadoutLabel::paintColor() const
{
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    if (!m_stale)
        return text;
    const QColor back = palette().color(QPalette::Window);
    return QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                  (text.blue() + back.blue()) / 2);
}

QSize ReadoutLabel::sizeHint() const
{
    // A typical value sets the natural width; longer ones shrink.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(kSizingSample), fm.height()};
}

QSize ReadoutLabel::minimumSizeHint() const
{
    return {40, 40};
}

int ReadoutLabel::displayPixelSize() const
{
    const QRect area = contentsRect();
    // A hidden read-out gets its resize event only when shown: check the size itself.
    if (m_displayPixels > 0 && m_displayPixelsFor == area.size())
        return m_displayPixels;
    const QFont f = font();
    const int base = std::max(1, fontPixels(f));
    const QFontMetricsF fm(f);
    const double w = fm.horizontalAdvance(kSizingSample);
    const double h = fm.height();
    int pixels = base;
    if (w > 0 && h > 0 && !area.isEmpty()) {
        const double scale = std::min(area.width() * kFillWidth / w, area.height() * kFillHeight / h);
        pixels = std::max(base, int(base * scale));
    }
    m_displayPixels = pixels;
    m_displayPixelsFor = area.size();
    return pixels;
}

bool ReadoutLabel::composable(const QString &text)
{
    // Characters that stand alone: what live values are made of. Letters
    // that join, reorder or stack are drawn as a whole text instead.
    for (const QChar c : text) {
        if (c.isSurrogate())
            return false;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirNSM:
            return false;
        default:
            break;
        }
        switch (c.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
            break;
        default:
            return false;
        }
    }
    return true;
}

qint64 ReadoutLabel::glyphCacheLimitBytes()
{
    return kGlyphCacheLimitBytes;
}

qint64 ReadoutLabel::glyphCacheBytes()
{
    return glyphCache().totalCost();
}

void ReadoutLabel::clearGlyphCache()
{
    glyphCache().clear();
}

const ReadoutLabel::Layout &ReadoutLabel::layoutOf(const QString &text) const
{
    if (auto it = m_layouts.constFind(text); it != m_layouts.constEnd())
        return *it;
    // Values repeat (an idling engine shows a handful of speeds): keep the
    // layouts of recent ones, so a value is shaped once, not on every paint.
    if (m_layouts.size() >= kMaxLayouts)
        m_layouts.clear();

    const QRect area = contentsRect();
    QFont f = font();
    f.setPixelSize(displayPixelSize());
    {
        const QFontMetricsF fm(f);
        const double width = fm.horizontalAdvance(text);
        const double height = fm.height();
        if ((width > area.width() || height > area.height()) && width > 0 && height > 0) {
            const double scale = std::min(area.width() / width, area.height() / height);
            f.setPixelSize(std::max(6, int(f.pixelSize() * scale)));
        }
    }

    Layout layout;
    layout.font = f;
    layout.fontKey = f.key();
    layout.composable = composable(text);
    const QFontMetricsF fm(f);
    layout.width = fm.horizontalAdvance(text);
    layout.height = fm.height();
    layout.ascent = fm.ascent();
    if (layout.composable) {
        // One shaping of the whole value gives every character's pen
        // position, the font's own spacing and kerning included.
        QTextLayout shaped(text, f);
        shaped.setCacheEnabled(true);
        shaped.beginLayout();
        QTextLine line = shaped.createLine();
        shaped.endLayout();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        int start = 0;
        for (int end = graphemes.toNextBoundary(); end > 0; start = end, end = graphemes.toNextBoundary()) {
            const double pen = line.isValid() && start > 0 ? line.cursorToX(start) : 0.0;
            layout.pieces.push_back({text.mid(start, end - start), int(std::lround(pen))});
        }
    }
    return *m_layouts.insert(text, std::move(layout));
}

QRect ReadoutLabel::inkSpan(const QString &text) const
{
    const QRect area = contentsRect();
    if (area.isEmpty() || text.isEmpty())
        return {};
    const Layout &layout = layoutOf(text);
    if (!layout.composable)
        return {};
    // The value's advance plus room for ink that overhangs it (serifs,
    // italics), the whole height of the read-out.
    const int pad = layout.font.pixelSize() / 4 + 2;
    const int x0 = area.left() + int(std::lround((area.width() - layout.width) / 2));
    return QRect(x0 - pad, area.top(), int(std::ceil(layout.width)) + 2 * pad, area.height()).intersected(rect());
}

void ReadoutLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    const QRect area = contentsRect();
    if (area.isEmpty() || m_text.isEmpty())
        return;

    const Layout &layout = layoutOf(m_text);
    const QColor color = paintColor();
    const qreal dpr = devicePixelRatioF();

    if (!layout.composable) {
        const QString key = m_text + QLatin1Char('\n') + layout.fontKey + QString::number(color.rgba());
        if (key != m_wholeText || m_whole.size() != area.size() * dpr) {
            m_whole = QPixmap(area.size() * dpr);
            m_whole.setDevicePixelRatio(dpr);
            m_whole.fill(Qt::transparent);
            QPainter p(&m_whole);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(layout.font);
            p.setPen(color);
            p.drawText(QRect(QPoint(0, 0), area.size()), Qt::AlignCenter, m_text);
            m_wholeText = key;
        }
        painter.drawPixmap(area.topLeft(), m_whole);
        return;
    }
    m_whole = QPixmap();
    m_wholeText.clear();

    // Pen and baseline on whole pixels, where drawText would put them.
    const int x0 = area.left() + int(std::lround((area.width() - layout.width) / 2));
    const int baseline = area.top() + int(std::lround((area.height() - layout.height) / 2 + layout.ascent));

    auto &cache = glyphCache();
    const int dprPercent = int(std::lround(dpr * 100));
    for (const Piece &piece : layout.pieces) {
        const int pen = x0 + piece.pen;
        const GlyphKey key{layout.fontKey, piece.character, color.rgba(), dprPercent};
        const Glyph *glyph = cache.object(key);
        if (!glyph) {
            auto fresh = std::make_unique<Glyph>(renderGlyph(layout.font, piece.character, color, dpr));
            const qint64 bytes = qint64(fresh->pixmap.width()) * fresh->pixmap.height() * 4 + 64;
            if (bytes > kGlyphCacheLimitBytes) {
                painter.drawPixmap(QPoint(pen, baseline) + fresh->offset, fresh->pixmap);
                continue;
            }
            glyph = fresh.get();
            cache.insert(key, fresh.release(), bytes);
        }
        if (!glyph->pixmap.isNull())
            painter.drawPixmap(QPoint(pen, baseline) + glyph->offset, glyph->pixmap);
    }
}

void ReadoutLabel::invalidateSize()
{
    m_displayPixels = -1;
    m_layouts.clear();
    m_whole = QPixmap();
    m_wholeText.clear();
}

void ReadoutLabel::resizeEvent(QResizeEvent *event)
{
    invalidateSize();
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
        invalidateSize();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
