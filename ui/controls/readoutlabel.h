#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A large read-out: centred text on the parent's background. The text grows
// with the read-out (a maximised window shows large numbers), never below the
// widget's font size while it fits, and a long value or a wide language is
// scaled down just enough that it is never clipped.
//
// Not a QLabel on purpose: a QLabel asks its layout to recompute on every
// new text, and at 40 values a second that relayout (up to the main window)
// cost more than everything else the window does. A read-out's size never
// depends on its text, so a new value only repaints the read-out itself.
//
// Text this large is past the size the paint engine caches glyphs at, so it
// would be drawn from outlines on every paint. Live values are made of a few
// characters (digits, separators, a unit), so each character is rendered once
// into a small pixmap and values are composed from those. The pixmaps live in
// one cache shared by every read-out and bounded in bytes, so memory does not
// grow with the window or with the number of distinct values.
class ReadoutLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit ReadoutLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    QColor fontColor() const;
    void setFontColor(const QColor &color);

    // A stale value is painted in a dimmed colour (half way to the background).
    bool isStale() const { return m_stale; }
    void setStale(bool stale);

    // The pixel size values are drawn at now (before a long value shrinks).
    int displayPixelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The shared glyph cache: its bound and what it holds now, in bytes.
    static qint64 glyphCacheLimitBytes();
    static qint64 glyphCacheBytes();
    static void clearGlyphCache();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A value laid out at the size it is drawn: each character's pen
    // position from the value's left edge.
    struct Piece {
        QString character;
        int pen;
    };
    struct Layout {
        QFont font;
        QString fontKey;
        bool composable = true;
        double width = 0, height = 0, ascent = 0;
        QList<Piece> pieces;
    };
    static constexpr int kMaxLayouts = 64;
    const Layout &layoutOf(const QString &text) const;
    // Where a value's ink can be, for repainting only that; empty: repaint all.
    QRect inkSpan(const QString &text) const;

    QColor paintColor() const;
    void invalidateSize();
    static bool composable(const QString &text);

    QString m_text;
    bool m_stale = false;
    mutable int m_displayPixels = -1; // -1: not worked out for this font
    mutable QSize m_displayPixelsFor;
    // Text that cannot be composed from single characters (scripts whose
    // letters join or reorder) is kept whole, for the current text only.
    QString m_wholeText;
    QPixmap m_whole;
    mutable QHash<QString, Layout> m_layouts; // for the current size and font
};
