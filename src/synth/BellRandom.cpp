/*
 * Sums three uniform -1..1 draws and divides by 1.73, clustering values near zero.
 */
#include "synth/BellRandom.h"

namespace zelvane
{

float bellCurveRandom (juce::Random& generator)
{
    auto sum = 0.0f;

    for (int i = 0; i < 3; ++i)
        sum += 2.0f * generator.nextFloat() - 1.0f;

    return sum / 1.73f;
}

} // namespace zelvane
