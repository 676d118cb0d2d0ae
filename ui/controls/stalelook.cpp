#include "ui/controls/stalelook.h"

#include "ui/controls/readoutlabel.h"

#include <QGraphicsOpacityEffect>
#include <QVariant>
#include <QWidget>

void StaleLook::set(QWidget *widget, bool stale)
{
    if (!widget || isStale(widget) == stale)
        return;
    widget->setProperty(kProperty, stale);
    if (auto *readout = qobject_cast<ReadoutLabel *>(widget)) {
        readout->setStale(stale); // it dims itself, cheaper than an effect
        return;
    }
    if (stale) {
        auto *effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(kOpacity);
        widget->setGraphicsEffect(effect);
    } else {
        // No effect at all while live: live values repaint 40 times a second.
        widget->setGraphicsEffect(nullptr);
    }
}

bool StaleLook::isStale(const QWidget *widget)
{
    return widget && widget->property(kProperty).toBool();
}
