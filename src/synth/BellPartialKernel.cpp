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
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace zelvane::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most eight lanes, so that a vector never spans two unison slots.
using LaneTag = hn::CappedTag<float, numBellPartials>;
using Vec = hn::Vec<LaneTag>;

/** sin(2 pi x) for any cycle position x: r = x - round(x) is x's fraction folded into
    -1/2..1/2, exact in single precision (so a partial at or above the sample rate, whose phase
    may grow past 1, needs no other wrapping), then its size m = min(|r|, 1/2 - |r|) folded into
    0..1/4, also exactly (1/2 - |r| is exact where it is the smaller), where
    m * P(m^2) approximates sin(2 pi m), and r's sign is put back. P is the degree-4 minimax fit of
    src/synth/tools/fit-sine.py, at most 3.4e-9 off: far below a single-precision ulp, so only
    the rounding of the fused steps remains. The C library's sin(2 pi x) differs from it by the
    rounding of its argument: at most 7 ulps of 1 over every position k / 2^24. (Without the
    quarter fold, a degree-13 polynomial takes fewer steps but comes 9 ulps from the C library's
    sine.) */
HWY_INLINE Vec sinOfCycle (LaneTag d, Vec x)
{
    const auto r = hn::Sub (x, hn::Round (x));
    const auto size = hn::Abs (r);
    const auto m = hn::Min (size, hn::Sub (hn::Set (d, 0.5f), size));
    const auto signedM = hn::CopySignToAbs (m, r);
    const auto m2 = hn::Mul (m, m);
    auto p = hn::Set (d, 39.53676731515225f);
    p = hn::MulAdd (p, m2, hn::Set (d, -76.5497899451448f));
    p = hn::MulAdd (p, m2, hn::Set (d, 81.6010043868421f));
    p = hn::MulAdd (p, m2, hn::Set (d, -41.341655036077306f));
    p = hn::MulAdd (p, m2, hn::Set (d, 6.28318516010765f));
    return hn::Mul (p, signedM);
}

/** The phase step of the per-sample renderer, phase + rate less one cycle from one cycle on: the
    same result for every value. The wrap is read from the sign of the difference, which x86's
    blend takes directly: the chain from one sample's phase to the next is an addition, a
    subtraction and the blend. (With AVX-512 the compiler would otherwise turn a comparison and a
    blend into a masked subtraction after the comparison, two cycles longer.) Before SSE4 there is
    no such blend, and Highway's stand-in for it (1.0.3) takes the difference's bits as the mask
    without spreading its sign over them, which mixes the two values: there the sign is compared
    instead. */
HWY_INLINE Vec wrappedSum (LaneTag d, Vec phase, Vec rate)
{
    const auto advanced = hn::Add (phase, rate);
    const auto less = hn::Sub (advanced, hn::Set (d, 1.0f));
#if HWY_TARGET <= HWY_AVX2
    if constexpr (sizeof (advanced.raw) == sizeof (__m256))
        return Vec { _mm256_blendv_ps (less.raw, advanced.raw, less.raw) };
#endif
#if HWY_TARGET == HWY_SSSE3
    return hn::IfThenElse (hn::Lt (less, hn::Zero (d)), advanced, less);
#else
    return hn::IfNegativeThenElse (less, advanced, less);
#endif
}

/** 2^y by its Taylor series; for |y| <= 1/100 the first term left out, (y ln2)^4 / 24, is below
    1e-10, so the result is as close as the rounding of the last addition allows. */
HWY_INLINE Vec exp2Small (LaneTag d, Vec y)
{
    auto p = hn::Set (d, 0.055504108664821580f);              // ln2^3 / 6
    p = hn::MulAdd (p, y, hn::Set (d, 0.24022650695910071f)); // ln2^2 / 2
    p = hn::MulAdd (p, y, hn::Set (d, 0.69314718055994531f)); // ln2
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
    const auto row = [&] (int r)
    { return hn::Load (d, rows + r * 8); };
    const auto low = sumsOfFourRowsPerBlock (d, row (0), row (1), row (2), row (3));
    const auto high = sumsOfFourRowsPerBlock (d, row (4), row (5), row (6), row (7));
    return hn::Add (hn::ConcatLowerLower (d, high, low), hn::ConcatUpperUpper (d, high, low));
}
#endif

/** Adds the sum of each step's lanes, weighted by the slot's pan gains and the layer's blend (in
    the per-sample renderer's order: gain times sum, times blend), into that sample's left and right. */
