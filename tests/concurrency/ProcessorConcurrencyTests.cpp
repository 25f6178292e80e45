// The processor between the host's audio thread and the message thread (the page keyboard, the
// editor's timer, preset loading, the tuning panel) and the host's state calls. Run under
// ThreadSanitizer these must be free of data races; in every build the audio stays finite.

#include "ConcurrencyTestSupport.h"
#include "ProcessorTestAccess.h"
#include "editor/EditorNativeFunctions.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvane
{

namespace
{
// Samples per block, used both for prepareToPlay and for the buffer that each render step fills.
constexpr int blockSize = 128;

std::unique_ptr<juce::XmlElement> getXmlFromBinary (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** A prepared processor and an audio-thread render step that counts non-finite samples. */
class ProcessorConcurrency : public ::testing::Test
{
protected:
    // The processor is prepared once at 48 kHz before any thread starts, so both threads of each
    // test meet a processor that is ready to render.
    ProcessorConcurrency()
    {
        processor.prepareToPlay (48000.0, blockSize);
    }

    void renderBlock (int round, bool withHostNotes = true)
    {
        juce::MidiBuffer midi;

        if (withHostNotes)
        {
            // Notes run from 36 to 95: round 10 gives 36 + 70 % 60 = 46.
            const int note = 36 + (round * 7) % 60;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
            // The value stays inside the wheel's 14-bit range of 0 to 16383: round 20 gives 19940
            // % 16384 = 3556.
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (round * 997) % 16384), 10);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((round + 3) * 7) % 60), 64);

            // Rounds 49, 99, 149 and so on also end every note on channel 1.
            if (round % 50 == 49)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 100);
        }

        processor.processBlock (buffer, midi);

        // Only the audio thread writes this count, and the tests read it after runTogether has
        // joined that thread.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    ++nonFiniteSamples;
    }

    /** A key of the page keyboard, through the native function the page calls. */
    void playPageKey (int note, bool on)
    {
        // The reply callback is ignored, because only the note's path into the processor matters
        // here.
        nativeFunctions.keyboard().sendMidiNote ({ note, 0.8, on }, [] (juce::var) {});
    }

    ZelvaneAudioProcessor processor;
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    // Members are built in declaration order, so processor and the two choosers already exist when
    // the native functions are built from them.
    EditorNativeFunctions nativeFunctions { processor, presetChooser, tuningFileChooser };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    int nonFiniteSamples = 0;
};
} // namespace

TEST_F (ProcessorConcurrency, RenderingWhileThePageKeyboardPlaysAndPresetsAndTuningsLoad)
{
    const auto presetNames = processor.getPresetManager().getAllPresetNames();
    ASSERT_FALSE (presetNames.isEmpty());

    std::vector<int> notes;
    std::vector<double> frequencies;

    // Each thread runs 600 rounds. Each message-thread round plays a key, reads what the editor's
    // timer reads and makes one preset or tuning change.
    runTogether (
        600,
        [&] (int round)
        { renderBlock (round); },
        [&] (int round)
        {
            const int key = 48 + round % 24;
            // Keys run from 48 to 71. Two rounds out of three press a key, and the third releases
            // one.
            playPageKey (key, round % 3 != 2);

            // The editor's timer: held notes, sounding notes and their frequencies, meters.
            processor.getActiveNotes (notes, frequencies);
            EXPECT_EQ (notes.size(), frequencies.size());
            // These are read only to race against the audio thread's writes; the values themselves
            // are not checked.
            juce::ignoreUnused (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), ProcessorTestAccess::meterLevels (processor)[0].load());

            switch (round % 6)
            {
                // Rounds 0, 6 and 12 load presets 0, 1 and 2, and so on, wrapping at the end of
                // the list.
                case 0: processor.getPresetManager().loadPreset (presetNames[round / 6 % presetNames.size()]); break;
                case 1: processor.getTuningEngine().setScale ({ 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }, "Slendro"); break;
                case 2: processor.getTuningEngine().setTonic (round % 12); break;
                case 3: processor.getTuningEngine().setMasterTune (430.0 + round % 20); break;
                case 4: processor.getTuningEngine().loadTemperamentPreset (round % 11); break;
                default: processor.getTuningEngine().setScaleDegree (round % 13, 95.0 * (round % 13)); break;
            }
        });

    // This is checked after the threads join, so the count is final.
    EXPECT_EQ (nonFiniteSamples, 0);
    EXPECT_EQ (notes.size(), frequencies.size());
}

