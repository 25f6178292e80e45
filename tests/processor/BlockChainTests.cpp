/*
 * Checks the processor's block path from MIDI to output. The static OutputStage helpers are tested
 * alone first: the soft clip's curve and the one-pole low-pass coefficient. A fixture then
 * replaces the synthesiser's voices with one voice that adds a constant level, so the soft clip,
 * the low-pass filter, the meters and the reverb act on a known flat signal. Other tests check the
 * held-note bitmasks written by both the audio thread and another thread, the reverb settings
 * derived from the mix, tuning parameters reaching the engine, and the fixed answers a host asks
 * for.
 */
#include <gtest/gtest.h>
#include "ProcessorTestAccess.h"

#include "processor/OutputStage.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <limits>
#include <memory>

namespace zelvane
{

TEST (OutputStage, SoftClipPassesTheKneeAndBendsTowardsOne)
{
    struct Case
    {
        float input, expected, tolerance;
    };

    // Up to 0.9 in size the input passes unchanged; beyond it the curve bends, reaching 0.976159
    // at 1 and exactly 1 from 2 on, and negative inputs mirror positive ones. A zero tolerance
    // marks the values that must come out exact.
    for (const auto& c : { Case { 0.9f, 0.9f, 0.0f }, Case { -0.9f, -0.9f, 0.0f }, Case { 0.5f, 0.5f, 0.0f },
                           Case { 1.0f, 0.976159f, 1.0e-6f }, Case { -1.0f, -0.976159f, 1.0e-6f },
                           Case { 1.5f, 0.9999987f, 1.0e-6f }, Case { 2.0f, 1.0f, 0.0f }, Case { 50.0f, 1.0f, 0.0f },
                           Case { -50.0f, -1.0f, 0.0f }, Case { 0.0f, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (c.input);
        EXPECT_NEAR (OutputStage::softClip (c.input), c.expected, c.tolerance);
    }
}

TEST (OutputStage, SoftClipJoinsTheLineAtPointNineWithoutAStep)
{
    // The smallest float above 0.9: the bent part must start at the line's own value, so there is
    // no jump at the knee.
    const float justAbove = std::nextafter (0.9f, 1.0f);
    EXPECT_NEAR (OutputStage::softClip (justAbove), justAbove, 1.0e-6f);
}

TEST (OutputStage, LowPassCoefficientFollowsCutoffAndRate)
{
    struct Case
    {
        float cutoff;
        double rate;
        float step;
    };

    // The expected steps equal 1 − exp(−2π·cutoff/rate): at 1 kHz and 44.1 kHz, exp(−0.142476) =
    // 0.867208 leaves 0.132792, and 20 kHz leaves 0.942128. The step is the share of the gap to
    // the input that the filter closes each sample.
    for (const auto& c : { Case { 20000.0f, 44100.0, 0.942128f }, Case { 1000.0f, 44100.0, 0.132792f } })
    {
        SCOPED_TRACE (c.cutoff);
        EXPECT_NEAR (1.0f - OutputStage::onePoleLowPassCoefficient (c.cutoff, c.rate), c.step, 1.0e-6f);
    }
}

namespace
{
// A voice that adds a constant level to every channel while its note is held; it lets the tests see the
// processor's own output stage without the bells' sound in the way.
struct ConstantSound : juce::SynthesiserSound
{
    // Claims every note and channel, so any note-on starts the one voice.
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

struct ConstantVoice : juce::SynthesiserVoice
{
    explicit ConstantVoice (float levelToUse) : level (levelToUse) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    // Ends at once whatever allowTailOff says, so the block holding a note-off at sample 0 renders
    // nothing from this voice and the tests see a clean drop to silence.
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int numSamples) override
    {
        // Adds rather than overwrites, over the requested range [start, start + numSamples) on
        // every channel, so a block rendered in parts keeps each part's samples.
        if (isVoiceActive())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = start; i < start + numSamples; ++i)
                    buffer.addSample (channel, i, level);
    }

    // The constant added to each sample, before the processor's clip, filter and reverb.
    float level;
};

class ProcessorBlock : public ::testing::Test
{
protected:
    // A fresh processor per test, prepared at 44.1 kHz for blocks of up to 256 samples; the filter
    // expectations below use this rate.
    void SetUp() override
    {
        processor = std::make_unique<ZelvaneAudioProcessor>();
        processor->prepareToPlay (44100.0, 256);
    }

    // Removes every voice and sound and installs a single ConstantVoice with a sound it plays; the
    // synthesiser takes ownership of both. With one voice, one note sounds at a time.
    void useConstantVoice (float level)
    {
        ProcessorTestAccess::clearVoices (*processor);
        ProcessorTestAccess::synth (*processor).clearSounds();
        ProcessorTestAccess::synth (*processor).addVoice (new ConstantVoice (level));
        ProcessorTestAccess::synth (*processor).addSound (new ConstantSound());
    }

    // Takes the value in the parameter's own units and normalises it as a host would, so
    // ("lpFilterCutoff", 1000) means 1 kHz.
    void setParameter (const char* id, float value)
    {
        auto* parameter = processor->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The MIDI buffer is taken by value, so processBlock works on a copy and the caller's list
    // stays as it was.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer midi = {})
    {
        processor->processBlock (buffer, midi);
    }

    // Every message goes at sample 0, so it acts from the block's first sample.
    static juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& message : messages)
            midi.addEvent (message, 0);
        return midi;
    }

    // Notes 0–63 live in word 0 and 64–127 in word 1, at bit note & 63: note 127 is bit 63 of word
    // 1, and note 64 is bit 0 of word 1.
    bool isHeld (int note) const
    {
        const auto word = ProcessorTestAccess::heldNoteMasks (*processor)[note < 64 ? 0u : 1u].load();
        return ((word >> (note & 63)) & 1u) != 0;
    }

    std::unique_ptr<ZelvaneAudioProcessor> processor;
};
} // namespace

TEST_F (ProcessorBlock, HeldNoteMasksFollowNoteOnsAndNoteOffsOnAnyChannel)
{
    juce::AudioBuffer<float> buffer (2, 64);

    // Notes 63 and 0 set the top and bottom bits of word 0, and 64 and 127 those of word 1, on
    // four different channels, so each word reads (1 << 63) | 1.
    process (buffer, midiOf ({ juce::MidiMessage::noteOn (1, 63, 0.5f), juce::MidiMessage::noteOn (16, 64, 0.5f),
                               juce::MidiMessage::noteOn (3, 0, 0.5f), juce::MidiMessage::noteOn (2, 127, 0.5f) }));
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (*processor)[0].load(), (std::uint64_t { 1 } << 63) | 1u);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (*processor)[1].load(), (std::uint64_t { 1 } << 63) | 1u);

    // A note-on with velocity 0 is a note-off; a note-off for a note that is not held changes nothing.
    process (buffer, midiOf ({ juce::MidiMessage (0x90, 63, 0), juce::MidiMessage::noteOff (5, 64),
                               juce::MidiMessage::noteOff (1, 12) }));
    EXPECT_FALSE (isHeld (63));
    // Note 64 was held on channel 16 and released on channel 5, so the masks track notes, not
    // channels.
    EXPECT_FALSE (isHeld (64));
    EXPECT_TRUE (isHeld (0));
    EXPECT_TRUE (isHeld (127));

    // Controllers, the sustain pedal and all-notes-off leave the masks alone.
    process (buffer, midiOf ({ juce::MidiMessage::allNotesOff (1), juce::MidiMessage::controllerEvent (1, 64, 127),
                               juce::MidiMessage::pitchWheel (1, 0) }));
    EXPECT_TRUE (isHeld (0));
    EXPECT_TRUE (isHeld (127));
}

