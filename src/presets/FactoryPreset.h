#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** One built-in preset as the processor hands it to the preset manager for installation.

    Values are in each parameter's own units (milliseconds, cents, choice index ...);
    the preset manager normalises them when it writes the file.
*/
struct FactoryPreset
{
    juce::String category;                   ///< name of its folder under "Factory"
    juce::String name;                       ///< the file name without ".json"
    std::map<juce::String, float> parameters; ///< parameter ID to plain value, written in ascending ID order
    juce::var customState;                   ///< tuning carried by the preset; void when it leaves the tuning alone
};
