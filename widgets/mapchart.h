#pragma once

#include <QColor>
#include <QLocale>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QMouseEvent;

// A line chart of one series of points at X = 0..n-1, drawn with square
// markers on a white back wall. The left axis has a fixed range with value
// labels ("1,234.5 ms" style, thinned out when they would overlap) and black
// grid lines; the top axis shows each point's label above it. The points sit
// in the middle of n equal columns, so markers and labels are never cut off.
//
// For editors: value <-> pixel conversions, a point hit test, mouse signals,
// and onAfterDraw, called at the end of every paint to draw over the plot.
class MapChart : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor seriesColor READ seriesColor WRITE setSeriesColor)
    Q_PROPERTY(QColor backWallColor READ backWallColor WRITE setBackWallColor)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor panelColor READ panelColor WRITE setPanelColor)
    Q_PROPERTY(QColor axisColor READ axisColor WRITE setAxisColor)
    Q_PROPERTY(int pointSize READ pointSize WRITE setPointSize)

public:
    explicit MapChart(QWidget *parent = nullptr);

    // Fixed left axis. A reversed range is put the right way round, an empty
    // one widened to one unit; a non-positive increment becomes a tenth of
    // the range.
    void setLeftAxis(double min, double max, double increment);
    double leftAxisMin() const { return m_axisMin; }
    double leftAxisMax() const { return m_axisMax; }
    double leftAxisIncrement() const { return m_axisIncrement; }
    // The values that carry a label (and a grid line) at the current size:
    // multiples of the increment, spaced so that labels do not overlap.
    QVector<double> leftAxisLabelValues() const;
    // Axis label text: up to three decimals, thousands grouped, the
    // locale's separators, then " ms".
    static QString formatAxisLabel(double value, const QLocale &locale = QLocale());

    void clearPoints();
    // An invalid colour draws the marker in the series colour.
    void addPoint(double y, const QString &label, const QColor &color = QColor());
    int pointCount() const { return int(m_points.size()); }
    double pointY(int index) const;
    void setPointY(int index, double y);
    QString pointLabel(int index) const;
    QColor pointColor(int index) const;

    QColor seriesColor() const { return m_seriesColor; }
    void setSeriesColor(const QColor &color);
    QColor backWallColor() const { return m_backWall; }
    void setBackWallColor(const QColor &color);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor &color);
    QColor panelColor() const { return m_panel; }
    void setPanelColor(const QColor &color);
    QColor axisColor() const { return m_axisColor; }
    void setAxisColor(const QColor &color);

    int pointSize() const { return m_pointSize; }
    void setPointSize(int pixels); // 2..40, square

    // Conversions for the current size. Y: plotRect().top() is the axis
    // maximum, plotRect().bottom() its minimum.
    double valueAtPixelY(int y) const;
    int pixelYForValue(double value) const;
    int pixelXForIndex(int index) const;
    double indexAtPixelX(int x) const;
    QRect plotRect() const;

    // Index of the visible point whose marker (grown by tolerance pixels)
    // contains pos, the nearest one if several do; -1 when none.
    int pointAt(QPoint pos, int tolerance = 4) const;

    // Shape of the mouse pointer over a point (ArrowCursor: no change).
    void setPointCursor(Qt::CursorShape shape);
    Qt::CursorShape pointCursor() const { return m_pointCursor; }

    // Called at the end of every paint, clipping off, painter state fresh.
    std::function<void(QPainter &)> onAfterDraw;

    // Repaints at once instead of at the next event loop pass.
    void redrawNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A press on a point's marker (after mousePressed for the same press).
    void pointClicked(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mousePressed(QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    void mouseReleased(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Point {
        double y = 0;
        QString label;
        QColor color;
    };
    struct AxisLabel {
        double value = 0;
        int y = 0;
        QStaticText text;
        QPointF origin;
    };

    void ensureLayout() const;
    void relayout() const;
    void invalidateLayout();
    void placePoint(int index) const;
    QRect markerRect(const QPoint &centre) const;
    void setOverPoint(bool over);
    void drawChart(QPainter &p) const;
    void changed();

    QVector<Point> m_points;
    double m_axisMin = -1.0;
    double m_axisMax = 1.0;
    double m_axisIncrement = 0.25;
    int m_pointSize = 6;
    QColor m_seriesColor = QColor(0, 255, 255);
    QColor m_backWall = Qt::white;
    QColor m_gridColor = Qt::black;
    QColor m_panel = QColor(236, 236, 236);
    QColor m_axisColor = Qt::black;
    Qt::CursorShape m_pointCursor = Qt::ArrowCursor;
    bool m_overPoint = false;

    mutable QSize m_layoutSize;
    mutable QRect m_plot;
    mutable QRect m_seriesClip;
    mutable QVector<AxisLabel> m_leftLabels;
    mutable QVector<QLine> m_gridLines;
    mutable QVector<QLine> m_ticks;
    mutable QVector<QStaticText> m_topLabels;
    mutable QVector<QPointF> m_topOrigins;
    mutable QVector<QPoint> m_pixels; // screen position of each point
    mutable QImage m_picture;         // the chart without the after-draw layer
    mutable bool m_pictureValid = false;
};
