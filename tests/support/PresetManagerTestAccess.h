#pragma once

// The tests' way to the preset store's private state: the listed names, which a test empties
// to start from a store that has not listed the folders yet.
//
//     PresetManagerTestAccess::listedPresetNames (presets).clear();

#include "presets/PresetManager.h"

namespace zelvane
{

struct PresetManagerTestAccess
{
    static juce::StringArray& listedPresetNames (PresetManager& presets) noexcept { return presets.presetNames; }
};

} // namespace zelvane
