#include "processor/ZelvaneAudioProcessor.h"
#include "tuning/TextDecoding.h"

#include <cmath>

void ZelvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = presetManager.createStateXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
/** False when the block's text is not well-formed UTF-8. getXmlFromBinary would hand such bytes
    to juce::String unchecked, and the XML reader then runs past the end of the text.
*/
bool holdsWellFormedText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;    // getXmlFromBinary refuses the block on its own

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    return length <= 0 || isWellFormedUtf8 (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}

/** Keeps every stored parameter value inside its parameter's range and drops a value that is not
    a number (the parameter then takes its default). The tree keeps whatever the XML said, so a NaN
    would reach the audio thread through the raw values and an out-of-range number would be written
    into the next state. Values in range stay exactly as stored, so a state restores to itself.
*/
void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child.getProperty ("id").toString());

        if (parameter == nullptr || ! child.hasProperty ("value"))
            continue;

        const auto value = static_cast<double> (child.getProperty ("value"));

        if (std::isnan (value))
        {
            child.removeProperty ("value", nullptr);
            continue;
        }

        const auto& range = parameter->getNormalisableRange();

        if (value < range.start || value > range.end)
            child.setProperty ("value", juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
    }
}
} // namespace

void ZelvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block whose text is not valid UTF-8 does not parse as XML: nothing is restored.
    if (! holdsWellFormedText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (parameters.state.getType()))
    {
        // The tuning travels beside the parameters, not in the tree: a "CustomState" child left
        // in the tree would be written again ahead of the fresh one and win the next restore.
        auto tree = juce::ValueTree::fromXml (*xml);
        tree.removeChild (tree.getChildWithName ("CustomState"), nullptr);
        sanitiseParameterValues (tree, parameters);
        parameters.replaceState (tree);
    }

    // After the parameters, so the stored scale and tonic win over a temperament the
    // restored "tuning_temperamentPreset" has just loaded.
    if (presetManager.customStateSetter)
        if (auto* customState = xml->getChildByName ("CustomState"))
            if (const auto text = customState->getStringAttribute ("data"); text.isNotEmpty())
                presetManager.customStateSetter (juce::JSON::parse (text));

    presetManager.currentPresetName = xml->getStringAttribute ("currentPreset", "Default");
}

juce::var ZelvaneAudioProcessor::getCustomState()
{
    juce::Array<juce::var> intervals;

    for (auto cents : tuningEngine.getScaleIntervals())
        intervals.add (cents);

    auto* state = new juce::DynamicObject();
    state->setProperty ("intervals", intervals);
    state->setProperty ("scaleName", tuningEngine.getScaleName());
    state->setProperty ("tonic", tuningEngine.tonic.load());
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
} // namespace

void ZelvaneAudioProcessor::setCustomState (const juce::var& state)
{
    auto* object = state.getDynamicObject();

    if (object == nullptr)
        return;

    if (auto* intervals = object->getProperty ("intervals").getArray())
    {
        ScaleIntervals values;

        for (const auto& cents : *intervals)
            values.push_back (static_cast<double> (cents));

        if (! values.empty())
        {
            const auto name = object->getProperty ("scaleName").toString();
            tuningEngine.setScale (values, name.isEmpty() ? juce::String ("Custom") : name);
        }
    }

    // Runs whatever happened to the scale; a missing tonic resets it to C.
    tuningEngine.setTonic (tonicFromState (object->getProperty ("tonic")));
}
