#pragma once

// The engine map editor's arithmetic, free of widgets so it can be checked
// value by value.
//
// A map point is the value m the ECU reports (0..127, 32 is zero). The
// editor works in steps n = m - 32 and draws chart values y = n x 0.032 ms.
// Edited points end in m = 0..63, steps -32..31: the keys and the curve
// slider keep to -31..31, a drag reaches -32 (m = 0, the lowest value the
// ECU holds) at the chart's bottom edge. Conversions back truncate toward
// zero in double precision: every y = n x 0.032 gives back m = n + 32
// exactly. A dragged y between two steps is truncated after the + 32 on
// its way to the map, so -0.05 ms goes out as 30 (step -2); the grid shows
// that step while dragging (sentStep), not the nearer-zero -1.

#include <array>
#include <cstdint>

namespace MapMath {

constexpr int kPoints = 12;
constexpr int kZero = 32;          // map value of step 0
constexpr int kMinStep = -31;
constexpr int kMaxStep = 31;
constexpr double kMsPerStep = 0.032;
constexpr int kRpmPerPoint = 500;  // point k stands for k x 500 rpm
constexpr double kBaseMsPerCount = 0.032125984251968505; // 4.08 ms / 127
// The change-over speed is an item of the options page's list: item i
// stands for (i + 1) x 500 rpm, 500..3000.
constexpr int kChangeOverItems = 6;
constexpr int changeOverRpm(int item) { return (item + 1) * 500; }
constexpr int kBaseMin = 0;
constexpr int kBaseMax = 127;

// Map value -> step (-32..95) and chart value (ms).
int stepFromMap(std::uint8_t m);
double chartFromMap(std::uint8_t m);
double chartFromStep(int n);

// Chart value -> map value: (y / 0.032 + 32) truncated toward zero, as a
// byte. Edited values (-1..1 ms) give 0..63; values the ECU reported above
// 63 come back unchanged.
std::uint8_t mapFromChart(double y);

// Chart value -> grid step: (y / 0.032) truncated toward zero.
int stepFromChart(double y);

// Chart value -> the step it goes out as (mapFromChart's step): what the
// grid shows while a point is dragged.
int sentStep(double y);

int clampStep(int n);

// One keyboard step of a grid cell: n + 1 or n - 1, kept in -31..31; a
// step down never raises a point that lies below -31 (the ECU's 0 is -32).
int steppedValue(int n, bool up);

// Chart value of a drag at pixel row `y` of a plot spanning top..bottom:
// the top edge is 1, the bottom edge -1, beyond them clamped. A plot with
// no height gives 0.
double dragValue(int y, int top, int bottom);

// Sine shaping of points 2..12 from the slider position and point 1's map
// value: step i = (position x sin(0.15 i) + m1 - 31) truncated, clamped to
// -31..31 (i = 1..11). Element 0 is point 2.
std::array<int, kPoints - 1> sineSteps(int position, std::uint8_t point1);

// Pixel X of the engine-speed marker on an axis whose points 1 and 2 sit
// at x0 and x1 (point 1 = 500 rpm, each point 500 rpm more); never left of
// point 1.
int markerX(std::uint32_t rpm, int x0, int x1);

// Index 0..11 of the point at or just below the engine speed.
int ballIndex(std::uint32_t rpm);

// Base correction count -> milliseconds.
double baseCorrectionMs(std::uint32_t v);

} // namespace MapMath
