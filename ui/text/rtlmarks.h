#pragma once

#include <QString>

// Right-to-left languages (Arabic, Farsi) would reorder numbers, units and
// arrows among the Arabic letters: "85 °C" shows as "°C 85", a caption's
// "°C" as "C°", and "Gas -> Petrol" points from petrol to gas. These
// helpers add Unicode directional marks so such texts read as they do in
// the left-to-right languages; with a left-to-right layout they return the
// text unchanged.
namespace RtlMarks {

inline constexpr char16_t kLrm = u'\u200E'; // left-to-right mark
inline constexpr char16_t kLre = u'\u202A'; // left-to-right embedding
inline constexpr char16_t kPdf = u'\u202C'; // pop directional formatting

bool rightToLeft(); // the application's current layout direction

// A value with its unit ("12.5 mS", "-5 °C"): kept in one left-to-right run.
QString value(const QString &text);
// A caption from a language table: every "°" tied to the left-to-right
// text after it, so "°C" keeps its order.
QString caption(const QString &text);
// A text laid out left to right as a whole ("Gas -> Petrol").
QString leftToRight(const QString &text);

// The same, for a given direction (tests, and callers that know it).
QString value(const QString &text, bool rtl);
QString caption(const QString &text, bool rtl);
QString leftToRight(const QString &text, bool rtl);

} // namespace RtlMarks
