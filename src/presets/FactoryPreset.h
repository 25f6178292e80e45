#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace zelvane
{

/** One built-in preset as the preset manager installs it.

    Values are in each parameter's own units (milliseconds, cents, choice index ...);
    the preset manager normalises them when it writes the file.
*/
struct FactoryPreset
{
    juce::String category;                    ///< name of its folder under "Factory"
    juce::String name;                        ///< the file name without ".json"
    std::map<juce::String, float> parameters; ///< parameter ID to plain value, written in ascending ID order
    juce::var customState;                    ///< tuning carried by the preset; void when it leaves the tuning alone
};

/** The 25 factory presets: five categories of five, each setting only sound parameters and
    carrying no custom tuning. */
std::vector<FactoryPreset> makeFactoryPresets();

} // namespace zelvane
