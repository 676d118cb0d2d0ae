#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

// Grows the instrument strip with the window: a maximised window on a large
// screen gets a taller strip with larger text and bars, not the small strip
// of the default window under a sea of empty page. Never smaller than built.
class StripScaler : public QObject
{
public:
    // `strip` as built for a window of `designSize`; follows `window`'s size.
    StripScaler(QWidget *strip, QWidget *window, QSize designSize);

    double scale() const { return m_scale; }
    static constexpr double kMaxScale = 2.0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Part {
        QPointer<QWidget> widget;
        int fontPixels;
        bool bold;
        QSize minimum;
        QSize maximum;
    };
    void apply(double scale);

    QWidget *m_strip;
    QWidget *m_window;
    QSize m_design;
    int m_stripHeight = -1;
    QList<Part> m_parts;
    double m_scale = 1.0;
};
