#pragma once

#include <QLocale>
#include <QString>

// Fixed-point text for a double: exactly `decimals` digits after the
// decimal separator, the integer part grouped in thousands, a leading "-"
// for negative values, the separators of `locale`. Rounds halves away from
// zero on the double's decimal expansion to 18 significant digits, so 12.35
// (stored just below 12.35) gives 12.3 and 0.125 gives 0.13.
QString FormatFixed(double value, int decimals, const QLocale &locale = QLocale());