TEST_F (ProcessorBlock, NotesOutsideTheMidiRangeMarkNoBit)
{
    // A damaged event can carry a note byte above 127, which must not mark note 72 (200 - 128) instead.
    const juce::uint8 damagedNoteOn[] = { 0x90, 200, 100 };
    juce::MidiBuffer midi;
    midi.addEvent (damagedNoteOn, 3, 0);
    juce::AudioBuffer<float> buffer (2, 16);
    process (buffer, midi);

    // setNoteHeld is called directly with values outside 0–127, the extremes of int included, and
    // none of them may set a bit in either word.
    for (const auto note : { -1, 128, 200, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        processor->setNoteHeld (note, true);

    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (*processor)[0].load(), 0u);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (*processor)[1].load(), 0u);
}

TEST_F (ProcessorBlock, ASecondWriterNeverLosesABit)
{
    juce::AudioBuffer<float> buffer (2, 16);
    std::atomic<bool> done { false };

    // This thread flips the even notes on and off 2000 times while the audio thread sets the odd
    // ones in the same words; a write that replaced a whole word would drop an odd note or bring
    // back an even one. The last round, 1999, is odd, so every even note ends released.
    std::thread pageKeyboard ([&]
                              {
        for (int round = 0; round < 2000; ++round)
            for (int note = 0; note < 128; note += 2)
                processor->setNoteHeld (note, round % 2 == 0);
        done = true; });

    // Odd notes go on in the audio thread's blocks while the other thread flips the even ones.
    for (int note = 1; note < 128; note += 2)
        process (buffer, midiOf ({ juce::MidiMessage::noteOn (1, note, 0.5f) }));

    pageKeyboard.join();
    // Confirms the other thread ran to its end before the masks are read.
    ASSERT_TRUE (done.load());

    for (int note = 1; note < 128; note += 2)
        EXPECT_TRUE (isHeld (note)) << note;
    for (int note = 0; note < 128; note += 2)
        EXPECT_FALSE (isHeld (note)) << note;
}

