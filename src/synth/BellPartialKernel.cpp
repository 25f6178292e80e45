// Compiled once per instruction set by Highway's foreach_target; the dispatcher at the bottom
// picks the best one for the running CPU. Built without floating-point contraction: a fused
// multiply-add would round the phase steps differently from the per-sample renderer. The sine and
// power polynomials ask for them explicitly: they only come closer to the exact values.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synth/BellPartialKernel.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include "synth/BellPartialKernel.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace zelvane::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most eight lanes, so that a vector never spans two unison slots.
using LaneTag = hn::CappedTag<float, numBellPartials>;
using Vec = hn::Vec<LaneTag>;

/** sin(2 pi x) for any cycle position x: r = x - round(x) is x's fraction folded into
    -1/2..1/2, exact in single precision (so a partial at or above the sample rate, whose phase
    may grow past 1, needs no other wrapping), then folded exactly into -1/4..1/4, where
    r * P(r^2) approximates sin(2 pi r). P is the degree-4 minimax fit of
    src/synth/tools/fit-sine.py, at most 3.4e-9 off: far below a single-precision ulp, so only
    the rounding of the fused steps remains. The C library's sin(2 pi x) differs from it by the
    rounding of its argument: at most 7 ulps of 1 over every position k / 2^24. (Without the
    quarter fold, a degree-13 polynomial takes fewer steps but comes 9 ulps from the C library's
    sine.) */
HWY_INLINE Vec sinOfCycle (LaneTag d, Vec x)
{
    auto r = hn::Sub (x, hn::Round (x));
    const auto folded = hn::Sub (hn::CopySign (hn::Set (d, 0.5f), r), r);
    r = hn::IfThenElse (hn::Gt (hn::Abs (r), hn::Set (d, 0.25f)), folded, r);
    const auto r2 = hn::Mul (r, r);
    auto p = hn::Set (d, 39.53676731515225f);
    p = hn::MulAdd (p, r2, hn::Set (d, -76.5497899451448f));
    p = hn::MulAdd (p, r2, hn::Set (d, 81.6010043868421f));
    p = hn::MulAdd (p, r2, hn::Set (d, -41.341655036077306f));
    p = hn::MulAdd (p, r2, hn::Set (d, 6.28318516010765f));
    return hn::Mul (p, r);
}

/** 2^y by its Taylor series; for |y| <= 1/100 the first term left out, (y ln2)^4 / 24, is below
    1e-10, so the result is as close as the rounding of the last addition allows. */
HWY_INLINE Vec exp2Small (LaneTag d, Vec y)
{
    auto p = hn::Set (d, 0.055504108664821580f);                      // ln2^3 / 6
    p = hn::MulAdd (p, y, hn::Set (d, 0.24022650695910071f));    // ln2^2 / 2
    p = hn::MulAdd (p, y, hn::Set (d, 0.69314718055994531f));    // ln2
    return hn::MulAdd (p, y, hn::Set (d, 1.0f));
}

#if HWY_TARGET <= HWY_AVX2
// Eight rows of eight lanes summed at once: lane r of the result is the sum of row r. Much cheaper
// than eight horizontal sums, each of which shuffles across the whole vector.
HWY_INLINE Vec sumsOfFourRowsPerBlock (LaneTag d, Vec a, Vec b, Vec c, Vec e)
{
    const hn::Repartition<uint64_t, LaneTag> d64;
    const auto ab = hn::BitCast (d64, hn::Add (hn::InterleaveLower (d, a, b), hn::InterleaveUpper (d, a, b)));
    const auto ce = hn::BitCast (d64, hn::Add (hn::InterleaveLower (d, c, e), hn::InterleaveUpper (d, c, e)));
    return hn::Add (hn::BitCast (d, hn::InterleaveLower (d64, ab, ce)), hn::BitCast (d, hn::InterleaveUpper (d64, ab, ce)));
}

HWY_INLINE Vec sumsOfEightRows (LaneTag d, const float* rows)
{
    const auto row = [&] (int r) { return hn::Load (d, rows + r * 8); };
    const auto low = sumsOfFourRowsPerBlock (d, row (0), row (1), row (2), row (3));
    const auto high = sumsOfFourRowsPerBlock (d, row (4), row (5), row (6), row (7));
    return hn::Add (hn::ConcatLowerLower (d, high, low), hn::ConcatUpperUpper (d, high, low));
}
#endif

