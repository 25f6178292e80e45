#include "synth/BellRandom.h"

#include <cstdlib>

juce::Random& bellCurveRandomGenerator()
{
    thread_local juce::Random generator;
    return generator;
}

float bellCurveRandom (juce::Random& generator)
{
    auto sum = 0.0f;

    for (int i = 0; i < 3; ++i)
        sum += 2.0f * generator.nextFloat() - 1.0f;

    return sum / 1.73f;
}

float bellCurveRandom()
{
    return bellCurveRandom (bellCurveRandomGenerator());
}

namespace
{
class ThreadBellRandom final : public BellRandomSource
{
public:
    float nextBellCurve() override { return bellCurveRandom(); }

    // The C runtime's generator in 0..32767 whatever the platform's RAND_MAX, so that
    // shimmer start phases follow the same sequence everywhere.
    int nextShimmerStep() override { return std::rand() % 32768; }
};
}

BellRandomSource& BellRandomSource::forThisThread() noexcept
{
    static ThreadBellRandom source;
    return source;
}
