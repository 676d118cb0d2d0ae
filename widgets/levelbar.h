#pragma once

#include <QColor>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <array>

// A horizontal row of LED segments, lit from the left up to the position.
// The segments fall into three colour zones by their place along the range:
// zone 1 up to percent1() % of the range, zone 2 for the next percent2() %,
// zone 3 for the rest. Each zone has an unlit ("low") and a lit ("high")
// colour. The segment size along the bar is tickHeight(), the gap spacing().
class LevelBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(int percent1 READ percent1 WRITE setPercent1)
    Q_PROPERTY(int percent2 READ percent2 WRITE setPercent2)
    Q_PROPERTY(int spacing READ spacing WRITE setSpacing)
    Q_PROPERTY(int tickHeight READ tickHeight WRITE setTickHeight)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor zone1LowColor READ zone1LowColor WRITE setZone1LowColor)
    Q_PROPERTY(QColor zone1HighColor READ zone1HighColor WRITE setZone1HighColor)
    Q_PROPERTY(QColor zone2LowColor READ zone2LowColor WRITE setZone2LowColor)
    Q_PROPERTY(QColor zone2HighColor READ zone2HighColor WRITE setZone2HighColor)
    Q_PROPERTY(QColor zone3LowColor READ zone3LowColor WRITE setZone3LowColor)
    Q_PROPERTY(QColor zone3HighColor READ zone3HighColor WRITE setZone3HighColor)

public:
    explicit LevelBar(QWidget *parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    // Raising the minimum above the maximum drags the maximum along (and the
    // other way round); the position is clamped into the new range.
    void setMinValue(int value);
    void setMaxValue(int value);

    int position() const { return m_position; }
    void setPosition(int value); // clamped to minValue()..maxValue()

    int percent1() const { return m_percent1; }
    int percent2() const { return m_percent2; }
    void setPercent1(int percent); // 0..100
    void setPercent2(int percent); // 0..100

    // zone is 1..3; other zones are ignored (invalid colour returned).
    void setZoneColors(int zone, const QColor &low, const QColor &high);
    void setZoneLowColor(int zone, const QColor &color);
    void setZoneHighColor(int zone, const QColor &color);
    QColor zoneLowColor(int zone) const;
    QColor zoneHighColor(int zone) const;

    int spacing() const { return m_spacing; }
    void setSpacing(int pixels); // >= 0
    int tickHeight() const { return m_tickHeight; }
    void setTickHeight(int pixels); // >= 1

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    // Segment layout for the current size, and what is lit.
    int segmentCount() const;
    int litSegments() const;
    QRect segmentRect(int index) const;
    // Zone (1..3) of segment index, from the middle of its share of the
    // range; 0 for an index outside 0..segmentCount()-1.
    int zoneForSegment(int index) const;
    // The colour the segment is painted with right now.
    QColor segmentColor(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor zone1LowColor() const { return zoneLowColor(1); }
    QColor zone1HighColor() const { return zoneHighColor(1); }
    QColor zone2LowColor() const { return zoneLowColor(2); }
    QColor zone2HighColor() const { return zoneHighColor(2); }
    QColor zone3LowColor() const { return zoneLowColor(3); }
    QColor zone3HighColor() const { return zoneHighColor(3); }
    void setZone1LowColor(const QColor &c) { setZoneLowColor(1, c); }
    void setZone1HighColor(const QColor &c) { setZoneHighColor(1, c); }
    void setZone2LowColor(const QColor &c) { setZoneLowColor(2, c); }
    void setZone2HighColor(const QColor &c) { setZoneHighColor(2, c); }
    void setZone3LowColor(const QColor &c) { setZoneLowColor(3, c); }
    void setZone3HighColor(const QColor &c) { setZoneHighColor(3, c); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Zone {
        QColor low;
        QColor high;
    };

    void ensureLayout() const;
    void relayout() const;
    void invalidateLayout();
    int litFor(int position) const;
    void applyRange();

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_percent1 = 60;
    int m_percent2 = 30;
    int m_spacing = 2;
    int m_tickHeight = 5;
    QColor m_background = Qt::black;
    std::array<Zone, 3> m_zones;

    // Cached for the size in m_layoutSize; rebuilt when size or layout inputs change.
    mutable QSize m_layoutSize;
    mutable QVector<QRect> m_segments;
    mutable QVector<int> m_segmentZone;
    mutable int m_lit = 0;
};
