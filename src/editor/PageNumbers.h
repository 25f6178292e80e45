#pragma once

// Numbers written into texts the page reads: JSON lists and timer scripts.

#include <juce_core/juce_core.h>

namespace zelvane
{

/** A number in fixed-point notation with exactly `decimals` decimals (1200 with six decimals is
    "1200.000000"), every digit before the point written out, so JavaScript reads back the same
    number for any finite value: juce::String (double, int) cuts the digits of long numbers (1e300
    came back as 1.00000000000000005e47). A NaN or an infinity is written as JavaScript's own
    literal (NaN, Infinity, -Infinity), which a script runs but JSON does not take; the scale never
    holds one.
*/
juce::String fixedDecimalText (double value, int decimals);

} // namespace zelvane
