// Compiled once per instruction set by Highway's foreach_target; the dispatcher at the bottom
// picks the best one for the running CPU. Built without floating-point contraction: a fused
// multiply-add would round the phase steps differently from the per-sample renderer.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synth/BellPartialKernel.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include "synth/BellPartialKernel.h"

HWY_BEFORE_NAMESPACE();
namespace zelvane::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most eight lanes, so that a vector never spans two unison slots.
using LaneTag = hn::CappedTag<float, numBellPartials>;
using Vec = hn::Vec<LaneTag>;

/** The cycle position itself below 1, else its fraction: a partial at or above the sample rate
    keeps a growing phase, and the sine must stay within its accurate range. */
HWY_INLINE Vec wrappedCycle (LaneTag d, Vec cycle)
{
    const auto one = hn::Set (d, 1.0f);
    return hn::IfThenElse (hn::Ge (cycle, one), hn::Sub (cycle, hn::Floor (cycle)), cycle);
}

/** 2^y by its Taylor series; for |y| <= 1/100 the fifth term is below 2e-13, so the result is
    as close as the rounding of the last addition allows. */
HWY_INLINE Vec exp2Small (LaneTag d, Vec y)
{
    auto p = hn::Set (d, 0.0096181291076284772f);                 // ln2^4 / 24
    p = hn::Add (hn::Mul (p, y), hn::Set (d, 0.055504108664821580f));   // ln2^3 / 6
    p = hn::Add (hn::Mul (p, y), hn::Set (d, 0.24022650695910071f));    // ln2^2 / 2
    p = hn::Add (hn::Mul (p, y), hn::Set (d, 0.69314718055994531f));    // ln2
    return hn::Add (hn::Mul (p, y), hn::Set (d, 1.0f));
}

template <bool withShimmer, bool smallExponent>
void renderLanesOf (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block)
{
    const LaneTag d;
    const auto numLanes = (int) hn::Lanes (d);
    const auto zero = hn::Zero (d);
    const auto one = hn::Set (d, 1.0f);
    const auto half = hn::Set (d, 0.5f);
    const auto twoPi = hn::Set (d, 6.283185307179586f);
    const auto pi = hn::Set (d, 3.141592653589793f);
    const auto ln2 = hn::Set (d, 0.69314718055994531f);
    const auto silence = hn::Set (d, 0.001f);
    const auto numSamples = block.numSamples;

    for (int base = 0; base < numSlots * numBellPartials; base += numLanes)
    {
        auto active = hn::Gt (hn::LoadU (d, lanes.active.data() + base), zero);

        if (hn::AllFalse (d, active))
            continue;

        auto phase = hn::LoadU (d, lanes.phase.data() + base);
        auto amplitude = hn::LoadU (d, lanes.amplitude.data() + base);
        auto bloomProgress = hn::LoadU (d, lanes.bloomProgress.data() + base);
        auto shimmerPhase = hn::LoadU (d, lanes.shimmerPhase.data() + base);
        const auto increment = hn::LoadU (d, lanes.phaseIncrement.data() + base);
        const auto bloomIncrement = hn::LoadU (d, lanes.bloomIncrement.data() + base);
        const auto bloomStart = hn::LoadU (d, lanes.bloomStart.data() + base);
        const auto bloomSpan = hn::Sub (hn::LoadU (d, lanes.bloomTarget.data() + base), bloomStart);
        const auto bloomTarget = hn::LoadU (d, lanes.bloomTarget.data() + base);
        const auto shimmerIncrement = hn::LoadU (d, lanes.shimmerIncrement.data() + base);
        const auto shimmerDepth = hn::LoadU (d, lanes.shimmerDepth.data() + base);
        const auto shimmering = hn::Ne (shimmerIncrement, zero);

        const auto k = (size_t) (base % numBellPartials);
        const Vec stageFactors[3] = { hn::LoadU (d, block.stageFactors[0] + k),
                                      hn::LoadU (d, block.stageFactors[1] + k),
                                      hn::LoadU (d, block.stageFactors[2] + k) };

        // Bloom only runs at the start of a note; once no lane blooms, none starts again.
        const auto anyBlooming = ! hn::AllFalse (d, hn::And (active, hn::Lt (bloomProgress, one)));
        auto* sums = block.slotSums + (base / numBellPartials) * block.slotStride;

        for (int i = 0; i < numSamples; ++i)
        {
            auto rate = hn::Mul (hn::Set (d, block.pitchRatios[i]), increment);

            if constexpr (withShimmer)
            {
                auto stepped = hn::Add (shimmerPhase, shimmerIncrement);
                stepped = hn::IfThenElse (hn::Ge (stepped, one), hn::Sub (stepped, one), stepped);
                const auto moving = hn::And (active, shimmering);
                shimmerPhase = hn::IfThenElse (moving, stepped, shimmerPhase);

                const auto wave = hn::Sin (d, hn::Mul (twoPi, wrappedCycle (d, shimmerPhase)));
                const auto exponent = hn::Mul (hn::Mul (wave, shimmerDepth), hn::Set (d, block.shimmerScales[i]));
                const auto factor = smallExponent ? exp2Small (d, exponent) : hn::Exp (d, hn::Mul (exponent, ln2));
                rate = hn::IfThenElse (moving, hn::Mul (rate, factor), rate);
            }

            auto advanced = hn::Add (phase, rate);
            advanced = hn::IfThenElse (hn::Ge (advanced, one), hn::Sub (advanced, one), advanced);
            phase = hn::IfThenElse (active, advanced, phase);

            const auto wave = hn::Sin (d, hn::Mul (twoPi, wrappedCycle (d, phase)));
            sums[i] += hn::GetLane (hn::SumOfLanes (d, hn::IfThenElseZero (active, hn::Mul (wave, amplitude))));

            auto decaying = active;

            if (anyBlooming)
            {
                const auto blooming = hn::And (active, hn::Lt (bloomProgress, one));
                const auto swell = hn::Mul (hn::Sub (one, hn::Cos (d, hn::Mul (pi, bloomProgress))), half);
                auto bloomed = hn::Add (bloomStart, hn::Mul (bloomSpan, swell));
                auto progressed = hn::Add (bloomProgress, bloomIncrement);
                const auto finished = hn::Ge (progressed, one);
                bloomed = hn::IfThenElse (finished, bloomTarget, bloomed);
                progressed = hn::IfThenElse (finished, one, progressed);
                amplitude = hn::IfThenElse (blooming, bloomed, amplitude);
                bloomProgress = hn::IfThenElse (blooming, progressed, bloomProgress);
                decaying = hn::And (active, hn::Ge (bloomProgress, one));
            }

            amplitude = hn::IfThenElse (decaying, hn::Mul (amplitude, stageFactors[block.stages[i]]), amplitude);
            active = hn::And (active, hn::Gt (amplitude, silence));

            if (hn::AllFalse (d, active))
                break;

            block.anyActive[i] = 1;
        }

        hn::StoreU (phase, d, lanes.phase.data() + base);
        hn::StoreU (amplitude, d, lanes.amplitude.data() + base);
        hn::StoreU (bloomProgress, d, lanes.bloomProgress.data() + base);
        hn::StoreU (shimmerPhase, d, lanes.shimmerPhase.data() + base);
        hn::StoreU (hn::IfThenElseZero (active, one), d, lanes.active.data() + base);
    }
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
