#pragma once

// The tank gauge of the sensors page worked out as numbers: the lime bar,
// the six marks over it and the four level lamps. Pure, so the window's
// handlers compute it and the paint box only draws it.

#include <array>
#include <cstdint>

struct TankGauge {
    // Marks stand at b + s x k for these k; the mark at kShortMark is the
    // short one (where the last lamp goes out).
    static constexpr std::array<double, 6> kMarkSteps{0.0, 1.0, 2.0, 3.0, 4.0, 4.4};
    static constexpr int kShortMark = 4;
    static constexpr int kLongMarkBottom = 40; // past the 34-pixel box: crosses it
    static constexpr int kShortMarkBottom = 20;

    int barRight = 0;            // lime fill from x = 0 up to (not including) this
    std::array<int, 6> marks{};  // x of each mark, in kMarkSteps order
    // led1..led4 (index 0..3) lit; led1 is the leftmost, smallest lamp.
    std::array<bool, 4> lampLit{};
    // The level shows no lamp: the lowest lamp blinks instead.
    bool blink = false;
};

// width: of the paint box in pixels; tankVoltage, tankHigh, tankLow: the
// ECU image's raw counts; levelMask: the image's tank level mask (255
// shifted left by the level 0..4).
TankGauge ComputeTankGauge(int width, std::uint32_t tankVoltage, std::uint32_t tankHigh,
                           std::uint32_t tankLow, std::uint32_t levelMask);