HWY_INLINE void addRowSums (LaneTag d, const float* terms, int numSteps, float leftGain, float rightGain, float blend,
                            float* left, float* right)
{
#if HWY_TARGET <= HWY_AVX2
    if (hn::Lanes (d) == 8)
    {
        const auto leftGains = hn::Set (d, leftGain), rightGains = hn::Set (d, rightGain), blends = hn::Set (d, blend);

        for (int first = 0; first < numSteps; first += 8)
        {
            const auto sums = sumsOfEightRows (d, terms + first * 8);
            const auto toLeft = hn::Mul (hn::Mul (leftGains, sums), blends);
            const auto toRight = hn::Mul (hn::Mul (rightGains, sums), blends);

            if (numSteps - first >= 8)
            {
                hn::StoreU (hn::Add (hn::LoadU (d, left + first), toLeft), d, left + first);
                hn::StoreU (hn::Add (hn::LoadU (d, right + first), toRight), d, right + first);
            }
            else
            {
                HWY_ALIGN float lefts[8], rights[8];
                hn::Store (toLeft, d, lefts);
                hn::Store (toRight, d, rights);

                for (int r = 0; r < numSteps - first; ++r)
                {
                    left[first + r] += lefts[r];
                    right[first + r] += rights[r];
                }
            }
        }

        return;
    }
#endif

    const auto numLanes = (int) hn::Lanes (d);

    for (int step = 0; step < numSteps; ++step)
    {
        const auto sum = hn::GetLane (hn::SumOfLanes (d, hn::Load (d, terms + step * numLanes)));
        left[step] += leftGain * sum * blend;
        right[step] += rightGain * sum * blend;
    }
}

/** One vector of lanes while a block renders. */
struct LaneVector
{
    Vec phase, amplitude, bloomProgress, shimmerPhase;
    Vec increment, bloomIncrement, bloomStart, bloomSpan, bloomTarget, shimmerIncrement, shimmerDepth;
    Vec shimmerHalfStepSin, shimmerCurvature; // sin of half a shimmer step, and 4 times its square
    hn::Mask<LaneTag> active, shimmering;
    Vec stageFactors[3];
    Vec stagePowers[3];        // each factor to the power stepsPerRun
    float leftGain, rightGain; // the slot's pan gains
};

constexpr int stepsPerRun = 32;

/** One step of the active lanes' swell, or of their decay once the swell is over (or when they
    have none); returns the lanes that decayed. cos(pi p) is taken as the sine of the cycle position
    1/4 - p/2: the kernel's own sine is far cheaper than a general cosine, and a swelling amplitude
    only needs to stay close (within 1e-6 of the reference's): the bloom ends exactly on its target,
    and a partial stays active while it swells whatever its level. */
HWY_INLINE hn::Mask<LaneTag> swellOrDecay (LaneTag d, const LaneVector& x, hn::Mask<LaneTag> active, Vec stageFactor,
                                           Vec& amplitude, Vec& progress)
{
    const auto one = hn::Set (d, 1.0f);
    const auto half = hn::Set (d, 0.5f);
    const auto blooming = hn::And (active, hn::Lt (progress, one));
    const auto swell = hn::Mul (hn::Sub (one, sinOfCycle (d, hn::NegMulAdd (half, progress, hn::Set (d, 0.25f)))), half);
    auto bloomed = hn::Add (x.bloomStart, hn::Mul (x.bloomSpan, swell));
    auto progressed = hn::Add (progress, x.bloomIncrement);
    const auto finished = hn::Ge (progressed, one);
    bloomed = hn::IfThenElse (finished, x.bloomTarget, bloomed);
    progressed = hn::IfThenElse (finished, one, progressed);
    amplitude = hn::IfThenElse (blooming, bloomed, amplitude);
    progress = hn::IfThenElse (blooming, progressed, progress);
    const auto decaying = hn::And (active, hn::Ge (progress, one));
    amplitude = hn::IfThenElse (decaying, hn::Mul (amplitude, stageFactor), amplitude);
    return decaying;
}

// A steady run asks every active lane to stay this far above the silence threshold to its end, by
// the factor to the run's whole length: far more than the rounding of the factor's powers and of
// the run's products (about 64 single-precision roundings, 4e-6).
constexpr float steadyMargin = 1.0f + 1.0e-4f;

