#pragma once

// Clicks measured as a listener hears them: the largest step from one sample to the next against
// the signal's own slope around it. A clean signal of a few partials scores 3 to 4 (a pure sine
// about 1.5); a level or a waveform that jumps scores far more, however quiet it is.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvane
{

/** The largest ratio, over samples from..to, of a sample's step to the RMS of the steps within
    halfWindow samples on either side of it (the step itself left out). Steps where the
    surroundings are silent (RMS below floor) are skipped. */
inline double largestStepAgainstSlope (const std::vector<float>& signal, std::size_t from, std::size_t to,
                                       std::size_t halfWindow, double floor = 1.0e-12)
{
    if (signal.size() < 2)
        return 0.0;

    to = std::min (to, signal.size() - 1);
    from = std::max<std::size_t> (from, 1);

    std::vector<double> steps (signal.size(), 0.0);
    for (std::size_t i = 1; i < signal.size(); ++i)
        steps[i] = (double) signal[i] - (double) signal[i - 1];

    // Running sums of squared steps make each window's RMS one subtraction.
    std::vector<double> sums (signal.size() + 1, 0.0);
    for (std::size_t i = 0; i < steps.size(); ++i)
        sums[i + 1] = sums[i] + steps[i] * steps[i];

    auto worst = 0.0;

    for (std::size_t i = from; i <= to; ++i)
    {
        const auto lo = i > halfWindow ? i - halfWindow : 1;
        const auto hi = std::min (steps.size() - 1, i + halfWindow);
        const auto count = (double) (hi - lo); // the window without the step itself

        if (count < 1.0)
            continue;

        const auto energy = sums[hi + 1] - sums[lo] - steps[i] * steps[i];
        const auto rms = std::sqrt (std::max (0.0, energy) / count);

        if (rms > floor)
            worst = std::max (worst, std::abs (steps[i]) / rms);
    }

    return worst;
}

/** The largest magnitude among samples from .. to - 1 (0 for none). */
inline float largestMagnitude (const std::vector<float>& signal, std::size_t from, std::size_t to = SIZE_MAX)
{
    auto peak = 0.0f;
    for (auto i = from; i < std::min (to, signal.size()); ++i)
        peak = std::max (peak, std::abs (signal[i]));
    return peak;
}

} // namespace zelvane
