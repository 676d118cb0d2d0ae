#pragma once

#include <QWidget>

#include <functional>

// An owner-drawn area: paintEvent hands a painter (fill brush = the box's
// colour, pen black 1 px) to onPaint.
class PaintBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit PaintBox(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Paints at once (the window's handlers call this after each report).
    void repaintNow() { repaint(); }

    std::function<void(QPainter &)> onPaint;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::white;
};
