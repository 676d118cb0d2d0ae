#pragma once

#include <QLocale>
#include <QString>

// The locale dates and times are shown in: the user's regional settings;
// on a system that has none (the bare "C" locale of a kiosk or a fresh
// image, which would show "1 Jan 2027 12:00:00" in every language), the
// usual one of the window's language ("DE": 01.01.27 12:00).
QLocale ShownLocale(const QString &languageCode);