/** The shimmer's sine for small exponents, turned by a recurrence from a run's start instead of
    evaluated at every step: S += D, D -= k S, with S = sin(phase),
    D = sin(phase + step) - sin(phase) = 2 sin(step / 2) cos(phase + step / 2) and
    k = 4 sin^2(step / 2). Within a run of 32 steps it stays within 1e-5 of the sine of the stepped
    phase (the rounding of the steps; 6.4e-6 at worst over 400,000 random starts and steps up to
    0.006 cycles), and the exponent scales that down by at most 1/100 octave before the rate hears
    it. A lane that does not move has no depth, and its factor is exactly 1.
    While the pitch ratio and the shimmer's scale hold through a run (after the glide, the bend and
    the shimmer's ramp), the rate before shimmer is worked out once, and 2^(S depth scale) comes
    from S alone: 1 + S (a + S (a^2 / 2 + S a^3 / 6)) with a = depth scale ln 2, the series of
    exp2Small with the exponent's factors taken out (the rounding of a moves the exponent by an ulp
    of its own, some 1e-10 of the factor). */
template <int numVectors>
struct ShimmerChain
{
    Vec sine[(size_t) numVectors], difference[(size_t) numVectors], phase[(size_t) numVectors], depth[(size_t) numVectors];
    Vec heldRate[(size_t) numVectors], first[(size_t) numVectors], second[(size_t) numVectors], third[(size_t) numVectors];

    HWY_INLINE void start (LaneTag d, const LaneVector* v, const hn::Mask<LaneTag>* moving)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            const auto halfStep = hn::Mul (hn::Set (d, 0.5f), v[g].shimmerIncrement);
            sine[g] = sinOfCycle (d, v[g].shimmerPhase);
            difference[g] = hn::Mul (hn::Add (v[g].shimmerHalfStepSin, v[g].shimmerHalfStepSin),
                                     sinOfCycle (d, hn::Add (hn::Add (v[g].shimmerPhase, halfStep), hn::Set (d, 0.25f))));
            phase[g] = v[g].shimmerPhase;
            depth[g] = hn::IfThenElseZero (moving[g], v[g].shimmerDepth);
        }
    }

    /** For a run through which the pitch ratio and the shimmer's scale hold. */
    HWY_INLINE void hold (LaneTag d, const LaneVector* v, float pitchRatio, float shimmerScale)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            heldRate[g] = hn::Mul (hn::Set (d, pitchRatio), v[g].increment);
            first[g] = hn::Mul (hn::Mul (depth[g], hn::Set (d, shimmerScale)), hn::Set (d, 0.69314718055994531f));
            second[g] = hn::Mul (hn::Mul (first[g], first[g]), hn::Set (d, 0.5f));
            third[g] = hn::Mul (hn::Mul (second[g], first[g]), hn::Set (d, 1.0f / 3.0f));
        }
    }

    /** Step c of the run: each lane's rate goes to rates; the shimmer phases wrap only when
        wrapping (none reaches 1 otherwise) and are stored only when keeping. */
    template <bool wrapping, bool keeping, bool held>
    HWY_INLINE void step (LaneTag d, const LaneVector* v, Vec pitchRatio, Vec shimmerScale, int c,
                          float* rates, float* shimmerPhases)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            const auto at = g * stepsPerRun * numBellPartials + c * (int) hn::Lanes (d);

            if constexpr (wrapping)
                phase[g] = wrappedSum (d, phase[g], v[g].shimmerIncrement);
            else
                phase[g] = hn::Add (phase[g], v[g].shimmerIncrement);

            if constexpr (keeping)
                hn::Store (phase[g], d, shimmerPhases + at);

            sine[g] = hn::Add (sine[g], difference[g]);
            difference[g] = hn::NegMulAdd (v[g].shimmerCurvature, sine[g], difference[g]);

            if constexpr (held)
            {
                const auto series = hn::MulAdd (hn::MulAdd (third[g], sine[g], second[g]), sine[g], first[g]);
                hn::Store (hn::Mul (heldRate[g], hn::MulAdd (series, sine[g], hn::Set (d, 1.0f))), d, rates + at);
            }
            else
            {
                const auto factor = exp2Small (d, hn::Mul (hn::Mul (sine[g], depth[g]), shimmerScale));
                hn::Store (hn::Mul (hn::Mul (pitchRatio, v[g].increment), factor), d, rates + at);
            }
        }
    }

    HWY_INLINE void finish (LaneVector* v) const
    {
        for (int g = 0; g < numVectors; ++g)
            v[g].shimmerPhase = phase[g];
    }
};

