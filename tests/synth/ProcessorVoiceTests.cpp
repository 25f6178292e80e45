// The voices inside the processor: their creation and preparation, the per-block parameter
// snapshot, and a MIDI note travelling from the block to the sound and the list of sounding notes.

#include "BellVoiceTestSupport.h"
#include "ProcessorTestAccess.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <utility>
#include <vector>

namespace zelvane
{

namespace
{
// The fixture prepares the processor at this rate, so every test sees its voices already prepared
// for 48 kHz.
constexpr double processorRate = 48000.0;
constexpr int processorBlockSize = 256;

// Each test gets a fresh processor, prepared in the constructor before the test body runs, and a
// stereo buffer one block long.
class ProcessorVoices : public ::testing::Test
{
protected:
    ProcessorVoices()
    {
        processor.prepareToPlay (processorRate, processorBlockSize);
    }

    // Relies on every synth voice being a BellVoice; the first test asserts this for all 16
    // voices.
    BellVoice& voice (int index)
    {
        return *dynamic_cast<BellVoice*> (ProcessorTestAccess::synth (processor).getVoice (index));
    }

    // Takes the value in the parameter's own range and converts it to the normalised 0..1 form
    // that setValueNotifyingHost expects, so 3.0 for "material" stays 3.0 when read back raw.
    void setRaw (const char* id, float value)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the unnormalised atomic value, the one each block copies into the voices.
    float raw (const char* id)
    {
        return processor.getParameterTree().getRawParameterValue (id)->load();
    }

