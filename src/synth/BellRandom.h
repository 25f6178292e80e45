#pragma once

// The random draws of a note start: the bell-curve values behind the humanize factors and the
// partials' spreads, and the shimmers' start phases. A note start takes them from a source that
// its caller hands in; the voice uses the product's source unless a test gives it another.
//
//     auto& random = BellRandomSource::forThisThread();   // what the product draws from
//     const auto r = random.nextBellCurve();              // about -1.73 .. 1.73, mostly near 0

#include <juce_core/juce_core.h>

/** A value clustered around 0 within about +-1.73 (three uniform draws summed), drawn from the
    calling thread's own generator. */
float bellCurveRandom();

/** The same distribution, drawn from the given generator. */
float bellCurveRandom (juce::Random& generator);

/** The calling thread's generator behind bellCurveRandom(); it seeds itself randomly on first use. */
juce::Random& bellCurveRandomGenerator();

/** Where a note start takes its random draws from. */
class BellRandomSource
{
public:
    virtual ~BellRandomSource() = default;

    /** A value clustered around 0 within about +-1.73, as bellCurveRandom gives. */
    virtual float nextBellCurve() = 0;

    /** A whole number in 0..32767, evenly spread; a shimmer starts at it over 32767 of its cycle. */
    virtual int nextShimmerStep() = 0;

    /** The product's source: bell-curve values from the calling thread's generator
        (bellCurveRandomGenerator) and shimmer steps from the C runtime's generator, so that every
        thread that starts notes draws without a lock. */
    static BellRandomSource& forThisThread() noexcept;
};
