#pragma once

class QWidget;

// Values kept from before the link was lost stay on screen, but must not
// look live: their widgets are drawn faded until the link is up again.
namespace StaleLook {

inline constexpr double kOpacity = 0.35;
inline constexpr const char *kProperty = "stale";

// Fades (or restores) one widget and records it in its "stale" property.
void set(QWidget *widget, bool stale);
bool isStale(const QWidget *widget);

} // namespace StaleLook
