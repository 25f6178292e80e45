#include "TuningState.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace zelvane
{

juce::var writeTuningState (const TuningEngine& engine)
{
    // One copy under the engine's lock, so the scale, its name, the tonic and the mapping belong together.
    const auto tuning = engine.getSnapshot();
    juce::Array<juce::var> intervals;

    for (auto cents : tuning.scale)
        intervals.add (cents);

    auto* state = new juce::DynamicObject();
    state->setProperty ("intervals", intervals);
    state->setProperty ("scaleName", tuning.name);
    state->setProperty ("tonic", tuning.tonic);

    // A loaded keyboard mapping is part of the sound; without one the property is left out, so
    // states and presets without a mapping read exactly as they always did.
    if (const auto& mapping = tuning.keyboardMapping; mapping.loaded)
    {
        juce::Array<juce::var> entries;
        entries.ensureStorageAllocated ((int) mapping.mapping.size());

        for (const auto entry : mapping.mapping)
            entries.add (entry);

        auto* map = new juce::DynamicObject();
        map->setProperty ("mapSize", mapping.mapSize);
        map->setProperty ("firstNote", mapping.firstNote);
        map->setProperty ("lastNote", mapping.lastNote);
        map->setProperty ("middleNote", mapping.middleNote);
        map->setProperty ("referenceNote", mapping.referenceNote);
        map->setProperty ("referenceFrequency", mapping.referenceFrequency);
        map->setProperty ("octaveDegree", mapping.octaveDegree);
        map->setProperty ("mapping", entries);
        state->setProperty ("keyboardMapping", juce::var (map));
    }

    return juce::var (state);
}

namespace
{
/** The stored tonic as a pitch class: truncated toward zero, then clamped to 0..11. Done in
    double precision so that a huge or non-finite number in a damaged state cannot overflow
    the conversion to int.
*/
int tonicFromState (const juce::var& value)
{
    const auto tonic = std::trunc (static_cast<double> (value));
    return std::isnan (tonic) ? 0 : static_cast<int> (juce::jlimit (0.0, 11.0, tonic));
}

/** A whole number stored in the state, or nothing for anything else (text, a fraction, a value
    beyond int). */
std::optional<int> wholeNumberFromState (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;

    const auto number = static_cast<double> (value);

    if (! (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || ! juce::exactlyEqual (std::trunc (number), number))
        return std::nullopt;

    return static_cast<int> (number);
}

/** The keyboard mapping a state stores, or nothing when any part of it is missing or no number;
    whether it can be used is the engine's test. */
std::optional<KeyboardMapping> keyboardMappingFromState (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    auto* entries = object != nullptr ? object->getProperty ("mapping").getArray() : nullptr;

    if (entries == nullptr)
        return std::nullopt;

    KeyboardMapping mapping;
    std::pair<const char*, int*> fields[] {
        { "mapSize", &mapping.mapSize },
        { "firstNote", &mapping.firstNote },
        { "lastNote", &mapping.lastNote },
        { "middleNote", &mapping.middleNote },
        { "referenceNote", &mapping.referenceNote },
        { "octaveDegree", &mapping.octaveDegree },
    };

    for (auto& [name, field] : fields)
    {
        const auto number = wholeNumberFromState (object->getProperty (name));

        if (! number.has_value())
            return std::nullopt;

        *field = *number;
    }

    const auto frequency = object->getProperty ("referenceFrequency");

    if (! (frequency.isInt() || frequency.isInt64() || frequency.isDouble()))
        return std::nullopt;

    mapping.referenceFrequency = static_cast<double> (frequency);
    mapping.mapping.clear();
    mapping.mapping.reserve ((size_t) entries->size());

    for (const auto& entry : *entries)
    {
        const auto degree = wholeNumberFromState (entry);

        if (! degree.has_value())
            return std::nullopt;

        mapping.mapping.push_back (*degree);
    }

    mapping.loaded = true;
    return mapping;
}
} // namespace

// The refusals are logged under the processor's name, as they always were: they are the plug-in
// refusing part of the state or preset that it was handed.
void readTuningState (TuningEngine& engine, const juce::var& state)
{
    auto* object = state.getDynamicObject();

    if (object == nullptr)
        return;

    if (auto* intervals = object->getProperty ("intervals").getArray(); intervals != nullptr && intervals->size() > maxScaleDegrees + 1)
    {
        // Refused before a copy is made; the engine would refuse it too.
        juce::Logger::writeToLog ("[ZelvaneAudioProcessor] Refused the stored scale: it has " + juce::String (intervals->size())
                                  + " values, more than a scale of " + juce::String (maxScaleDegrees) + " degrees");
    }
    else if (intervals != nullptr)
    {
        ScaleIntervals values;
        values.reserve ((size_t) intervals->size());

        for (const auto& cents : *intervals)
            values.push_back (static_cast<double> (cents));

        if (! values.empty())
        {
            const auto name = object->getProperty ("scaleName").toString();
            engine.setScale (values, name.isEmpty() ? juce::String ("Custom") : name);
        }
    }

    // Runs whatever happened to the scale; a missing tonic resets it to C.
    engine.setTonic (tonicFromState (object->getProperty ("tonic")));

    // Last, so that the mapping is tested against the scale it will play. A state without one
    // leaves the mapping in force as it is, as states and presets always have.
    if (object->hasProperty ("keyboardMapping"))
    {
        juce::String problem = "it is not a complete mapping";
        const auto mapping = keyboardMappingFromState (object->getProperty ("keyboardMapping"));

        if (! mapping.has_value() || ! engine.setKeyboardMapping (*mapping, &problem))
            juce::Logger::writeToLog ("[ZelvaneAudioProcessor] Refused the stored keyboard mapping: " + problem);
    }
}

} // namespace zelvane
