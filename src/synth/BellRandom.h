#pragma once

// The random draws of a note start: the bell-curve values behind the humanize factors and the
// partials' spreads, and the shimmers' start phases. A note start takes them from a source that
// its caller hands in; each voice owns one and uses it unless a test gives it another.
//
//     BellVoiceRandom random;                     // seeded on its own, so no two voices agree
//     const auto r = random.nextBellCurve();      // about -1.73 .. 1.73, mostly near 0

#include <juce_core/juce_core.h>

namespace zelvane
{

/** A value clustered around 0 within about +-1.73 (three uniform draws summed), drawn from the
    given generator. */
float bellCurveRandom (juce::Random& generator);

/** Where a note start takes its random draws from. */
class BellRandomSource
{
public:
    virtual ~BellRandomSource() = default;

    /** A value clustered around 0 within about +-1.73, as bellCurveRandom gives. */
    virtual float nextBellCurve() = 0;

    /** A whole number in 0..32767, evenly spread; a shimmer starts at it over 32767 of its cycle. */
    virtual int nextShimmerStep() = 0;
};

/** A voice's own source: two generators held by value, one for the bell-curve values and one for
    the shimmer steps. Drawing takes no lock and allocates nothing, so the audio thread can start
    notes with it; nothing else draws from it. Each one seeds itself differently at construction;
    the processor gives its voices fixed seeds, so that renders repeat. */
class BellVoiceRandom final : public BellRandomSource
{
public:
    BellVoiceRandom() = default;

    /** Restarts both sequences, so that a test can replay the draws. */
    void setSeeds (juce::int64 bellCurveSeed, juce::int64 shimmerSeed) noexcept
    {
        bellCurve.setSeed (bellCurveSeed);
        shimmer.setSeed (shimmerSeed);
    }

    float nextBellCurve() override { return bellCurveRandom (bellCurve); }
    int nextShimmerStep() override { return shimmer.nextInt (32768); }

    /** The generators' seeds, which move on with every draw. */
    juce::int64 bellCurveSeed() const noexcept { return bellCurve.getSeed(); }
    juce::int64 shimmerSeed() const noexcept { return shimmer.getSeed(); }

private:
    juce::Random bellCurve, shimmer;
};

} // namespace zelvane
