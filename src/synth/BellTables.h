#pragma once

// Constant tables of the bell voice, indexed by partial k = 0..7, and the small
// look-ups that read them.

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace zelvane
{

constexpr int numBellPartials = 8;
constexpr int maxUnisonSlots = 4;
constexpr int numStrikeFilters = 4;

using PartialTable = std::array<float, numBellPartials>;

constexpr PartialTable harmonicRatios { 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
constexpr PartialTable bellRatios { 0.5f, 1.0f, 2.4f, 3.0f, 4.0f, 5.2f, 6.0f, 8.0f };
constexpr PartialTable inharmonicRatios { 0.5f, 1.0f, 2.1f, 3.5f, 4.8f, 5.8f, 7.2f, 9.5f };
constexpr PartialTable bodyTimeFactors { 1.2f, 1.0f, 0.85f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f };
constexpr PartialTable shimmerRateFactors { 1.0f, 1.31f, 1.73f, 2.17f, 2.71f, 3.31f, 4.13f, 5.03f };

/** How much longer (2) or shorter (0.3) each partial's strike stage lasts than strikeTime. */
constexpr PartialTable strikeStageMultipliers { 2.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f };

/** Frequency band of a partial for the bloom: low = 0, 1; mid = 2, 3, 4; high = 5, 6, 7. */
enum class BloomBand
{
    low,
    mid,
    high
};

constexpr BloomBand bloomBandOf (int k) noexcept
{
    return k < 2 ? BloomBand::low : (k < 5 ? BloomBand::mid : BloomBand::high);
}

struct MaterialPreset
{
    float decayScale;       // multiplies every decay time of a note
    float brightnessOffset; // added to overtoneBrightness in the amplitude law
};

/** Bronze, Brass, Steel, Aluminum, Cast Iron: the order of the material choice. */
constexpr std::array<MaterialPreset, 5> materialPresets { { { 1.0f, 0.0f },
                                                            { 0.7f, 0.2f },
                                                            { 2.0f, 0.25f },
                                                            { 0.5f, 0.3f },
                                                            { 1.5f, -0.25f } } };

/** The material row for a choice value held as a float: rounded, and held to the table. */
inline const MaterialPreset& materialPresetFor (float material) noexcept
{
    const auto lastRow = (float) (materialPresets.size() - 1);
    const auto row = material > lastRow ? lastRow : (material > 0.0f ? std::round (material) : 0.0f);
    return materialPresets[(size_t) row];
}

/** Ratio of partial k to the fundamental, morphed from harmonic (x = 0) through bell (0.5)
    to inharmonic (1); partial 2 is then detuned by partialTuningCents. */
inline float partialRatio (int k, float x, float partialTuningCents) noexcept
{
    const auto index = (size_t) k;
    auto ratio = x < 0.5f ? harmonicRatios[index] + (bellRatios[index] - harmonicRatios[index]) * 2.0f * x
                          : bellRatios[index] + (inharmonicRatios[index] - bellRatios[index]) * 2.0f * (x - 0.5f);

    if (k == 2 && ! juce::exactlyEqual (partialTuningCents, 0.0f))
        ratio *= std::exp2 (partialTuningCents / 1200.0f);

    return ratio;
}

} // namespace zelvane
