#pragma once

#include <cmath>

/** The processor's output stage, one sample at a time. */

/** Passes |x| <= 0.9 unchanged; above that bends towards +/-1.0, meeting the line at 0.9 with slope 1. */
inline float softClip (float x) noexcept
{
    constexpr float knee = 0.9f;
    constexpr float headroom = 1.0f - knee; // 0.100000024 in single precision

    const auto magnitude = std::abs (x);

    if (! (magnitude > knee))
        return x;

    const float sign = x > 0.0f ? 1.0f : -1.0f;
    return sign * (knee + headroom * std::tanh ((magnitude - knee) / headroom));
}

/** The one-pole low-pass's feedback factor a = exp(-2 pi fc / fs); each sample moves the output
    by (1 - a) of the way to the input. */
inline float onePoleLowPassCoefficient (float cutoffHz, double sampleRate) noexcept
{
    constexpr float twoPi = 6.283185307179586f;
    return std::exp (-twoPi * cutoffHz / static_cast<float> (sampleRate));
}
