#pragma once

#include <QHash>
#include <QPixmap>
#include <QWidget>

// A large read-out: centred text on the parent's background, drawn in the
// widget's font while it fits and scaled down just enough when a long value
// or a wide language would not fit, so it is never clipped.
//
// Not a QLabel on purpose: a QLabel asks its layout to recompute on every
// new text, and at 40 values a second that relayout (up to the main window)
// cost more than everything else the window does. A read-out's size never
// depends on its text, so a new value only repaints the read-out itself.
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

    // A value kept from before the link was lost: drawn dimmed.
    bool isStale() const { return m_stale; }
    void setStale(bool stale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPixmap render(const QString &text) const;

    QString m_text;
    bool m_stale = false;
    // Text this large is drawn from outlines on every paint (it is past the
    // size glyphs are cached at); live values repeat, so keep each rendered
    // value as a pixmap.
    mutable QHash<QString, QPixmap> m_rendered;
    static constexpr int kMaxRendered = 96;
    static constexpr double kStaleOpacity = 0.35;
};