template <bool wrapping, bool keeping, bool held, int numVectors>
HWY_INLINE void runShimmerChain (LaneTag d, ShimmerChain<numVectors>& chain, const LaneVector* v, const BellLaneBlock& block,
                                 int runStart, int runLength, float* rates, float* shimmerPhases)
{
    for (int c = 0; c < runLength; ++c)
        chain.template step<wrapping, keeping, held> (d, v, hn::Set (d, block.pitchRatios[runStart + c]),
                                                      hn::Set (d, block.shimmerScales[runStart + c]), c, rates, shimmerPhases);
}

/** Whether the pitch ratio and the shimmer's scale hold through the samples of a run, bit for bit. */
HWY_INLINE bool ratesHold (const BellLaneBlock& block, int runStart, int runLength)
{
    const auto count = sizeof (float) * (size_t) (runLength - 1);
    return runLength <= 1
           || (std::memcmp (block.pitchRatios + runStart, block.pitchRatios + runStart + 1, count) == 0
               && std::memcmp (block.shimmerScales + runStart, block.shimmerScales + runStart + 1, count) == 0);
}

/** The rate pass of a run: each sample's rate, the glide's and the wheel's ratio times the
    increment, times the shimmer's factor 2^(sin(shimmer phase) depth scale). The shimmer phases
    step as in the per-sample renderer; with wraps false none of them reaches 1 within the run, and
    with keepShimmerPhases they are stored for a lane that may fall silent within the run. */
template <bool withShimmer, bool smallExponent, int numVectors>
HWY_INLINE void ratePass (LaneTag d, LaneVector* v, const hn::Mask<LaneTag>* moving, const BellLaneBlock& block,
                          int runStart, int runLength, bool wraps, bool keepShimmerPhases,
                          float* rates, float* shimmerPhases)
{
    constexpr int stride = stepsPerRun * numBellPartials;
    const auto numLanes = (int) hn::Lanes (d);

    if constexpr (! withShimmer)
    {
        for (int c = 0; c < runLength; ++c)
        {
            const auto pitchRatio = hn::Set (d, block.pitchRatios[runStart + c]);

            for (int g = 0; g < numVectors; ++g)
                hn::Store (hn::Mul (pitchRatio, v[g].increment), d, rates + g * stride + c * numLanes);
        }
    }
    else if constexpr (smallExponent)
    {
        ShimmerChain<numVectors> chain;
        chain.start (d, v, moving);

        if (ratesHold (block, runStart, runLength))
        {
            chain.hold (d, v, block.pitchRatios[runStart], block.shimmerScales[runStart]);

            if (keepShimmerPhases)
                runShimmerChain<true, true, true> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);
            else if (wraps)
                runShimmerChain<true, false, true> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);
            else
                runShimmerChain<false, false, true> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);
        }
        else if (keepShimmerPhases)
            runShimmerChain<true, true, false> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);
        else if (wraps)
            runShimmerChain<true, false, false> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);
        else
            runShimmerChain<false, false, false> (d, chain, v, block, runStart, runLength, rates, shimmerPhases);

        chain.finish (v);
    }
    else
    {
        const auto ln2 = hn::Set (d, 0.69314718055994531f);

        for (int c = 0; c < runLength; ++c)
        {
            const auto pitchRatio = hn::Set (d, block.pitchRatios[runStart + c]);
            const auto shimmerScale = hn::Set (d, block.shimmerScales[runStart + c]);

            for (int g = 0; g < numVectors; ++g)
            {
                auto& x = v[g];
                const auto at = g * stride + c * numLanes;
                x.shimmerPhase = wrappedSum (d, x.shimmerPhase, x.shimmerIncrement);
                hn::Store (x.shimmerPhase, d, shimmerPhases + at);

                const auto exponent = hn::Mul (hn::Mul (sinOfCycle (d, x.shimmerPhase), x.shimmerDepth), shimmerScale);
                const auto rate = hn::Mul (pitchRatio, x.increment);
                hn::Store (hn::IfThenElse (moving[g], hn::Mul (rate, hn::Exp (d, hn::Mul (exponent, ln2))), rate), d, rates + at);
            }
        }
    }
}

/** The lanes' loop-carried values through a steady run's phase pass, held in registers. The lanes
    inactive at the run's start count with amplitude 0 and neither swell nor decay. With blooming,
    a swelling lane follows the same steps as in a run checked sample by sample (the steady run
    only leaves out the checks of activity, which cannot change in it). */