    // Clearing first means any signal found in the buffer afterwards came from this one block.
    void process (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    ZelvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, processorBlockSize };
};
}

TEST_F (ProcessorVoices, SixteenPreparedBellVoicesShareTheTuningEngine)
{
    ASSERT_EQ (ProcessorTestAccess::synth (processor).getNumVoices(), 16);
    ASSERT_EQ (ProcessorTestAccess::synth (processor).getNumSounds(), 1);
    EXPECT_NE (dynamic_cast<BellSound*> (ProcessorTestAccess::synth (processor).getSound (0).get()), nullptr);

    for (int i = 0; i < 16; ++i)
    {
        ASSERT_NE (dynamic_cast<BellVoice*> (ProcessorTestAccess::synth (processor).getVoice (i)), nullptr);
        // Pointer equality: every voice holds the processor's one tuning engine, not a copy of it.
        EXPECT_EQ (BellVoiceProbe (voice (i)).tuningEngine(), &processor.getTuningEngine());

        // Prepared for the host's rate: a 25 ms onset is 1200 samples at 48 kHz.
        VoiceSettings::plain().applyTo (voice (i));
        // 8192 is the pitch wheel's centre, so the note starts unbent.
        voice (i).startNote (69, 1.0f, ProcessorTestAccess::synth (processor).getSound (0).get(), 8192);
        EXPECT_EQ (BellVoiceProbe (voice (i)).onsetLength(), 1200);
    }
}

TEST_F (ProcessorVoices, EveryBlockCopiesTheThirtyEightSoundParametersIntoEveryVoice)
{
    // Each parameter moved off its default, in the order the voice holds them.
    const std::pair<const char*, float> values[] = {
        { "inharmonicity", 0.11f },
        { "damping", 0.12f },
        { "overtoneBrightness", 0.13f },
        { "acousticBrightness", 0.14f },
        { "airAbsorption", 0.15f },
        { "airAbsorptionTime", 3.3f },
        { "strikePosition", 0.16f },
        { "malletHardness", 0.17f },
        { "material", 3.0f },
        { "bloomSpeed", 0.18f },
        { "bloomAmount", 0.19f },
        { "bloomFineEnabled", 1.0f },
        { "bloomSpeedLow", 0.21f },
        { "bloomSpeedMid", 0.22f },
        { "bloomSpeedHigh", 0.23f },
        { "bloomAmountLow", 0.24f },
        { "bloomAmountMid", 0.25f },
        { "bloomAmountHigh", 0.26f },
        { "shimmer", 0.27f },
        { "unisonCount", 3.0f },
        { "unisonDetune", 12.5f },
        { "octaveBlendSub", 0.28f },
        { "octaveBlendOct", 0.29f },
        { "stereoSpread", 0.31f },
        { "partialTuning", -42.5f },
        { "pitchEnvelope", 0.32f },
        { "pitchEnvTime", 77.0f },
        { "velocityCurve", 2.0f },
        { "nonlinearEffects", 0.33f },
        { "strikeNoiseChar", 1.0f },
        { "attackLevel", 0.34f },
        { "outputGain", -7.5f },
        { "strikeTime", 44.4f },
        { "brilliance", 55.5f },
        { "bodyTime", 2345.0f },
        { "humSustain", 66.6f },
        { "humanize", 0.35f },
        { "highFidelity", 1.0f },
    };

    for (const auto& [id, value] : values)
        setRaw (id, value);

    juce::MidiBuffer midi;
    // An empty MIDI block is enough, since the copy happens on every block whether or not notes
    // arrive.
    process (midi);

    for (int i = 0; i < 16; ++i)
    {
        const auto block = BellVoiceProbe (voice (i)).parameterBlock();

        // Pairs block slot p with values[p] by position, so the table's order must match the
        // voice's slot order.
        for (size_t p = 0; p < block.size(); ++p)
        {
            // The 1e-4 tolerance allows for the normalised round trip in setRaw.
            EXPECT_NEAR (raw (values[p].first), values[p].second, 1e-4f) << values[p].first;
            // Exact equality: the voice holds the same float the parameter tree holds.
            EXPECT_EQ (block[p], raw (values[p].first)) << "voice " << i << ": " << values[p].first;
        }
    }
}

TEST_F (ProcessorVoices, MidiNoteSoundsSetsItsHeldBitAndIsListedWithItsFrequency)
{
    processor.getTuningEngine().setMasterTune (432.0);

    juce::MidiBuffer midi;
    // The two notes start at sample offsets 10 and 20 inside the same block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.9f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 30, 0.9f), 20);
    process (midi);

    EXPECT_GT (buffer.getMagnitude (0, 0, processorBlockSize), 0.0f);
    EXPECT_GT (buffer.getMagnitude (1, 0, processorBlockSize), 0.0f);
    // The masks are 64-bit words indexed by note / 64, with the bit at note % 64: note 69 gives
    // word 1, bit 5, and note 30 gives word 0, bit 30.
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1].load(), std::uint64_t { 1 } << 5);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), std::uint64_t { 1 } << 30);

    std::vector<int> notes;
    std::vector<double> frequencies;
    processor.getActiveNotes (notes, frequencies);
    ASSERT_EQ (notes, (std::vector<int> { 69, 30 }));
    EXPECT_DOUBLE_EQ (frequencies[0], 432.0);
    EXPECT_DOUBLE_EQ (frequencies[1], processor.getTuningEngine().getFrequencyForNote (30));

    // A bend of the sounding note shows in the listed frequency, as it does in the sound.
    midi.clear();
    // 16383 is the wheel's top, 8191 steps above the 8192 centre. With a two-semitone range this
    // raises the note by 2/12 × 8191/8192 of an octave.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    process (midi);
    processor.getActiveNotes (notes, frequencies);
    EXPECT_NEAR (frequencies[0], 432.0 * std::exp2 (2.0 / 12.0 * 8191.0 / 8192.0), 1e-6);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    process (midi);
    // The note-off clears the held bit at once, even though the voice keeps sounding.
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1].load(), 0u);
    processor.getActiveNotes (notes, frequencies);
    EXPECT_EQ (notes.size(), 2u);             // still ringing in its release
    EXPECT_DOUBLE_EQ (frequencies[0], 432.0); // the note-off cleared the bend
}

} // namespace zelvane