TEST_F (ProcessorBlock, MetersHoldThePeakAndFallByPointEightFivePerBlock)
{
    // 0.5 is below the clip's knee, so the meters read the voice's level unchanged.
    useConstantVoice (0.5f);
    juce::AudioBuffer<float> buffer (3, 128); // three channels: the reverb leaves the block unchanged

    process (buffer, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    EXPECT_FLOAT_EQ (ProcessorTestAccess::meterLevels (*processor)[0].load(), 0.5f);
    EXPECT_FLOAT_EQ (ProcessorTestAccess::meterLevels (*processor)[1].load(), 0.5f);

    process (buffer, midiOf ({ juce::MidiMessage::noteOff (1, 60) }));
    // The note-off at sample 0 silences the voice for the whole block, so the meter falls once:
    // 0.5 × 0.85 = 0.425.
    EXPECT_FLOAT_EQ (ProcessorTestAccess::meterLevels (*processor)[0].load(), 0.425f);
    EXPECT_FLOAT_EQ (ProcessorTestAccess::meterLevels (*processor)[1].load(), 0.425f);
}

TEST_F (ProcessorBlock, MoreThanTwoChannelsAreClippedEverywhereButFilteredOnlyOnTheFirstTwo)
{
    // Level 1 is above the knee, so every channel is clipped to softClip(1); the 1 kHz filter then
    // acts on channels 0 and 1 only.
    useConstantVoice (1.0f);
    setParameter ("lpFilterEnabled", 1.0f);
    setParameter ("lpFilterCutoff", 1000.0f);
    juce::AudioBuffer<float> buffer (3, 4);

    process (buffer, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));

    const float clipped = OutputStage::softClip (1.0f);
    const float step = 1.0f - OutputStage::onePoleLowPassCoefficient (1000.0f, 44100.0);
    // The filter starts from empty memory: sample 0 is step × clipped, and sample 1 closes the
    // same share of the remaining gap. The product with the clipped value shows that clipping
    // comes before filtering.
    EXPECT_NEAR (buffer.getSample (0, 0), step * clipped, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 0), step * clipped, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, 1), step * clipped + step * (clipped - step * clipped), 1.0e-6f);
    // Channel 2 holds the clipped level on every sample, unfiltered.
    EXPECT_FLOAT_EQ (buffer.getSample (2, 0), clipped);
    EXPECT_FLOAT_EQ (buffer.getSample (2, 3), clipped);
}

TEST_F (ProcessorBlock, LowPassMemoryCarriesAcrossBlocks)
{
    useConstantVoice (0.5f);
    setParameter ("lpFilterEnabled", 1.0f);
    setParameter ("lpFilterCutoff", 200.0f);
    // One-sample blocks on three channels, so each block is one filter step and the reverb stays
    // out.
    juce::AudioBuffer<float> buffer (3, 1);

    process (buffer, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    const float afterOne = buffer.getSample (0, 0);
    process (buffer);
    const float step = 1.0f - OutputStage::onePoleLowPassCoefficient (200.0f, 44100.0);
    // The second block continues from the first block's output rather than from zero: afterOne +
    // step × (0.5 − afterOne).
    EXPECT_NEAR (buffer.getSample (0, 0), afterOne + step * (0.5f - afterOne), 1.0e-7f);
}

TEST_F (ProcessorBlock, SwitchingTheLowPassOnTakesUpTheSignalAsItIsNow)
{
    // Three channels keep the reverb out; blocks of 10 ms.
    useConstantVoice (0.5f);
    setParameter ("lpFilterCutoff", 200.0f);
    // 441 samples are 10 ms at 44.1 kHz.
    juce::AudioBuffer<float> buffer (3, 441);

    // Runs count blocks with the MIDI only in the first, and requires every sample of channels 0
    // and 1 to lie within [low, high]; a failed ASSERT returns from this call of the lambda only.
    const auto playBlocks = [&] (int count, juce::MidiBuffer midi, float low, float high)
    {
        for (int block = 0; block < count; ++block)
        {
            process (buffer, block == 0 ? midi : juce::MidiBuffer {});

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (buffer.getSample (channel, i) >= low && buffer.getSample (channel, i) <= high)
                        << "block " << block << " sample " << i << ": " << buffer.getSample (channel, i);
        }
    };

    // Filtered until it has settled on the note's level, then off while the note ends: switched
    // on again in the silence, it must not bring the old level back.
    setParameter ("lpFilterEnabled", 1.0f);
    // Twenty blocks, 200 ms, at a 200 Hz cutoff leave the filter settled on 0.5.
    playBlocks (20, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }), 0.0f, 0.5f);
    setParameter ("lpFilterEnabled", 0.0f);
    playBlocks (10, midiOf ({ juce::MidiMessage::noteOff (1, 60) }), 0.0f, 0.5f);
    setParameter ("lpFilterEnabled", 1.0f);
    // Exactly 0 in silence: the filter must not resume from the 0.5 it held when it was switched
    // off.
    playBlocks (10, {}, 0.0f, 0.0f);

    // Off while a note holds a steady level: switched on, the filter takes it up where it is.
    setParameter ("lpFilterEnabled", 0.0f);
    playBlocks (10, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }), 0.0f, 0.5f);
    // One more block must read exactly 0.5, so the level is steady before the filter comes on.
    playBlocks (1, {}, 0.5f, 0.5f);
    setParameter ("lpFilterEnabled", 1.0f);
    // Within 1e-6 of 0.5: switching on takes up the current level, with no dip from an empty
    // memory.
    playBlocks (10, {}, 0.5f - 1.0e-6f, 0.5f + 1.0e-6f);
}