template <bool blooming, int numVectors>
struct SteadyLanes
{
    Vec phase[(size_t) numVectors], amplitude[(size_t) numVectors], factor[(size_t) numVectors], progress[(size_t) numVectors];

    HWY_INLINE void start (const LaneVector* v, const hn::Mask<LaneTag>* activeAtStart, int stage)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            phase[g] = v[g].phase;
            amplitude[g] = hn::IfThenElseZero (activeAtStart[g], v[g].amplitude);
            factor[g] = v[g].stageFactors[stage];
            progress[g] = v[g].bloomProgress;
        }
    }

    /** Step c: the phases from the run's rates, the terms, then the amplitudes. */
    HWY_INLINE void step (LaneTag d, const LaneVector* v, const hn::Mask<LaneTag>* activeAtStart, int c, const float* rates, float* terms)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            const auto at = g * stepsPerRun * numBellPartials + c * (int) hn::Lanes (d);
            phase[g] = wrappedSum (d, phase[g], hn::Load (d, rates + at));
            hn::Store (hn::Mul (sinOfCycle (d, phase[g]), amplitude[g]), d, terms + at);

            if constexpr (blooming)
                swellOrDecay (d, v[g], activeAtStart[g], factor[g], amplitude[g], progress[g]);
            else
                amplitude[g] = hn::Mul (amplitude[g], factor[g]);
        }
    }

    HWY_INLINE void finish (LaneVector* v, const hn::Mask<LaneTag>* activeAtStart) const
    {
        for (int g = 0; g < numVectors; ++g)
        {
            v[g].phase = phase[g];
            v[g].amplitude = hn::IfThenElse (activeAtStart[g], amplitude[g], v[g].amplitude);
            v[g].bloomProgress = progress[g];
        }
    }
};

/** Steps c up to nextLength of a steady run's phase pass, each beside the same step of the next
    run's shimmer chain (see steadyPhasePass). */
template <bool wrapping, bool held, bool blooming, int numVectors>
HWY_INLINE void fusedSteps (LaneTag d, ShimmerChain<numVectors>& chain, SteadyLanes<blooming, numVectors>& lanes,
                            const LaneVector* v, const hn::Mask<LaneTag>* activeAtStart, const BellLaneBlock& block,
                            int nextStart, int nextLength, int& c, const float* rates, float* terms, float* nextRates,
                            float* shimmerPhases)
{
    for (; c < nextLength; ++c)
    {
        if constexpr (held)
            chain.template step<wrapping, true, true> (d, v, hn::Zero (d), hn::Zero (d), c, nextRates, shimmerPhases);
        else
            chain.template step<wrapping, true, false> (d, v, hn::Set (d, block.pitchRatios[nextStart + c]),
                                                        hn::Set (d, block.shimmerScales[nextStart + c]), c, nextRates, shimmerPhases);

        lanes.step (d, v, activeAtStart, c, rates, terms);
    }
}

/** The phase pass of a steady run: the decay stage holds and no active lane falls silent, so
    every lane keeps its activity to the run's end and the pass needs no checks, blends or stores
    but the terms. With nextLength above 0 the next run's rate pass runs in the same loop (into
    nextRates, its shimmer phases kept), so that the phase chain and the shimmer chain overlap; the
    lanes moving in the next run are those moving in this one. With nextWraps false none of their
    shimmer phases reaches 1 in the next run. */
