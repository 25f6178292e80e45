#include "processor/ZelvaneAudioProcessor.h"
#include "text/TextDecoding.h"
#include "text/TextNesting.h"
#include "tuning/TuningState.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace zelvane
{

void ZelvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = presetManager.createStateXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
constexpr auto maxStateNames = ZelvaneAudioProcessor::maxStateNames;
constexpr auto maxStateReferenceBytes = ZelvaneAudioProcessor::maxStateReferenceBytes;

void logRefusedState (const juce::String& problem)
{
    juce::Logger::writeToLog ("[ZelvaneAudioProcessor] Refused the stored state: " + problem);
}

/** The XML in a state block, read as getXmlFromBinary reads it, or null. Text that could harm
    JUCE's XML reader is not handed to it: bytes that are not well-formed UTF-8 (juce::String takes
    them unchecked and the reader runs past the end of the text), text the reader would recurse
    through too deep, never return from or read past the end of (see checkXmlReading), and text so
    long, or with so many names or references, that reading it would keep the host waiting (the
    reason is logged). References to line ends and tabs in attribute values, which older states
    hold one or two of for each line of the tuning's JSON, are read as the characters they stand
    for, so that reading such a state takes time in step with its length.
*/
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (std::memcmp (bytes, "VC2!", 4) != 0 || length <= 0)
        return nullptr;

    std::string_view text (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
    text = text.substr (0, text.find ('\0'));

    if (text.size() > (size_t) maxStoredTextBytes)
    {
        logRefusedState ("its text of " + juce::String ((juce::int64) text.size()) + " bytes is longer than the "
                         + juce::String (maxStoredTextBytes) + " a state may hold");
        return nullptr;
    }

    if (! isWellFormedUtf8 (text.data(), text.size()))
        return nullptr;

    const auto xmlText = juce::String::fromUTF8 (text.data(), (int) text.size());
    XmlReadingLoad load;

    if (checkXmlReading (xmlText, &load) != XmlReading::safe)
        return nullptr;

    if (load.names > maxStateNames)
    {
        logRefusedState ("it holds " + juce::String (load.names) + " element and attribute names, more than the "
                         + juce::String (maxStateNames) + " a state may hold");
        return nullptr;
    }

    if (load.referenceBytes > maxStateReferenceBytes)
    {
        logRefusedState ("the references in its attribute values would take the XML reader too long");
        return nullptr;
    }

    return juce::parseXML (load.literalReferences.empty() ? xmlText : withLiteralReferences (xmlText, load.literalReferences));
}

/** The first child with exactly this tag name. The format fixes the names' case, while
    XmlElement::getChildByName ignores it.
*/
const juce::XmlElement* childNamedExactly (const juce::XmlElement& parent, const juce::String& tagName)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName() == tagName)
            return child;

    return nullptr;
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

        // The value the parameter tree reads is the first one; a damaged block may repeat the
        // attribute, and a second copy left behind would be written into the next state.
        const auto stored = child.getProperty ("value");
        const auto value = static_cast<double> (stored);

        while (child.hasProperty ("value"))
            child.removeProperty ("value", nullptr);

        if (std::isnan (value))
            continue;

        const auto& range = parameter->getNormalisableRange();

        if (value < range.start || value > range.end)
            child.setProperty ("value", juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
        else
            child.setProperty ("value", stored, nullptr);
    }
}
} // namespace

void ZelvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block whose text the XML reader cannot take safely does not parse: nothing is restored.
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // The root's name is compared exactly: XmlElement::hasTagName ignores case, and a tree
    // taken from a "parameters" root would write every later state under that name.
    if (xml->getTagName() == parameters.state.getType().toString())
    {
        // The tuning travels beside the parameters, not in the tree: a "CustomState" child left
        // in the tree would be written again ahead of the fresh one and win the next restore.
        auto tree = juce::ValueTree::fromXml (*xml);
        // A damaged block may hold several.
        for (auto stale = tree.getChildWithName ("CustomState"); stale.isValid(); stale = tree.getChildWithName ("CustomState"))
            tree.removeChild (stale, nullptr);
        sanitiseParameterValues (tree, parameters);
        parameters.replaceState (tree);
    }

    // After the parameters, so the stored scale and tonic win over a temperament the
    // restored "tuning_temperamentPreset" has just loaded. Only the exact name counts, the one
    // stripped from the tree above: a case-blind match would apply a "customstate" that stays in
    // the tree, is written again ahead of the fresh tuning and so wins the next restore. Text
    // nesting deeper than the limit for outside text is taken as text that does not parse.
    if (auto* customState = childNamedExactly (*xml, "CustomState"))
        if (const auto text = customState->getStringAttribute ("data"); text.isNotEmpty())
            presetManager.applyCustomState (jsonNestsWithinLimit (text) ? juce::JSON::parse (text) : juce::var());

    presetManager.setCurrentPresetName (xml->getStringAttribute ("currentPreset", "Default"));
}

juce::var ZelvaneAudioProcessor::getCustomState()
{
    // A temperament the host automated a moment ago is part of what is saved.
    loadPendingTemperament();
    return writeTuningState (tuningEngine);
}

void ZelvaneAudioProcessor::setCustomState (const juce::var& state)
{
    // A temperament that the restored parameters handed over loads first, so the stored scale wins.
    loadPendingTemperament();
    readTuningState (tuningEngine, state);
}

} // namespace zelvane
