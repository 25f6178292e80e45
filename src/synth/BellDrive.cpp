// The drive's per-sample work is compiled once per instruction set by Highway's foreach_target;
// the dispatcher at the bottom picks the best one for the running CPU.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synth/BellDrive.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include "synth/BellDrive.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace zelvane::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** The sum of a[i] * b[i] over n values, n a multiple of 16 (the widest vector). */
HWY_INLINE float dot (const float* HWY_RESTRICT a, const float* HWY_RESTRICT b, int n)
{
    const hn::ScalableTag<float> d;
    const auto lanes = (int) hn::Lanes (d);
    auto first = hn::Zero (d), second = hn::Zero (d);

    for (int i = 0; i < n; i += 2 * lanes)
    {
        first = hn::MulAdd (hn::LoadU (d, a + i), hn::LoadU (d, b + i), first);
        second = hn::MulAdd (hn::LoadU (d, a + i + lanes), hn::LoadU (d, b + i + lanes), second);
    }

    return hn::GetLane (hn::SumOfLanes (d, hn::Add (first, second)));
}

void DriveBellSample (BellDriveState& s, float* channels, float k, bool shape)
{
    constexpr auto perPhase = BellDriveState::tapsPerPhase;
    const auto factor = s.factor;
    const auto numTaps = factor * perPhase;

    // The raised-rate samples of both channels, left's phases first; room for the widest vector.
    alignas (64) float raised[16] = {};

    s.inputPosition = s.inputPosition + 1 == perPhase ? 0 : s.inputPosition + 1;

    for (int c = 0; c < 2; ++c)
    {
        auto& input = s.input[(size_t) c];
        input[(size_t) s.inputPosition] = input[(size_t) (s.inputPosition + perPhase)] = channels[c];
        const auto* window = input.data() + s.inputPosition + 1;

        for (int p = 0; p < factor; ++p)
            raised[c * factor + p] = dot (s.phaseTaps[(size_t) p].data(), window, perPhase);
    }

    if (shape)
    {
        const hn::CappedTag<float, 8> d;
        const auto lanes = (int) hn::Lanes (d);
        const auto gain = hn::Set (d, k);

        for (int i = 0; i < 2 * factor; i += lanes)
            hn::Store (hn::Div (hn::Tanh (d, hn::Mul (gain, hn::Load (d, raised + i))), gain), d, raised + i);
    }

    const auto position = s.raisedPosition;

    for (int c = 0; c < 2; ++c)
    {
        auto& history = s.raised[(size_t) c];
        auto at = position;

        for (int p = 0; p < factor; ++p)
        {
            at = at + 1 == numTaps ? 0 : at + 1;
            history[(size_t) at] = history[(size_t) (at + numTaps)] = raised[c * factor + p];
        }

        channels[c] = dot (s.taps.data(), history.data() + at + 1, numTaps);
    }

    s.raisedPosition = (position + factor) % numTaps;
}
} // namespace zelvane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelvane
{
HWY_EXPORT (DriveBellSample);

namespace
{
// The shaper's products must fold back no louder than 60 dB below the note: up to this rate
// the shaper runs at a raised rate, from it on at the rate itself.
constexpr double lowestPlainRate = 88200.0;

// The filters' least attenuation from half the base rate up.
constexpr double stopbandDecibels = 60.0;

/** The modified Bessel function I0, by its series. */
double besselI0 (double x)
{
    auto sum = 1.0, term = 1.0;

    for (int n = 1; n < 64 && term > 1.0e-12 * sum; ++n)
    {
        term *= (x / (2.0 * n)) * (x / (2.0 * n));
        sum += term;
    }

    return sum;
}
}

void BellDrive::prepare (double sampleRate)
{
    const auto wanted = sampleRate > 0.0 ? (int) std::ceil (lowestPlainRate / sampleRate - 1.0e-9) : 1;
    state.factor = std::clamp (wanted, 1, BellDriveState::maxFactor);
    reset();

    if (state.factor == 1)
        return;

    // A Kaiser-windowed sinc at the raised rate whose stopband starts at half the base rate: the
    // transition that its length allows for the attenuation lies just below it.
    const auto factor = state.factor;
    const auto numTaps = factor * BellDriveState::tapsPerPhase;
    constexpr auto pi = 3.14159265358979323846;
    const auto transition = (stopbandDecibels - 7.95) / (2.285 * (numTaps - 1)); // radians per raised sample
    const auto cutoff = pi / factor - transition / 2.0;
    const auto beta = 0.1102 * (stopbandDecibels - 8.7);
    const auto centre = (numTaps - 1) / 2.0;
    std::array<double, BellDriveState::maxTaps> h {};
    auto sum = 0.0;

    for (int i = 0; i < numTaps; ++i)
    {
        const auto t = i - centre;
        const auto sinc = std::abs (t) < 1.0e-9 ? cutoff / pi : std::sin (cutoff * t) / (pi * t);
        const auto r = t / centre;
        h[(size_t) i] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        sum += h[(size_t) i];
    }

    for (int i = 0; i < numTaps; ++i)
        state.taps[(size_t) i] = (float) (h[(size_t) (numTaps - 1 - i)] / sum);

    for (int p = 0; p < factor; ++p)
        for (int i = 0; i < BellDriveState::tapsPerPhase; ++i)
            state.phaseTaps[(size_t) p][(size_t) i] = (float) (factor * h[(size_t) (p + factor * (BellDriveState::tapsPerPhase - 1 - i))] / sum);
}

void BellDrive::reset() noexcept
{
    for (auto& history : state.input)
        history.fill (0.0f);

    for (auto& history : state.raised)
        history.fill (0.0f);

    state.inputPosition = state.raisedPosition = 0;
}

void BellDrive::process (float& left, float& right, float k, bool shape) noexcept
{
    if (! oversamples())
    {
        if (shape)
        {
            left = std::tanh (k * left) / k;
            right = std::tanh (k * right) / k;
        }

        return;
    }

    float channels[] { left, right };
    HWY_DYNAMIC_DISPATCH (zelvane::DriveBellSample)
    (state, channels, k, shape);
    left = channels[0];
    right = channels[1];
}
} // namespace zelvane
#endif
