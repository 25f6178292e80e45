#include "ProcessorFuzzSupport.h"
#include "ProcessorTestAccess.h"

#include <cmath>
#include <cstring>

namespace zelvane
{

namespace
{
/** Whether a state read back after restoring it says the same. Two differences are what a
    restore does by design: a tuning saved with an empty name (a temperament index beyond the
    table leaves one) comes back named "Custom", and a scale whose first degree the page moved
    away from 0 comes back with a 0 put in front of it.
*/
bool restoresToItself (const juce::MemoryBlock& saved, const juce::MemoryBlock& again)
{
    if (saved == again)
        return true;

    auto first = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    auto second = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());

    if (first == nullptr || second == nullptr)
        return false;

    auto* firstTuning = first->getChildByName ("CustomState");
    auto* secondTuning = second->getChildByName ("CustomState");

    if (firstTuning == nullptr || secondTuning == nullptr)
        return false;

    const auto firstState = juce::JSON::parse (firstTuning->getStringAttribute ("data"));
    const auto secondState = juce::JSON::parse (secondTuning->getStringAttribute ("data"));

    auto expectedName = firstState["scaleName"].toString();
    auto expectedIntervals = firstState["intervals"].getArray() != nullptr ? *firstState["intervals"].getArray()
                                                                           : juce::Array<juce::var>();

    if (expectedName.isEmpty())
        expectedName = "Custom";

    if (expectedIntervals.isEmpty() || std::fpclassify (static_cast<double> (expectedIntervals.getFirst())) != FP_ZERO)
        expectedIntervals.insert (0, 0.0);

    if (secondState["scaleName"].toString() != expectedName || firstState["tonic"] != secondState["tonic"]
        || juce::JSON::toString (expectedIntervals) != juce::JSON::toString (secondState["intervals"])
        || juce::JSON::toString (firstState["keyboardMapping"]) != juce::JSON::toString (secondState["keyboardMapping"]))
        return false;

    first->removeChildElement (firstTuning, true);
    second->removeChildElement (secondTuning, true);
    return first->isEquivalentTo (second.get(), false);
}
} // namespace

FuzzedProcessor::FuzzedProcessor()
{
    processor = std::make_unique<ZelvaneAudioProcessor>();
    processor->prepareToPlay (48000.0, buffer.getNumSamples());
    initialState = saveState();
}

void FuzzedProcessor::reset()
{
    ProcessorTestAccess::synth (*processor).allNotesOff (0, false);

    // The page writes the engine without moving the host parameters, so the engine is put back
    // first and the stored state (parameters, scale, name, tonic) then goes over it.
    auto& engine = processor->getTuningEngine();
    engine.setMasterTune (440.0);
    engine.setOctaveStretch (1.0f);
    engine.setPitchBendRange (2.0f);
    // A state without a keyboard mapping leaves the one in force, so a mapping an earlier input
    // loaded is cleared here.
    engine.resetKeyboardMapping();
    engine.loadTemperamentPreset (0);
    processor->setStateInformation (initialState.getData(), (int) initialState.getSize());
    ProcessorTestAccess::heldNoteMasks (*processor)[0] = 0;
    ProcessorTestAccess::heldNoteMasks (*processor)[1] = 0;
}

juce::MemoryBlock FuzzedProcessor::saveState()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

void FuzzedProcessor::checkInvariants (int noteToStrike)
{
    // The block is "VC2!", the text's length, the text and a closing zero.
    const auto saved = saveState();
    FUZZ_CHECK (saved.getSize() > 9);
    FUZZ_CHECK (std::memcmp (saved.getData(), "VC2!", 4) == 0);
    FUZZ_CHECK ((size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4) == saved.getSize() - 9);
    FUZZ_CHECK (saved[saved.getSize() - 1] == 0);

    // Whatever was restored, what the processor writes restores to itself.
    processor->setStateInformation (saved.getData(), (int) saved.getSize());

    if (const auto again = saveState(); ! restoresToItself (saved, again))
    {
        fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n",
                 juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString().toRawUTF8(),
                 juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize())->toString().toRawUTF8());
        FUZZ_CHECK (restoresToItself (saved, again));
    }

    for (int note = 0; note < TuningEngine::numNotes; ++note)
    {
        const auto hz = processor->getTuningEngine().getFrequencyForNote (note);
        FUZZ_CHECK (! std::isnan (hz) && hz >= 0.0);
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, noteToStrike), (juce::uint8) 127), 0);
    processor->processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            FUZZ_CHECK (std::isfinite (buffer.getSample (channel, i)));
}

} // namespace zelvane