// Adds the sum of each step's lanes to that sample's slot sum.
HWY_INLINE void addRowSums (LaneTag d, const float* terms, int numSteps, float* sums)
{
#if HWY_TARGET <= HWY_AVX2
    if (hn::Lanes (d) == 8)
    {
        HWY_ALIGN float rowSums[8];

        for (int first = 0; first < numSteps; first += 8)
        {
            hn::Store (sumsOfEightRows (d, terms + first * 8), d, rowSums);

            for (int r = 0; r < std::min (8, numSteps - first); ++r)
                sums[first + r] += rowSums[r];
        }

        return;
    }
#endif

    const auto numLanes = (int) hn::Lanes (d);

    for (int step = 0; step < numSteps; ++step)
        sums[step] += hn::GetLane (hn::SumOfLanes (d, hn::Load (d, terms + step * numLanes)));
}

/** One vector of lanes while a block renders. */
struct LaneVector
{
    Vec phase, amplitude, bloomProgress, shimmerPhase;
    Vec increment, bloomIncrement, bloomStart, bloomSpan, bloomTarget, shimmerIncrement, shimmerDepth;
    Vec shimmerStepSin, shimmerStepCos;   // the rotation by one shimmer step
    hn::Mask<LaneTag> active, shimmering;
    Vec stageFactors[3];
    float* sums;
};

constexpr int stepsPerRun = 32;

