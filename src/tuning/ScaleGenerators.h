#pragma once

// Pure functions that compute a complete scale (0 first, the period last) from a few numbers.
//
//     auto nineteen = makeEqualDivisionScale (19, 1200.0);        // 20 values, 0 .. 1200
//     auto meantone = makeGeneratorScale (696.6, 1200.0, 12);     // a chain of 12 fifths
//     engine.setScale (meantone, "Meantone");
//
// Every argument is clamped, so any integers and finite doubles give a usable scale.

#include "TuningEngine.h"

#include <vector>

namespace zelvane
{

/** Equal steps: divisions 2..72 of a period of 100..2400 cents; divisions + 1 values. */
ScaleIntervals makeEqualDivisionScale (int divisions, double periodCents);

/** Harmonics lowHarmonic (1..32) to highHarmonic (at most 64, above lowHarmonic) within one octave. */
ScaleIntervals makeHarmonicSeriesScale (int lowHarmonic, int highHarmonic);

/** count (3..31) values of a generator stacked alternately up and down, reduced into one
    period of 100..2400 cents. The generator is limited to 1..(periodCents - 1) of the period
    as passed, before the period itself is clamped. */
ScaleIntervals makeGeneratorScale (double generatorCents, double periodCents, int count);

/** Reduces every value into [0, periodCents) by whole periods, sorts, drops every value less
    than 0.1 cent above the previously kept one and appends the period. periodCents must be positive. */
ScaleIntervals normalizeScale (std::vector<double> values, double periodCents);

} // namespace zelvane
