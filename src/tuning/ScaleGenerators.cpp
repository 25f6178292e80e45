#include "ScaleGenerators.h"

#include <algorithm>
#include <cmath>

namespace zelvane
{

namespace
{
constexpr double minimumPeriodCents = 100.0;
constexpr double maximumPeriodCents = 2400.0;
constexpr double duplicateThresholdCents = 0.1;

// Upper bound first, then the lower one.
double clampPeriod (double periodCents)
{
    return std::max (std::min (periodCents, maximumPeriodCents), minimumPeriodCents);
}

// Brings a value into [0, period) by whole periods in one step, whatever its size. fmod is
// exact, so a huge value is not smeared by the rounding of value - k * period.
double reduceIntoPeriod (double cents, double periodCents)
{
    if (cents >= 0.0 && cents < periodCents)
        return cents;

    auto reduced = std::fmod (cents, periodCents);

    if (reduced < 0.0)
        reduced += periodCents;

    // A remainder a hair below zero can round up to the period itself when raised; one more
    // period down, as stepping period by period would do, keeps the result below the period.
    if (reduced >= periodCents)
        reduced -= periodCents;

    return reduced + 0.0; // turns a -0.0 remainder into 0.0
}
}

ScaleIntervals makeEqualDivisionScale (int divisions, double periodCents)
{
    divisions = std::clamp (divisions, 2, 72);
    const auto step = clampPeriod (periodCents) / divisions;

    ScaleIntervals scale;
    scale.reserve ((size_t) divisions + 1);

    for (int i = 0; i <= divisions; ++i)
        scale.push_back ((double) i * step);

    return scale;
}

ScaleIntervals makeHarmonicSeriesScale (int lowHarmonic, int highHarmonic)
{
    lowHarmonic = std::clamp (lowHarmonic, 1, 32);
    highHarmonic = std::max (std::min (highHarmonic, 64), lowHarmonic + 1);

    std::vector<double> values { 0.0 };

    for (int harmonic = lowHarmonic + 1; harmonic <= highHarmonic; ++harmonic)
        values.push_back (1200.0 * std::log2 ((double) harmonic / (double) lowHarmonic));

    return normalizeScale (std::move (values), 1200.0);
}

ScaleIntervals makeGeneratorScale (double generatorCents, double periodCents, int count)
{
    // The generator is limited by the period as the caller gave it, so a period above 2400
    // lets the generator exceed the clamped period; the reduction below folds it back.
    const auto generator = std::max (std::min (generatorCents, periodCents - 1.0), 1.0);
    const auto period = clampPeriod (periodCents);
    count = std::clamp (count, 3, 31);

    std::vector<double> values { 0.0 };
    values.reserve ((size_t) count);

    for (int k = 1; k < count; ++k)
    {
        const auto multiple = (double) ((k + 1) / 2) * ((k % 2) != 0 ? 1.0 : -1.0);
        auto cents = multiple * generator;

        // Near the top of the double range the stack overflows; folding the generator into
        // the period first gives the same value modulo the period and stays finite.
        if (! std::isfinite (cents))
            cents = multiple * std::fmod (generator, period);

        values.push_back (cents);
    }

    return normalizeScale (std::move (values), period);
}

ScaleIntervals normalizeScale (std::vector<double> values, double periodCents)
{
    for (auto& value : values)
        value = reduceIntoPeriod (value, periodCents);

    std::sort (values.begin(), values.end());

    ScaleIntervals scale;
    scale.reserve (values.size() + 1);

    // Compared with the last value kept, not with the neighbour, so a run of close values
    // thins out to one value per 0.1 cent instead of collapsing to its first member.
    for (auto value : values)
        if (scale.empty() || value - scale.back() >= duplicateThresholdCents)
            scale.push_back (value);

    // The period goes on unchecked: a degree just below it stays beside it.
    scale.push_back (periodCents);
    return scale;
}

} // namespace zelvane
