#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

// One bar per category above or below a zero line (map steps per point):
// its value written at its end, its label under the plot. A bar without
// data is drawn as an empty dashed frame with a short text instead.
class StepBars : public QWidget
{
    Q_OBJECT

public:
    struct Bar {
        double value = 0;
        QString label;
        QColor color = Qt::darkBlue;
        bool hasData = true;
        QString text; // written at the bar's end (or in the empty frame)
    };

    explicit StepBars(QWidget *parent = nullptr);

    void setBars(const QVector<Bar> &bars);
    int barCount() const { return int(m_bars.size()); }
    // The axis runs from -max to +max: the largest value, at least `least`.
    void setLeastRange(double least);
    double range() const { return m_range; }

    QRect plotRect() const;
    int zeroY() const;
    QRect barRect(int index) const;

    QSize sizeHint() const override { return QSize(560, 160); }
    QSize minimumSizeHint() const override { return QSize(240, 90); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout() const;

    QVector<Bar> m_bars;
    double m_least = 8;
    double m_range = 8;
    mutable QSize m_layoutSize;
    mutable bool m_valid = false;
    mutable QVector<QRect> m_rects;
    mutable QVector<QRect> m_slots; // the whole column of each bar
    mutable int m_labelEvery = 1;   // crowded: every second (third...) label only
};