/** Renders numVectors vectors of lanes side by side, so that their chains interleave. */
template <bool withShimmer, bool smallExponent, int numVectors>
void renderVectorsOf (BellPartialLanes& lanes, const int* bases, const BellLaneBlock& block)
{
    const LaneTag d;
    const auto numLanes = (int) hn::Lanes (d);
    const auto zero = hn::Zero (d);
    const auto one = hn::Set (d, 1.0f);
    const auto half = hn::Set (d, 0.5f);
    const auto ln2 = hn::Set (d, 0.69314718055994531f);
    const auto silence = hn::Set (d, block.silenceThreshold);
    const auto quarter = hn::Set (d, 0.25f);
    const auto fadeStep = hn::Set (d, block.nyquistFadeStep);
    const auto highestPitchRatio = hn::Set (d, block.highestPitchRatio);
    const auto numSamples = block.numSamples;
    constexpr int stride = stepsPerRun * numBellPartials;
    constexpr auto numStored = (std::size_t) (numVectors * stride);
    constexpr auto vectorCount = (std::size_t) numVectors;

    HWY_ALIGN float phases[numStored];
    HWY_ALIGN float shimmerPhases[numStored];
    HWY_ALIGN float activeMasks[numStored];
    // Rows past the last step of a run may be summed too (and then dropped), so they start finite.
    HWY_ALIGN float terms[numStored] = {};

    LaneVector v[vectorCount];
    auto anyBlooming = false;

    for (int g = 0; g < numVectors; ++g)
    {
        const auto base = bases[g];
        auto& x = v[g];
        x.active = hn::Gt (hn::LoadU (d, lanes.active.data() + base), zero);
        x.phase = hn::LoadU (d, lanes.phase.data() + base);
        x.amplitude = hn::LoadU (d, lanes.amplitude.data() + base);
        x.bloomProgress = hn::LoadU (d, lanes.bloomProgress.data() + base);
        x.shimmerPhase = hn::LoadU (d, lanes.shimmerPhase.data() + base);
        x.increment = hn::LoadU (d, lanes.phaseIncrement.data() + base);
        x.bloomIncrement = hn::LoadU (d, lanes.bloomIncrement.data() + base);
        x.bloomStart = hn::LoadU (d, lanes.bloomStart.data() + base);
        x.bloomTarget = hn::LoadU (d, lanes.bloomTarget.data() + base);
        x.bloomSpan = hn::Sub (x.bloomTarget, x.bloomStart);
        x.shimmerIncrement = hn::LoadU (d, lanes.shimmerIncrement.data() + base);
        x.shimmerDepth = hn::LoadU (d, lanes.shimmerDepth.data() + base);
        x.shimmering = hn::Ne (x.shimmerIncrement, zero);
        x.shimmerStepSin = sinOfCycle (d, x.shimmerIncrement);
        x.shimmerStepCos = sinOfCycle (d, hn::Add (x.shimmerIncrement, quarter));

        const auto k = (size_t) (base % numBellPartials);
        for (int stage = 0; stage < 3; ++stage)
            x.stageFactors[stage] = hn::LoadU (d, block.stageFactors[(size_t) stage] + k);

        // Bloom only runs at the start of a note; once no lane blooms, none starts again.
        anyBlooming = anyBlooming || ! hn::AllFalse (d, hn::And (x.active, hn::Lt (x.bloomProgress, one)));
        x.sums = block.slotSums + (base / numBellPartials) * block.slotStride;
    }

    // The samples go in short runs, in two passes: first each sample's rate (the shimmer chain
    // is cheap, its sine and power are not and overlap with it), then the phase chain with the
    // partials' sines and amplitudes. A lane that falls silent inside a run keeps the positions
    // of its last active sample, as if it had stopped there. The chains step every lane, so
    // that they carry no blend; lanes that were not moving at the run's start get their
    // positions back after it. (Measured: these two passes beat other splits into one to four,
    // and runs of 32 samples beat 8 and 16.)
    auto stillActive = true;

    for (int runStart = 0; runStart < numSamples && stillActive; runStart += stepsPerRun)
    {
        const auto runLength = std::min (stepsPerRun, numSamples - runStart);
        hn::Mask<LaneTag> activeAtStart[vectorCount], moving[vectorCount];
        bool fading[vectorCount];
        Vec phaseAtStart[vectorCount], shimmerPhaseAtStart[vectorCount];
        Vec shimmerSin[vectorCount], shimmerCos[vectorCount];

        for (int g = 0; g < numVectors; ++g)
        {
            activeAtStart[g] = v[g].active;
            moving[g] = hn::And (v[g].active, v[g].shimmering);
            phaseAtStart[g] = v[g].phase;
            shimmerPhaseAtStart[g] = v[g].shimmerPhase;

            // Nearly always every partial sits below half the sample rate at full gain for the
            // whole run, and the fade at half the rate has nothing to do.
            const auto belowHalfAtFullGain = hn::And (hn::Eq (hn::LoadU (d, lanes.nyquistGain.data() + bases[g]), one),
                                                      hn::Lt (hn::Mul (highestPitchRatio, v[g].increment), half));
            fading[g] = ! hn::AllTrue (d, hn::Or (hn::Not (activeAtStart[g]), belowHalfAtFullGain));

            if constexpr (withShimmer && smallExponent)
            {
                shimmerSin[g] = sinOfCycle (d, v[g].shimmerPhase);
                shimmerCos[g] = sinOfCycle (d, hn::Add (v[g].shimmerPhase, quarter));
            }
        }

        for (int c = 0; c < runLength; ++c)
        {
            const auto pitchRatio = hn::Set (d, block.pitchRatios[runStart + c]);
            const auto shimmerScale = hn::Set (d, block.shimmerScales[runStart + c]);

            for (int g = 0; g < numVectors; ++g)
            {
                auto& x = v[g];
                auto rate = hn::Mul (pitchRatio, x.increment);

                if constexpr (withShimmer)
                {
                    auto stepped = hn::Add (x.shimmerPhase, x.shimmerIncrement);
                    x.shimmerPhase = hn::IfThenElse (hn::Ge (stepped, one), hn::Sub (stepped, one), stepped);
                    hn::Store (x.shimmerPhase, d, shimmerPhases + g * stride + c * numLanes);

                    Vec wave;

                    if constexpr (smallExponent)
                    {
                        // The shimmer's sine turns by one step's rotation from the run's start
                        // instead of being evaluated anew: within a run of 32 steps it stays
                        // within 1e-5 of the sine of the stepped phase (the rounding of the turns
                        // and of the phase steps; 6.1e-6 at worst over 200,000 random starts and
                        // rates), and the exponent scales that down by at most 1/100 octave
                        // before the rate hears it.
                        const auto turned = hn::MulAdd (shimmerSin[g], x.shimmerStepCos, hn::Mul (shimmerCos[g], x.shimmerStepSin));
                        shimmerCos[g] = hn::NegMulAdd (shimmerSin[g], x.shimmerStepSin, hn::Mul (shimmerCos[g], x.shimmerStepCos));
                        shimmerSin[g] = turned;
                        wave = turned;
                    }
                    else
                    {
                        wave = sinOfCycle (d, x.shimmerPhase);
                    }
                    const auto exponent = hn::Mul (hn::Mul (wave, x.shimmerDepth), shimmerScale);
                    const auto factor = smallExponent ? exp2Small (d, exponent) : hn::Exp (d, hn::Mul (exponent, ln2));
                    rate = hn::IfThenElse (moving[g], hn::Mul (rate, factor), rate);
                }

                hn::Store (rate, d, phases + g * stride + c * numLanes);
            }
        }

        int c = 0;

        for (; c < runLength; ++c)
        {
            const auto i = runStart + c;
            auto anyStillActive = false;

            for (int g = 0; g < numVectors; ++g)
            {
                auto& x = v[g];
                const auto activeBefore = x.active;
                const auto at = g * stride + c * numLanes;
                hn::Store (hn::VecFromMask (d, activeBefore), d, activeMasks + at);

                auto advanced = hn::Add (x.phase, hn::Load (d, phases + at));
                x.phase = hn::IfThenElse (hn::Ge (advanced, one), hn::Sub (advanced, one), advanced);
                hn::Store (x.phase, d, phases + at);
                const auto wave = sinOfCycle (d, x.phase);
                hn::Store (hn::IfThenElseZero (activeBefore, hn::Mul (wave, x.amplitude)), d, terms + at);

                const auto stageFactor = x.stageFactors[block.stages[i]];

                if (anyBlooming)
                {
                    const auto blooming = hn::And (activeBefore, hn::Lt (x.bloomProgress, one));
                    // cos(pi p) as the sine of the cycle position 1/4 - p/2: the kernel's own sine
                    // is far cheaper than a general cosine, and a swelling amplitude only needs to
                    // stay close (within 1e-6 of the reference's): the bloom ends exactly on its
                    // target, and a partial stays active while it swells whatever its level.
                    const auto swell = hn::Mul (hn::Sub (one, sinOfCycle (d, hn::NegMulAdd (half, x.bloomProgress, quarter))), half);
                    auto bloomed = hn::Add (x.bloomStart, hn::Mul (x.bloomSpan, swell));
                    auto progressed = hn::Add (x.bloomProgress, x.bloomIncrement);
                    const auto finished = hn::Ge (progressed, one);
                    bloomed = hn::IfThenElse (finished, x.bloomTarget, bloomed);
                    progressed = hn::IfThenElse (finished, one, progressed);
                    x.amplitude = hn::IfThenElse (blooming, bloomed, x.amplitude);
                    x.bloomProgress = hn::IfThenElse (blooming, progressed, x.bloomProgress);
                    const auto decaying = hn::And (activeBefore, hn::Ge (x.bloomProgress, one));
                    x.amplitude = hn::IfThenElse (decaying, hn::Mul (x.amplitude, stageFactor), x.amplitude);

                    // A swelling partial may start below the threshold; it is not retired before it has grown.
                    x.active = hn::Or (hn::And (activeBefore, hn::Gt (x.amplitude, silence)), hn::AndNot (decaying, activeBefore));
                }
                else
                {
                    x.amplitude = hn::IfThenElse (activeBefore, hn::Mul (x.amplitude, stageFactor), x.amplitude);
                    x.active = hn::And (activeBefore, hn::Gt (x.amplitude, silence));
                }

                anyStillActive = anyStillActive || ! hn::AllFalse (d, x.active);
            }

            if (! anyStillActive)
            {
                stillActive = false;
                ++c;
                break;
            }

            block.anyActive[i] = 1;
        }

        for (int g = 0; g < numVectors; ++g)
        {
            auto& x = v[g];

            // The fade at half the sample rate, after the fact: each active sample's gain steps
            // towards 1 below half the rate (the partial's rate before shimmer) and towards 0 at
            // or above it, and scales that sample's term.
            if (fading[g])
            {
                auto gain = hn::LoadU (d, lanes.nyquistGain.data() + bases[g]);

                for (int step = 0; step < c; ++step)
                {
                    const auto at = g * stride + step * numLanes;
                    const auto wasActive = hn::MaskFromVec (hn::Load (d, activeMasks + at));
                    const auto rate = hn::Mul (hn::Set (d, block.pitchRatios[runStart + step]), x.increment);
                    const auto stepped = hn::IfThenElse (hn::Lt (rate, half), hn::Min (hn::Add (gain, fadeStep), one),
                                                         hn::Max (hn::Sub (gain, fadeStep), zero));
                    gain = hn::IfThenElse (wasActive, stepped, gain);
                    hn::Store (hn::Mul (hn::Load (d, terms + at), gain), d, terms + at);
                }

                hn::StoreU (gain, d, lanes.nyquistGain.data() + bases[g]);
            }

            addRowSums (d, terms + g * stride, c, x.sums + runStart);

            // Usually every lane that started the run is still active at its end, and the
            // positions are simply the last ones. Otherwise a lane that fell silent keeps those
            // of its last active sample.
            if (hn::CountTrue (d, x.active) != hn::CountTrue (d, activeAtStart[g]))
            {
                for (int step = 0; step < c; ++step)
                {
                    const auto at = g * stride + step * numLanes;
                    const auto wasActive = hn::MaskFromVec (hn::Load (d, activeMasks + at));
                    x.phase = hn::IfThenElse (wasActive, hn::Load (d, phases + at), x.phase);
                    if constexpr (withShimmer)
                        x.shimmerPhase = hn::IfThenElse (wasActive, hn::Load (d, shimmerPhases + at), x.shimmerPhase);
                }
            }

            x.phase = hn::IfThenElse (activeAtStart[g], x.phase, phaseAtStart[g]);
            if constexpr (withShimmer)
                x.shimmerPhase = hn::IfThenElse (moving[g], x.shimmerPhase, shimmerPhaseAtStart[g]);
        }
    }

    for (int g = 0; g < numVectors; ++g)
    {
        const auto base = bases[g];
        const auto& x = v[g];
        hn::StoreU (x.phase, d, lanes.phase.data() + base);
        hn::StoreU (x.amplitude, d, lanes.amplitude.data() + base);
        hn::StoreU (x.bloomProgress, d, lanes.bloomProgress.data() + base);
        hn::StoreU (x.shimmerPhase, d, lanes.shimmerPhase.data() + base);
        hn::StoreU (hn::IfThenElseZero (x.active, one), d, lanes.active.data() + base);
    }
}

