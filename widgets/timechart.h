#pragma once

#include <QColor>
#include <QLine>
#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Strips of time series over one shared time axis, for looking at a drive:
// zoom (wheel, + and -), pan (drag, arrow keys), the whole drive (Home), and
// two cursors A and B (left and right click, or A and B at the mouse).
//
// A series is a shared column of sample times (seconds, rising) and one of
// values; NaN is "no value" (the petrol time while on gas). A value holds
// until the next sample, as the recorder writes a row only when something
// changed. Each series may be shifted in time (a second drive aligned at
// its start).
//
// Drawing costs what the screen holds, not what the drive holds: when the
// view or the size changes, every series is reduced to one minimum,
// maximum and last value per pixel column (the value held into a column
// counts too), and paintEvent draws those columns only.
class TimeChart : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)

public:
    using Times = std::shared_ptr<const std::vector<double>>;
    using Values = std::shared_ptr<const std::vector<float>>;

    struct Series {
        int strip = 0;
        Times times;
        Values values;
        double offset = 0; // seconds added to every time
        QColor color = Qt::blue;
        Qt::PenStyle style = Qt::SolidLine;
    };

    enum class Cursor { A, B };

    // The shortest span the view zooms to.
    static constexpr double kMinSpanSeconds = 0.25;
    static constexpr double kWheelZoom = 1.25; // per wheel notch or key press
    static constexpr double kKeyPanFraction = 0.1;

    explicit TimeChart(QWidget *parent = nullptr);

    // Strips from top to bottom, each with a title, a unit (for the axis)
    // and the decimals of its labels. Clears the series.
    void setStrips(const QStringList &titles, const QStringList &units, const QVector<int> &decimals);
    int stripCount() const { return int(m_strips.size()); }
    QString stripTitle(int strip) const;
    void setStripTitle(int strip, const QString &title);

    // Adds a series; returns its index. A series of mismatched or empty
    // columns is kept but shows nothing.
    int addSeries(const Series &series);
    void clearSeries();
    int seriesCount() const { return int(m_series.size()); }
    const Series &series(int index) const { return m_series.at(std::size_t(index)); }

    // The time span of all series (with their offsets); 0..1 when none.
    double dataStart() const { return m_dataStart; }
    double dataEnd() const { return m_dataEnd; }
    // A strip's value range (from all its series' values, padded).
    double stripMin(int strip) const;
    double stripMax(int strip) const;

    // The view, kept inside the data span and no shorter than
    // kMinSpanSeconds (or the whole span when that is shorter).
    double viewStart() const { return m_viewStart; }
    double viewEnd() const { return m_viewEnd; }
    void setView(double start, double end);
    void showAll();
    // factor > 1 zooms in around `anchor` (a time), which stays where it is.
    void zoom(double factor, double anchor);
    void pan(double seconds);

    // Cursors: NaN when not placed. Placed inside the data span.
    double cursor(Cursor which) const { return which == Cursor::A ? m_cursorA : m_cursorB; }
    void setCursor(Cursor which, double time);
    // The value series `index` holds at `time` (NaN: none there).
    double valueAt(int index, double time) const;

    // Conversions for the current size.
    QRect plotRect() const;
    QRect stripRect(int strip) const;
    double timeAtPixelX(int x) const;
    int pixelXForTime(double time) const;
    int pixelYForValue(int strip, double value) const;

    // Pixel columns of series `index` at the current view (decimation): the
    // number of columns that hold a value, for tests and measurements.
    int drawnColumns(int index) const;

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    QColor gridColor() const { return m_grid; }
    void setGridColor(const QColor &color);

    // Time axis label: m:ss, or h:mm:ss from an hour, with tenths when the
    // grid step is below a second.
    static QString formatTime(double seconds, double step);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void viewChanged(double start, double end);
    void cursorsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Strip {
        QString title, unit;
        int decimals = 0;
        double lo = 0, hi = 1;
    };
    struct Column {
        float min = 0, max = 0, last = 0;
        bool has = false;
    };

    void dataChanged();
    void decimate() const;
    void layoutAxes() const;
    void invalidate();
    double clampTime(double t) const;

    std::vector<Strip> m_strips;
    std::vector<Series> m_series;
    double m_dataStart = 0, m_dataEnd = 1;
    double m_viewStart = 0, m_viewEnd = 1;
    double m_cursorA, m_cursorB;
    QColor m_background = Qt::white;
    QColor m_grid = QColor(210, 210, 210);

    // Mouse: a press that does not move is a click (a cursor), one that
    // moves is a drag (a pan).
    QPoint m_pressPos;
    double m_pressViewStart = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    Qt::MouseButton m_pressButton = Qt::NoButton;

    mutable bool m_valid = false;
    mutable QSize m_layoutSize;
    mutable std::vector<std::vector<Column>> m_columns; // per series
    mutable std::vector<QVector<QLine>> m_lines;        // per series, what paintEvent draws
    struct Tick {
        int pos = 0;
        QString text;
    };
    mutable QVector<Tick> m_timeTicks;
    mutable std::vector<QVector<Tick>> m_valueTicks; // per strip
};
