#pragma once

// The tuning part of the plug-in state and of presets: the scale, its name, the tonic and a
// loaded keyboard mapping, as a JSON object.
//
//     const auto state = writeTuningState (engine);   // {"intervals": [...], "scaleName": ..., "tonic": ...}
//     readTuningState (otherEngine, state);           // the same tuning in the other engine
//
// The reference pitch, the stretch, the bend range and the temperament are host parameters and
// travel with them, not here. Message thread: both take the engine's lock and allocate.

#include "TuningEngine.h"

#include <juce_core/juce_core.h>

namespace zelvane
{

/** The engine's tuning as the state and presets store it. A keyboard mapping is written only
    while one is in force, so states and presets without one read exactly as they always did. */
juce::var writeTuningState (const TuningEngine& engine);

/** Applies a stored tuning: the scale (refused, and logged, when it has too many values), then the
    tonic (a missing one resets it to C), then the keyboard mapping when the object holds one.
    Anything but an object changes nothing. */
void readTuningState (TuningEngine& engine, const juce::var& state);

} // namespace zelvane