template <bool withShimmer, bool smallExponent, bool blooming, int numVectors>
HWY_INLINE void steadyPhasePass (LaneTag d, LaneVector* v, const hn::Mask<LaneTag>* activeAtStart, const hn::Mask<LaneTag>* moving,
                                 int stage, int runLength, const float* rates, float* terms, const BellLaneBlock& block,
                                 int nextStart, int nextLength, bool nextWraps, float* nextRates, float* shimmerPhases)
{
    constexpr int stride = stepsPerRun * numBellPartials;
    const auto numLanes = (int) hn::Lanes (d);
    SteadyLanes<blooming, numVectors> lanes;
    lanes.start (v, activeAtStart, stage);
    int c = 0;

    if constexpr (! withShimmer)
    {
        for (; c < nextLength; ++c)
        {
            const auto pitchRatio = hn::Set (d, block.pitchRatios[nextStart + c]);

            for (int g = 0; g < numVectors; ++g)
                hn::Store (hn::Mul (pitchRatio, v[g].increment), d, nextRates + g * stride + c * numLanes);

            lanes.step (d, v, activeAtStart, c, rates, terms);
        }
    }
    else if constexpr (smallExponent)
    {
        if (nextLength > 0)
        {
            ShimmerChain<numVectors> chain;
            chain.start (d, v, moving);
            const auto held = ratesHold (block, nextStart, nextLength);

            if (held)
                chain.hold (d, v, block.pitchRatios[nextStart], block.shimmerScales[nextStart]);

            if (held && nextWraps)
                fusedSteps<true, true> (d, chain, lanes, v, activeAtStart, block, nextStart, nextLength, c, rates, terms, nextRates, shimmerPhases);
            else if (held)
                fusedSteps<false, true> (d, chain, lanes, v, activeAtStart, block, nextStart, nextLength, c, rates, terms, nextRates, shimmerPhases);
            else if (nextWraps)
                fusedSteps<true, false> (d, chain, lanes, v, activeAtStart, block, nextStart, nextLength, c, rates, terms, nextRates, shimmerPhases);
            else
                fusedSteps<false, false> (d, chain, lanes, v, activeAtStart, block, nextStart, nextLength, c, rates, terms, nextRates, shimmerPhases);

            chain.finish (v);
        }
    }

    for (; c < runLength; ++c)
        lanes.step (d, v, activeAtStart, c, rates, terms);

    lanes.finish (v, activeAtStart);
}

/** Whether a moving lane's shimmer phase may reach 1 within a run of stepsPerRun steps from where
    it is. The phases' sums round by at most half an ulp of 1 each step; the phases of the lanes that
    do not move are put back after the run. */
template <bool withShimmer, int numVectors>
HWY_INLINE bool shimmerMayWrap (LaneTag d, const LaneVector* v, const hn::Mask<LaneTag>* moving)
{
    if constexpr (withShimmer)
    {
        for (int g = 0; g < numVectors; ++g)
        {
            const auto reach = hn::MulAdd (hn::Set (d, (float) stepsPerRun), v[g].shimmerIncrement, v[g].shimmerPhase);

            if (! hn::AllTrue (d, hn::Or (hn::Not (moving[g]), hn::Lt (reach, hn::Set (d, 1.0f - 1.0e-5f)))))
                return true;
        }
    }

    return false;
}

/** Renders numVectors vectors of lanes side by side, so that their chains interleave. Returns
    their activity length (see renderBellPartialLanes). */
