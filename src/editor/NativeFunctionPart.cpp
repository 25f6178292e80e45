/*
 * Builds the shared base of the parts, converts the page's numbers, and passes refusals to the
 * optional reporter.
 */
#include "editor/NativeFunctionPart.h"

#include <cmath>
#include <limits>

namespace zelvane
{

NativeFunctionPart::NativeFunctionPart (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter)
    : audioProcessor (processor),
      problemReporter (reporter)
{
}

int NativeFunctionPart::intArgument (const juce::var& value)
{
    // Ints, bools, strings and other values that are not doubles keep juce::var's own cast; only
    // doubles and int64s go through the clamp.
    if (! value.isDouble() && ! value.isInt64())
        return static_cast<int> (value);

    const auto number = std::trunc (static_cast<double> (value));

    if (std::isnan (number))
        return 0;

    // Example: 3e9 gives 2147483647 and -2.7 gives -2.
    return static_cast<int> (juce::jlimit ((double) std::numeric_limits<int>::min(),
                                           (double) std::numeric_limits<int>::max(), number));
}

float NativeFunctionPart::floatArgument (const juce::var& value)
{
    const auto number = static_cast<double> (value);

    if (std::isnan (number))
        return 0.0f;

    return static_cast<float> (juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                             (double) std::numeric_limits<float>::max(), number));
}

void NativeFunctionPart::reportProblem (const juce::String& message) const
{
    // An empty reporter drops the message.
    if (problemReporter != nullptr)
        problemReporter (message);
}

} // namespace zelvane
