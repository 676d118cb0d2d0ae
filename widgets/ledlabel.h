/*
 * Declares a text widget that keeps its laid-out text between paints, so the setters either
 * discard that layout or merely ask for a repaint.
 */
#pragma once

#include <QColor>
#include <QStaticText>
#include <QString>
#include <QWidget>

// Coloured text on black, like a display read-out.
class LedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit LedLabel(QWidget *parent = nullptr);
    explicit LedLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ensureLayout() const;
    void invalidateLayout();

    QString m_text;
    QColor m_color = QColor(0, 255, 0);
    QColor m_background = Qt::black;
    // Without a right or horizontal centre flag the text goes left; without a top or bottom flag
    // it is centred vertically.
    Qt::Alignment m_alignment = Qt::AlignCenter;

    // The widget size the two members below were computed for; an invalid size marks them as out
    // of date. Mutable, as the const ensureLayout() refills them.
    mutable QSize m_layoutSize;
    mutable QStaticText m_static;
    // Top left corner of the text, in widget coordinates.
    mutable QPointF m_origin;
};
