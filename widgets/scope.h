#pragma once

#include <QColor>
#include <QPolygon>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <vector>

class QTimer;

// A scrolling strip chart. While active it asks onNeedData for one sample per
// channel every interval() ms, clamps it to minValue()..maxValue(), appends it
// at the right edge and moves everything older one step to the left. A base
// line marks baseOffset() percent of the height, measured from the bottom.
// With axes on, a value scale in the samples' unit runs down the left edge
// and a time axis (seconds before now) along the bottom; the traces keep to
// the area between them.
class Scope : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int interval READ interval WRITE setInterval)
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int baseOffset READ baseOffset WRITE setBaseOffset)
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount)
    Q_PROPERTY(int stepWidth READ stepWidth WRITE setStepWidth)
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor baseLineColor READ baseLineColor WRITE setBaseLineColor)
    Q_PROPERTY(QColor channelColor READ channelColor WRITE setChannelColor)

public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kHistory = 4096; // samples kept per channel
    // A sample onNeedData may give for "nothing to show now": it is kept
    // as it is, drawn as a gap, and sample() returns it.
    static constexpr int kNoSample = -2147483647 - 1;

    explicit Scope(QWidget *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms); // >= 1

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    // Samples already held are clamped into a narrowed range.
    void setMinValue(int value);
    void setMaxValue(int value);

    // Percent of the height from the bottom; values outside 0..100 put the
    // line outside the display, where it is not drawn.
    int baseOffset() const { return m_baseOffset; }
    void setBaseOffset(int percent);

    // 1..kMaxChannels. Changing the count starts a fresh history.
    int channelCount() const { return int(m_channels.size()); }
    void setChannelCount(int count);

    bool barStyle(int channel) const;
    void setBarStyle(int channel, bool bars);
    QColor channelColor(int channel) const;
    void setChannelColor(int channel, const QColor &color);
    QColor channelColor() const { return channelColor(0); }
    void setChannelColor(const QColor &color) { setChannelColor(0, color); }

    // Pixels the display moves per sample.
    int stepWidth() const { return m_step; }
    void setStepWidth(int pixels); // 1..32

    bool isActive() const { return m_active; }
    void setActive(bool active);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    QColor gridColor() const { return m_grid; }
    void setGridColor(const QColor &color);
    QColor baseLineColor() const { return m_baseLine; }
    void setBaseLineColor(const QColor &color);

    // The value scale and the time axis. A sample s reads as
    // (s - zeroSample) * unitPerSample in `unit`, with `decimals` decimals;
    // `numberText` formats the numbers (default: plain, with a point).
    void setAxes(bool on);
    bool hasAxes() const { return m_axes; }
    void setValueScale(double unitPerSample, int zeroSample, int decimals, const QString &unit);
    std::function<QString(double value, int decimals)> numberText;
    // Labels of the value scale (top to bottom) and of the time axis (left
    // to right) for the present size, as drawn.
    QStringList valueLabels() const;
    QStringList timeLabels() const;
    // The area the traces are drawn in (the whole widget without axes).
    QRect plotRect() const;

    // Follows the samples on show: the top of the range becomes the
    // smallest round value above every sample held, at least `floor` and at
    // most `ceiling` (0: off, the range stays as set).
    void setAutoRange(int floor, int ceiling);

    // Asked once per channel per tick; value comes preset to minValue().
    std::function<void(int channel, int &value)> onNeedData;

    // One sampling step; the timer calls it, tests may call it directly.
    void tick();
    void clear();

    int sampleCount() const { return m_count; }
    // Newest sample of a channel (minValue() when there is none).
    int lastSample(int channel) const { return sample(channel, 0); }
    // Sample of a channel taken age ticks ago (age 0 = newest); minValue()
    // when it is not held.
    int sample(int channel, int age) const;

    // Pixel row of a value, and of the base line (may lie outside the widget).
    int pixelYForValue(int value) const;
    int baseLineY() const;
    // Pixel column of the sample taken age ticks ago (its right edge).
    int pixelXForAge(int age) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Channel {
        std::vector<int> values; // ring of kHistory samples
        QColor color;
        bool bars = false;
    };

    void ensureLayout() const;
    void relayout() const;
    void invalidateLayout();
    void resetHistory();
    int index(int age) const { return (m_head - age + kHistory) % kHistory; }
    int yFor(int value) const;
    QString valueText(int sample) const;
    void applyAutoRange();
    struct Tick {
        int pos;
        QString text;
    };
    QVector<Tick> valueTicks() const;
    QVector<Tick> timeTicks() const;

    QTimer *m_timer = nullptr;
    int m_interval = 100;
    int m_min = 0;
    int m_max = 100;
    int m_baseOffset = 50;
    int m_step = 2;
    bool m_active = false;
    QColor m_background = Qt::black;
    QColor m_grid = QColor(0, 72, 0);
    QColor m_baseLine = QColor(255, 170, 0);

    std::vector<Channel> m_channels;
    int m_head = kHistory - 1; // ring index of the newest sample
    int m_count = 0;           // samples held
    qint64 m_total = 0;        // samples ever taken (keeps the grid scrolling with the data)

    mutable QSize m_layoutSize;
    mutable QVector<QLine> m_gridRows;
    mutable int m_baseY = 0;
    mutable int m_bottom = 0;
    mutable int m_usableHeight = 0; // pixel rows from minValue() to maxValue()
    mutable QPolygon m_line; // reused by line channels
    mutable QRect m_plot;

    bool m_axes = false;
    double m_unitPerSample = 1.0;
    int m_zeroSample = 0;
    int m_decimals = 0;
    QString m_unit;
    int m_autoFloor = 0;
    int m_autoCeiling = 0;
};