TEST_F (ProcessorBlock, ReverbWetFollowsTheMixAndDryFallsToHalf)
{
    juce::AudioBuffer<float> buffer (2, 32);

    struct Case
    {
        float mix, wet, dry;
    };
    // Wet follows the mix and dry is 1 − 0.5 × mix, so 0.3 gives 0.85 and 1 gives 0.5; room size,
    // damping, width and freeze stay fixed at every mix.
    for (const auto& c : { Case { 0.0f, 0.0f, 1.0f }, Case { 1.0f, 1.0f, 0.5f }, Case { 0.3f, 0.3f, 0.85f } })
    {
        SCOPED_TRACE (c.mix);
        setParameter ("reverbMix", c.mix);
        // A block is processed after each change, and the reverb settings read back below must
        // already hold the new mix.
        process (buffer);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).wetLevel, c.wet);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).dryLevel, c.dry);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).roomSize, 0.7f);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).damping, 0.4f);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).width, 1.0f);
        EXPECT_FLOAT_EQ (ProcessorTestAccess::reverbParams (*processor).freezeMode, 0.0f);
    }
}

TEST_F (ProcessorBlock, MonoBlocksAreReverberatedAndTheRightMeterFalls)
{
    useConstantVoice (0.5f);
    setParameter ("reverbMix", 1.0f);
    // Two channels, so the reverb runs and the right meter gets a level.
    juce::AudioBuffer<float> stereo (2, 128);
    process (stereo, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    const float right = ProcessorTestAccess::meterLevels (*processor)[1].load();
    ASSERT_GT (right, 0.0f);

    juce::AudioBuffer<float> mono (1, 2048);
    process (mono);
    // The mono block has no right channel, so the right meter only falls once, by the factor 0.85.
    EXPECT_FLOAT_EQ (ProcessorTestAccess::meterLevels (*processor)[1].load(), right * 0.85f);

    // Fully wet, the mono block carries the reverb's tail rather than the flat input.
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        lowest = std::min (lowest, mono.getSample (0, i));
        highest = std::max (highest, mono.getSample (0, i));
    }
    EXPECT_GT (highest - lowest, 1.0e-3f);
}

TEST_F (ProcessorBlock, TuningParametersReachTheEngineAboveTheirThresholds)
{
    setParameter ("tuning_masterTune", 440.1f);
    // A master tune of 440.1 must reach the engine, and note 69 must sound at it.
    EXPECT_NEAR (processor->getTuningEngine().getMasterTune(), 440.1, 1.0e-4);
    EXPECT_NEAR (processor->getTuningEngine().getFrequencyForNote (69), 440.1, 1.0e-3);

    setParameter ("tuning_octaveStretch", 1.25f);
    EXPECT_FLOAT_EQ (processor->getTuningEngine().getOctaveStretch(), 1.25f);

    setParameter ("tuning_pitchBendRange", 12.0f);
    EXPECT_FLOAT_EQ (processor->getTuningEngine().getPitchBendRange(), 12.0f);

    setParameter ("tuning_temperamentPreset", 8.0f);
    EXPECT_EQ (processor->getTuningEngine().getTemperamentPreset(), 8);

    // "Custom" stores the index and keeps the scale.
    const auto scale = processor->getTuningEngine().getScaleIntervals();
    setParameter ("tuning_temperamentPreset", 10.0f);
    EXPECT_EQ (processor->getTuningEngine().getTemperamentPreset(), 10);
    EXPECT_EQ (processor->getTuningEngine().getScaleIntervals(), scale);
}

TEST_F (ProcessorBlock, ReportsTheFixedFactsAHostAsksFor)
{
    // A plain instrument: no tail, one unnamed program, no input channels and one stereo output
    // bus named "Output".
    EXPECT_EQ (processor->getName(), "Zelvane");
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
}

} // namespace zelvane
