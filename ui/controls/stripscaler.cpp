/*
 * Watches the window for resizes, turns its size into one scale factor, and applies that factor to
 * the strip's height and to the fonts and size limits of its direct children. The built sizes are
 * recorded once, on the first call of apply(), and each later scale is worked out from them rather
 * than from the current sizes, so rounding errors do not add up and a return to 1.0 restores the
 * built sizes.
 */
#include "ui/controls/stripscaler.h"

#include <QEvent>
#include <QFontInfo>
#include <QGridLayout>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kUnbounded = QWIDGETSIZE_MAX;

// An unbounded maximum passes through unchanged, so a child free to grow stays free at every
// scale.
int scaled(int value, double scale)
{
    return value >= kUnbounded ? kUnbounded : int(std::lround(value * scale));
}

} // namespace

StripScaler::StripScaler(QWidget *strip, QWidget *window, QSize designSize)
    : QObject(strip)
    , m_strip(strip)
    , m_window(window)
    , m_design(designSize)
{
    window->installEventFilter(this);
}

bool StripScaler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        // The tighter direction decides. Built for 1000 x 600, a window of 1500 x 780 gives
        // min(1.5, 1.3) = 1.3, which steps down to 20/16 = 1.25.
        const QSize size = m_window->size();
        const double scale = std::clamp(std::min(double(size.width()) / m_design.width(),
                                                 double(size.height()) / m_design.height()),
                                        1.0, kMaxScale);
        // In steps of 1/16, so a drag of the window edge does not relayout on every pixel.
        const double stepped = std::floor(scale * 16) / 16;
        // Multiples of 1/16 are exact in a double, so comparing with != is reliable here.
        if (stepped != m_scale)
            apply(stepped);
    }
    return false;
}

void StripScaler::apply(double scale)
{
    // The strip as it is at its built size, fonts applied, taken when first needed.
    if (m_stripHeight < 0) {
        m_stripHeight = m_strip->maximumHeight();
        for (QWidget *w : m_strip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // QFontInfo gives the pixel size in use even where the font was set in points.
            const QFontInfo info(w->font());
            m_parts.append({w, info.pixelSize(), w->font().bold(), w->minimumSize(), w->maximumSize()});
        }
    }
    m_scale = scale;
    m_strip->setFixedHeight(scaled(m_stripHeight, scale));
    for (const Part &part : std::as_const(m_parts)) {
        // The QPointer turns null when a child is deleted after the sizes were recorded.
        if (!part.widget)
            continue;
        // Only the size and weight: the family still follows the language.
        QFont f;
        // Qt rejects a pixel size of zero or less.
        f.setPixelSize(std::max(1, scaled(part.fontPixels, scale)));
        if (part.bold)
            f.setBold(true);
        part.widget->setFont(f);
        part.widget->setMinimumSize(scaled(part.minimum.width(), scale), scaled(part.minimum.height(), scale));
        part.widget->setMaximumSize(scaled(part.maximum.width(), scale), scaled(part.maximum.height(), scale));
    }
    if (QLayout *layout = m_strip->layout()) {
        const int spacing = int(std::lround(8 * scale));
        if (auto *grid = qobject_cast<QGridLayout *>(layout))
            grid->setHorizontalSpacing(spacing);
        layout->invalidate();
    }
}
