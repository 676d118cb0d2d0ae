#pragma once

#include <QColor>
#include <QLine>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

// How values spread over an X axis of bins (injection times over engine
// speed): per bin and series a box from the 25 % to the 75 % quantile, a
// whisker from 10 % to 90 %, the median as a bar across, and the medians
// joined by a line. The series of one bin stand side by side inside it.
class QuantileChart : public QWidget
{
    Q_OBJECT

public:
    struct Box {
        double x = 0; // the bin's start
        double q10 = 0, q25 = 0, q50 = 0, q75 = 0, q90 = 0;
    };
    struct Series {
        QString name;
        QColor color;
        QVector<Box> boxes;
    };

    explicit QuantileChart(QWidget *parent = nullptr);

    // X from lo to hi, bins `binWidth` wide, labels every `labelStep`.
    void setXAxis(double lo, double hi, double binWidth, double labelStep);
    void setUnits(const QString &x, const QString &y);
    // The Y range follows the whiskers of all series (padded; 0..1 when
    // there are none).
    void setSeries(const QVector<Series> &series);
    int seriesCount() const { return int(m_series.size()); }
    double yMin() const { return m_yLo; }
    double yMax() const { return m_yHi; }

    QRect plotRect() const;
    int pixelXFor(double x) const;
    int pixelYFor(double y) const;
    // The box of a series' box index at the current size (25..75 %).
    QRect boxRect(int series, int box) const;

    QSize sizeHint() const override { return QSize(560, 240); }
    QSize minimumSizeHint() const override { return QSize(240, 120); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Drawn {
        QRect box;
        QLine whisker, median;
    };
    void relayout() const;
    void ensureLayout() const;

    double m_xLo = 0, m_xHi = 1, m_bin = 1, m_labelStep = 1;
    double m_yLo = 0, m_yHi = 1;
    QString m_xUnit, m_yUnit;
    QVector<Series> m_series;

    mutable QSize m_layoutSize;
    mutable bool m_valid = false;
    mutable QVector<QVector<Drawn>> m_drawn;
    mutable QVector<QPolygon> m_medianLines;
    struct Tick {
        int pos = 0;
        QString text;
    };
    mutable QVector<Tick> m_xTicks, m_yTicks;
};
