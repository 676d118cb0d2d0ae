#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QWidget>

// A slider with a thumb riding in a coloured gutter. Horizontal: minimum at
// the left; vertical: maximum at the top. A click on the gutter jumps the
// thumb there and starts a drag; arrows, PageUp/PageDown, Home and End step
// it while it has focus. Every real change of the position, from the user or
// from setPosition(), emits changed().
class Slider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(int minValue READ minValue)
    Q_PROPERTY(int maxValue READ maxValue)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(QColor gutterColor READ gutterColor WRITE setGutterColor)
    Q_PROPERTY(QColor thumbColor READ thumbColor WRITE setThumbColor)

public:
    explicit Slider(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation);

    // A maximum below the minimum is taken as the minimum. The position is
    // clamped into the new range (emitting changed() if that moves it).
    void setRange(int min, int max);
    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }

    int position() const { return m_position; }
    void setPosition(int value); // clamped; changed() only on a real change

    int pageStep() const;

    QColor gutterColor() const { return m_gutter; }
    void setGutterColor(const QColor &color);
    QColor thumbColor() const { return m_thumb; }
    void setThumbColor(const QColor &color);

    // Geometry for the current size (for tests and hit tests).
    QRect gutterRect() const;
    QRect thumbRect() const;
    // Position a thumb centred at this pixel (x or y by orientation) stands for.
    int valueAtPixel(int pixel) const;
    int pixelForValue(int value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed(int position);
    void mousePressed();
    void mouseReleased();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ensureLayout() const;
    void relayout() const;
    void invalidateLayout();
    QRect thumbRectFor(int value) const;
    int along(const QPoint &pos) const;
    void stepBy(qint64 delta);

    Qt::Orientation m_orientation;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    QColor m_gutter = Qt::black;
    QColor m_thumb = QColor(200, 200, 200);

    bool m_dragging = false;
    int m_dragOffset = 0;

    mutable QSize m_layoutSize;
    mutable QRect m_gutterRect;
    mutable QRect m_thumbRect;
    mutable int m_travelStart = 0; // pixel of the thumb centre at the start of travel
    mutable int m_travelEnd = 0;
    mutable QBrush m_thumbBrush;
};