template <bool withShimmer, bool smallExponent, int numVectors>
int renderVectorsOf (BellPartialLanes& lanes, const int* bases, const BellLaneBlock& block)
{
    const LaneTag d;
    const auto numLanes = (int) hn::Lanes (d);
    const auto zero = hn::Zero (d);
    const auto one = hn::Set (d, 1.0f);
    const auto half = hn::Set (d, 0.5f);
    const auto silence = hn::Set (d, block.silenceThreshold);
    const auto steadySilence = hn::Set (d, block.silenceThreshold * steadyMargin);
    const auto fadeStep = hn::Set (d, block.nyquistFadeStep);
    const auto highestPitchRatio = hn::Set (d, block.highestPitchRatio);
    const auto numSamples = block.numSamples;
    constexpr int stride = stepsPerRun * numBellPartials;
    constexpr auto numStored = (std::size_t) (numVectors * stride);
    constexpr auto vectorCount = (std::size_t) numVectors;

    // A run's rates, then its phases; the next run's rates may be worked out in the other buffer
    // while a steady run's phases are.
    HWY_ALIGN float phaseBuffers[2][numStored];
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
        // A lane that is silent from the start only ever gets its positions back, so it steps by
        // nothing: its values never reach a term, not even as 0 times something that is no number.
        x.increment = hn::IfThenElseZero (x.active, hn::LoadU (d, lanes.phaseIncrement.data() + base));
        x.bloomIncrement = hn::LoadU (d, lanes.bloomIncrement.data() + base);
        x.bloomStart = hn::LoadU (d, lanes.bloomStart.data() + base);
        x.bloomTarget = hn::LoadU (d, lanes.bloomTarget.data() + base);
        x.bloomSpan = hn::Sub (x.bloomTarget, x.bloomStart);
        x.shimmerIncrement = hn::LoadU (d, lanes.shimmerIncrement.data() + base);
        x.shimmerDepth = hn::LoadU (d, lanes.shimmerDepth.data() + base);
        x.shimmering = hn::Ne (x.shimmerIncrement, zero);
        x.shimmerHalfStepSin = sinOfCycle (d, hn::Mul (half, x.shimmerIncrement));
        x.shimmerCurvature = hn::Mul (hn::Set (d, 4.0f), hn::Mul (x.shimmerHalfStepSin, x.shimmerHalfStepSin));

        const auto k = (size_t) (base % numBellPartials);
        for (int stage = 0; stage < 3; ++stage)
        {
            x.stageFactors[stage] = hn::LoadU (d, block.stageFactors[(size_t) stage] + k);
            auto power = x.stageFactors[stage];
            for (int n = 1; n < stepsPerRun; n *= 2)
                power = hn::Mul (power, power);
            x.stagePowers[stage] = power;
        }

        // Bloom only runs at the start of a note; once no lane blooms, none starts again.
        anyBlooming = anyBlooming || ! hn::AllFalse (d, hn::And (x.active, hn::Lt (x.bloomProgress, one)));
        const auto slot = (size_t) (base / numBellPartials);
        x.leftGain = block.leftGains[slot];
        x.rightGain = block.rightGains[slot];
    }

    // The samples go in short runs, in two passes: first each sample's rate (the shimmer chain
    // is cheap, its sine and power are not and overlap with it), then the phase chain with the
    // partials' sines and amplitudes. A lane that falls silent inside a run keeps the positions
    // of its last active sample, as if it had stopped there. The chains step every lane, so
    // that they carry no blend; lanes that were not moving at the run's start get their
    // positions back after it. (Measured: these two passes beat other splits into one to four,
    // and runs of 32 samples beat 8 and 16.)
    auto stillActive = true;
    auto activeLength = numSamples;
    auto current = 0;
    auto ratesReady = false;

    for (int runStart = 0; runStart < numSamples && stillActive; runStart += stepsPerRun)
    {
        const auto runLength = std::min (stepsPerRun, numSamples - runStart);
        hn::Mask<LaneTag> activeAtStart[vectorCount], moving[vectorCount];
        bool fading[vectorCount];
        Vec phaseAtStart[vectorCount], shimmerPhaseAtStart[vectorCount];

        // Most runs are steady: the decay stage holds through them and every active lane stays
        // above the silence threshold to the run's end even at the factor's power for a whole run
        // of steps (a factor above 1 only raises it). A swelling lane stays active while it
        // swells; from its target on it decays, so the target is what must stay above. And most
        // runs of the shimmer phases do not reach 1.
        const auto stage = (int) block.stages[runStart];
        auto steady = runLength <= 1 || std::memcmp (block.stages + runStart, block.stages + runStart + 1, (size_t) (runLength - 1)) == 0;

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

            if (steady)
            {
                const auto amplitude = anyBlooming ? hn::IfThenElse (hn::Lt (v[g].bloomProgress, one), v[g].bloomTarget, v[g].amplitude)
                                                   : v[g].amplitude;
                const auto lowest = hn::Min (amplitude, hn::Mul (amplitude, v[g].stagePowers[stage]));
                steady = hn::AllTrue (d, hn::Or (hn::Not (activeAtStart[g]), hn::Gt (lowest, steadySilence)));
            }
        }

        auto* phases = phaseBuffers[current];

        if (! ratesReady)
            ratePass<withShimmer, smallExponent, numVectors> (d, v, moving, block, runStart, runLength,
                                                              shimmerMayWrap<withShimmer, numVectors> (d, v, moving), ! steady, phases,
                                                              shimmerPhases);

        ratesReady = false;
        int c = 0;

        if (steady)
        {
            // The next run's rates come along unless the deep shimmer's power would crowd the pass.
            const auto nextStart = runStart + stepsPerRun;
            const auto nextLength = withShimmer && ! smallExponent ? 0 : std::max (0, std::min (stepsPerRun, numSamples - nextStart));
            // The rate pass has taken the shimmer phases to the next run's start.
            const auto nextWraps = shimmerMayWrap<withShimmer, numVectors> (d, v, moving);

            if (anyBlooming)
                steadyPhasePass<withShimmer, smallExponent, true, numVectors> (d, v, activeAtStart, moving, stage, runLength, phases,
                                                                               terms, block, nextStart, nextLength, nextWraps,
                                                                               phaseBuffers[1 - current], shimmerPhases);
            else
                steadyPhasePass<withShimmer, smallExponent, false, numVectors> (d, v, activeAtStart, moving, stage, runLength, phases,
                                                                                terms, block, nextStart, nextLength, nextWraps,
                                                                                phaseBuffers[1 - current], shimmerPhases);

            ratesReady = nextLength > 0;
            c = runLength;
        }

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

                x.phase = wrappedSum (d, x.phase, hn::Load (d, phases + at));
                hn::Store (x.phase, d, phases + at);
                const auto wave = sinOfCycle (d, x.phase);
                hn::Store (hn::IfThenElseZero (activeBefore, hn::Mul (wave, x.amplitude)), d, terms + at);

                const auto stageFactor = x.stageFactors[block.stages[i]];

                if (anyBlooming)
                {
                    const auto decaying = swellOrDecay (d, x, activeBefore, stageFactor, x.amplitude, x.bloomProgress);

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
                activeLength = i;
                ++c;
                break;
            }
        }

        for (int g = 0; g < numVectors; ++g)
        {
            auto& x = v[g];

            // The fade at half the sample rate, after the fact: each active sample's gain steps
            // towards 1 below half the rate (the partial's rate before shimmer) and towards 0 at
            // or above it, and scales that sample's term. In a steady run the lanes active at its
            // start are active throughout.
            if (fading[g])
            {
                auto gain = hn::LoadU (d, lanes.nyquistGain.data() + bases[g]);

                for (int step = 0; step < c; ++step)
                {
                    const auto at = g * stride + step * numLanes;
                    const auto wasActive = steady ? activeAtStart[g] : hn::MaskFromVec (hn::Load (d, activeMasks + at));
                    const auto rate = hn::Mul (hn::Set (d, block.pitchRatios[runStart + step]), x.increment);
                    const auto stepped = hn::IfThenElse (hn::Lt (rate, half), hn::Min (hn::Add (gain, fadeStep), one),
                                                         hn::Max (hn::Sub (gain, fadeStep), zero));
                    gain = hn::IfThenElse (wasActive, stepped, gain);
                    hn::Store (hn::Mul (hn::Load (d, terms + at), gain), d, terms + at);
                }

                hn::StoreU (gain, d, lanes.nyquistGain.data() + bases[g]);
            }

            addRowSums (d, terms + g * stride, c, x.leftGain, x.rightGain, block.blend, block.left + runStart, block.right + runStart);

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

            // The lanes that were not moving get their positions back (their shimmer phases have
            // stepped on through the next run too when its rates came along).
            x.phase = hn::IfThenElse (activeAtStart[g], x.phase, phaseAtStart[g]);
            if constexpr (withShimmer)
                x.shimmerPhase = hn::IfThenElse (moving[g], x.shimmerPhase, shimmerPhaseAtStart[g]);
        }

        if (ratesReady)
            current = 1 - current;

        // Once every swell is over the runs go on without it.
        if (anyBlooming)
        {
            anyBlooming = false;

            for (int g = 0; g < numVectors; ++g)
                anyBlooming = anyBlooming || ! hn::AllFalse (d, hn::And (v[g].active, hn::Lt (v[g].bloomProgress, one)));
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

    return activeLength;
}