TEST_F (ProcessorConcurrency, TuningAutomationOnTheAudioThreadDuringPageTuningChanges)
{
    auto& parameters = processor.getParameterTree();
    // These are the four tuning parameters that the audio thread automates while the message
    // thread changes the engine directly.
    auto* masterTune = parameters.getParameter ("tuning_masterTune");
    auto* stretch = parameters.getParameter ("tuning_octaveStretch");
    auto* bendRange = parameters.getParameter ("tuning_pitchBendRange");
    auto* temperament = parameters.getParameter ("tuning_temperamentPreset");

    runTogether (
        600,
        [&] (int round)
        {
            // Hosts may deliver automation on the audio thread, just before the block.
            masterTune->setValueNotifyingHost ((float) (round % 17) / 16.0f);
            stretch->setValueNotifyingHost ((float) (round % 13) / 12.0f);
            bendRange->setValueNotifyingHost ((float) (round % 5) / 4.0f);
            // Every fourth round steps the temperament through 0, 0.1 and so on up to 1.0: round 8
            // gives 2 / 10 = 0.2.
            if (round % 4 == 0)
                temperament->setValueNotifyingHost ((float) (round / 4 % 11) / 10.0f);
            // The block renders right after the automation on the same thread, as it would when a
            // host delivers automation just before the block.
            renderBlock (round);
        },
        [&] (int round)
        {
            auto& engine = processor.getTuningEngine();

            switch (round % 5)
            {
                case 0: engine.setScale ({ 0.0, 386.3, 702.0, 1200.0 }, "Triad"); break;
                case 1: engine.setTonic (round % 12); break;
                case 2: engine.setOctaveStretch (1.0f + 0.01f * (float) (round % 20)); break;
                case 3: EXPECT_GE (engine.getScaleIntervals().size(), 1u); break;
                default: engine.setScaleDegree (1 + round % 3, 100.0 + round % 50); break;
            }

            juce::ignoreUnused (engine.getScaleName(), processor.getCustomState());
        });

    EXPECT_EQ (nonFiniteSamples, 0);
}

TEST_F (ProcessorConcurrency, StateSavedAndRestoredWhileRendering)
{
    // A second state to alternate with: other parameters, another scale and tonic, another name.
    juce::MemoryBlock initial, changed;
    processor.getStateInformation (initial);
    processor.getParameterTree().getParameter ("damping")->setValueNotifyingHost (0.9f);
    processor.getParameterTree().getParameter ("tuning_temperamentPreset")->setValueNotifyingHost (0.3f);
    processor.getTuningEngine().setTonic (5);
    processor.getPresetManager().setCurrentPresetName ("Changed");
    processor.getStateInformation (changed);
    // The test alternates between these two states, so they must differ for a restore to change
    // anything.
    ASSERT_NE (initial, changed);

    runTogether (
        400,
        [&] (int round)
        { renderBlock (round); },
        [&] (int round)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 9u);

            // Even rounds restore changed and odd rounds restore initial, so the last round, 399,
            // leaves initial in place.
            const auto& next = round % 2 == 0 ? changed : initial;
            processor.setStateInformation (next.getData(), (int) next.getSize());
        });

    EXPECT_EQ (nonFiniteSamples, 0);

    // Once the audio thread is done, the last restore reads back exactly.
    processor.setStateInformation (changed.getData(), (int) changed.getSize());
    juce::MemoryBlock readBack;
    processor.getStateInformation (readBack);
    // On a mismatch both states are printed as XML, so the differing attribute shows in the
    // failure.
    EXPECT_EQ (readBack, changed) << getXmlFromBinary (readBack)->toString() << "\n---- saved:\n"
                                  << getXmlFromBinary (changed)->toString();
}

} // namespace zelvane
