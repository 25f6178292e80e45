#include "editor/PageNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zelvane
{

juce::String fixedDecimalText (double value, int decimals)
{
    if (std::isnan (value))
        return "NaN";

    if (std::isinf (value))
        return value > 0.0 ? "Infinity" : "-Infinity";

    // The largest double has 309 digits before the point; a sign, the point and the decimals
    // come on top.
    constexpr int maxDecimals = 17;
    char text[std::numeric_limits<double>::max_exponent10 + 1 + 3 + maxDecimals + 1];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed,
                                       juce::jlimit (0, maxDecimals, decimals));
    jassert (result.ec == std::errc());
    return juce::String (text, (size_t) (result.ptr - text));
}

} // namespace zelvane