/** The vectors that hold an active lane, two at a time while there are two. */
template <bool withShimmer, bool smallExponent>
int renderLanesOf (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block)
{
    const LaneTag d;
    const auto numLanes = (int) hn::Lanes (d);
    int pending[bellLanesPerLayer];
    int numPending = 0;

    for (int base = 0; base < numSlots * numBellPartials; base += numLanes)
        if (! hn::AllFalse (d, hn::Gt (hn::LoadU (d, lanes.active.data() + base), hn::Zero (d))))
            pending[numPending++] = base;

    int next = 0;
    int activeLength = 0;

    for (; next + 1 < numPending; next += 2)
        activeLength = std::max (activeLength, renderVectorsOf<withShimmer, smallExponent, 2> (lanes, pending + next, block));

    if (next < numPending)
        activeLength = std::max (activeLength, renderVectorsOf<withShimmer, smallExponent, 1> (lanes, pending + next, block));

    return activeLength;
}

int RenderBellPartialLanes (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block)
{
    if (! block.shimmerOn)
        return renderLanesOf<false, false> (lanes, numSlots, block);

    if (block.smallShimmerExponent)
        return renderLanesOf<true, true> (lanes, numSlots, block);

    return renderLanesOf<true, false> (lanes, numSlots, block);
}
} // namespace zelvane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelvane
{
HWY_EXPORT (RenderBellPartialLanes);

int renderBellPartialLanes (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block) noexcept
{
    return HWY_DYNAMIC_DISPATCH (zelvane::RenderBellPartialLanes) (lanes, numSlots, block);
}
} // namespace zelvane
#endif