/** The vectors that hold an active lane, two at a time while there are two. */
template <bool withShimmer, bool smallExponent>
void renderLanesOf (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block)
{
    const LaneTag d;
    const auto numLanes = (int) hn::Lanes (d);
    int pending[bellLanesPerLayer];
    int numPending = 0;

    for (int base = 0; base < numSlots * numBellPartials; base += numLanes)
        if (! hn::AllFalse (d, hn::Gt (hn::LoadU (d, lanes.active.data() + base), hn::Zero (d))))
            pending[numPending++] = base;

    int next = 0;

    for (; next + 1 < numPending; next += 2)
        renderVectorsOf<withShimmer, smallExponent, 2> (lanes, pending + next, block);

    if (next < numPending)
        renderVectorsOf<withShimmer, smallExponent, 1> (lanes, pending + next, block);
}

void RenderBellPartialLanes (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block)
{
    if (! block.shimmerOn)
        renderLanesOf<false, false> (lanes, numSlots, block);
    else if (block.smallShimmerExponent)
        renderLanesOf<true, true> (lanes, numSlots, block);
    else
        renderLanesOf<true, false> (lanes, numSlots, block);
}
}  // namespace zelvane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelvane
{
HWY_EXPORT (RenderBellPartialLanes);
}

void renderBellPartialLanes (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block) noexcept
{
    HWY_DYNAMIC_DISPATCH (zelvane::RenderBellPartialLanes) (lanes, numSlots, block);
}
#endif
