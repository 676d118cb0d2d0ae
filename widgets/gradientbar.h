#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QVector>
#include <QWidget>

// A horizontal progress bar whose colour runs from startColor() at the left
// to endColor() at the right across the full width; the filled part shows the
// colours of its place, the rest a dim shade of them. Smooth fill, or a row of
// blocks (the default).
class GradientBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(bool smooth READ smooth WRITE setSmooth)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit GradientBar(QWidget *parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    void setMinValue(int value);
    void setMaxValue(int value);

    int position() const { return m_position; }
    void setPosition(int value); // clamped to minValue()..maxValue()

    bool smooth() const { return m_smooth; }
    void setSmooth(bool smooth);

    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    void setStartColor(const QColor &color);
    void setEndColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    // The area the bar fills, and how much of it is filled now: pixels for a
    // smooth bar, blocks for a segmented one.
    QRect barRect() const;
    int filledPixels() const;
    int blockCount() const;
    int litBlocks() const;
    QRect blockRect(int index) const;
    // Gradient colour at a fraction 0..1 of the width.
    QColor colorAt(double fraction) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensureLayout() const;
    void relayout() const;
    void invalidateLayout();
    void applyRange();
    int fillFor(int position) const; // pixels or blocks, by mode

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    bool m_smooth = false;
    QColor m_start = QColor(0, 255, 0);
    QColor m_end = QColor(255, 0, 0);
    QColor m_background = Qt::black;

    mutable QSize m_layoutSize;
    mutable QRect m_bar;
    mutable QBrush m_litBrush;
    mutable QBrush m_dimBrush;
    mutable QVector<QRect> m_blocks;
    mutable QVector<QColor> m_blockLit;
    mutable QVector<QColor> m_blockDim;
    mutable int m_fill = 0;
};
