#pragma once

// The bell's partials rendered many at a time. Each layer's partials are held lane by lane
// (slot j, partial k in lane 8 j + k), so that one vector register carries several partials
// through the same per-sample steps. The kernel picks the widest instruction set the CPU
// offers when it first runs.

#include "synth/BellTables.h"

#include <array>
#include <cstdint>

namespace zelvane
{

constexpr int bellLanesPerLayer = maxUnisonSlots * numBellPartials;

using BellLaneArray = std::array<float, bellLanesPerLayer>;

/** One layer's partials, field by field; active is 1 or 0. */
struct alignas (64) BellPartialLanes
{
    BellLaneArray phase {}, phaseIncrement {}, amplitude {}, active {};
    BellLaneArray bloomProgress {}, bloomIncrement {}, bloomStart {}, bloomTarget {};
    BellLaneArray shimmerPhase {}, shimmerIncrement {}, shimmerDepth {};
    BellLaneArray nyquistGain {};
};

/** What the kernel needs for one run of samples; everything per sample is worked out beforehand,
    since none of it depends on the partials. */
struct BellLaneBlock
{
    int numSamples = 0;
    const float* pitchRatios = nullptr;          // rate factor of the pitch glide and the wheel, per sample
    float highestPitchRatio = 1.0f;              // the largest of pitchRatios
    float nyquistFadeStep = 1.0f;                // a partial's gain step per sample when it crosses half the rate
    const float* shimmerScales = nullptr;        // shimmerRamp * shimmer / 1200, per sample
    const std::uint8_t* stages = nullptr;        // 0 strike, 1 body, 2 tail, per sample
    std::array<const float*, 3> stageFactors {}; // the voice's three tables of eight factors
    bool shimmerOn = false;
    bool smallShimmerExponent = false; // every lane's exponent stays within +-1/100 octave
    float* left = nullptr;             // each sample's slot sums are added here, times the slot's
    float* right = nullptr;            // pan gain and then the layer's blend
    std::array<float, maxUnisonSlots> leftGains {}, rightGains {};
    float blend = 1.0f;
    float silenceThreshold = 0.001f; // a partial at or below this amplitude is retired
};

/** Advances the first numSlots slots of the layer through the block's samples: phases, shimmer,
    the fade at half the sample rate, bloom, stage decay and activity, exactly as the per-sample
    renderer orders them, and adds their sums into left and right. Returns the activity length:
    how many of the block's first samples leave a partial active after them (a partial that falls
    silent stays so, so that a partial is active after sample i exactly when i is below it). */
int renderBellPartialLanes (BellPartialLanes& lanes, int numSlots, const BellLaneBlock& block) noexcept;

} // namespace zelvane
