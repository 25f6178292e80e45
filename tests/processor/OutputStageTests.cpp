// The output stage as a musician meets it: the filter and the reverb mix turned while notes ring,
// All Sound Off and All Notes Off with the reverb on, and the reverb's tail long after the last
// note; and the reverb on its own against JUCE's, which it must match until its tail is far
// below hearing.

#include <gtest/gtest.h>

#include "StepMeasure.h"

#include "processor/OutputStage.h"
#include "processor/ZelvaneAudioProcessor.h"
#include "synth/VoiceOutputStage.h"

#include <cmath>
#include <memory>
#include <vector>

namespace zelvane
{

namespace
{
/** A processor at 48 kHz in blocks of 512, its parameters set in their own units, its left output recorded. */
struct Player
{
    Player()
    {
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void play (int numBlocks, juce::MidiBuffer midi = {})
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            processor->processBlock (buffer, midi);
            midi.clear();
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }

    int blocksIn (double seconds) const { return (int) std::ceil (seconds * sampleRate / blockSize); }
    size_t samplesIn (double seconds) const { return (size_t) std::lround (seconds * sampleRate); }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    std::unique_ptr<ZelvaneAudioProcessor> processor = std::make_unique<ZelvaneAudioProcessor>();
    juce::AudioBuffer<float> buffer { 2, blockSize };
    std::vector<float> left;
};

juce::MidiBuffer noteOns (std::initializer_list<int> notes, int channel = 1)
{
    juce::MidiBuffer midi;
    for (const auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
    return midi;
}

/** One past the last sample that is not exactly zero. */
size_t endOfSound (const std::vector<float>& samples)
{
    auto end = samples.size();
    while (end > 0 && juce::exactlyEqual (samples[end - 1], 0.0f))
        --end;
    return end;
}

double decibels (double x) { return 20.0 * std::log10 (x); }

float largestStep (const std::vector<float>& samples, size_t from, size_t to)
{
    auto largest = 0.0f;
    for (auto i = std::max<size_t> (from, 1); i < std::min (to, samples.size()); ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - 1]));
    return largest;
}

/** The processor's reverb settings at a mix. */
juce::Reverb::Parameters reverbSettings (float mix)
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.7f;
    parameters.damping = 0.4f;
    parameters.wetLevel = mix;
    parameters.dryLevel = 1.0f - 0.5f * mix;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}
} // namespace

TEST (OutputStage, TheFilterAndTheReverbMixChangeWithoutAStepWhileNotesRing)
{
    // Two keys held, one setting changed after a second. A clean signal measures 2 to 3; the low
    // keys' slow waveforms show a jump most plainly.
    struct Case
    {
        const char* name;
        int lowKey, highKey;
        bool filterOn;
        float cutoff, mix;
        const char* changed;
        float to;
    };
    const Case cases[] = {
        { "LP Filter on, cutoff 200 Hz", 57, 64, false, 200.0f, 0.0f, "lpFilterEnabled", 1.0f },
        { "LP Filter on, cutoff 1 kHz", 57, 64, false, 1000.0f, 0.0f, "lpFilterEnabled", 1.0f },
        { "LP Filter off, cutoff 200 Hz", 57, 64, true, 200.0f, 0.0f, "lpFilterEnabled", 0.0f },
        { "LP Cutoff 200 Hz to 20 kHz", 36, 43, true, 200.0f, 0.0f, "lpFilterCutoff", 20000.0f },
        { "LP Cutoff 20 kHz to 200 Hz", 36, 43, true, 20000.0f, 0.0f, "lpFilterCutoff", 200.0f },
        { "LP Cutoff 500 Hz to 5 kHz", 57, 64, true, 500.0f, 0.0f, "lpFilterCutoff", 5000.0f },
        { "Reverb 0 to 1", 57, 64, false, 20000.0f, 0.0f, "reverbMix", 1.0f },
        { "Reverb 1 to 0", 57, 64, false, 20000.0f, 1.0f, "reverbMix", 0.0f },
    };

    for (const auto& c : cases)
    {
        Player player;
        player.set ("humanize", 0.0f);
        player.set ("lpFilterEnabled", c.filterOn ? 1.0f : 0.0f);
        player.set ("lpFilterCutoff", c.cutoff);
        player.set ("reverbMix", c.mix);
        player.play (player.blocksIn (1.0), noteOns ({ c.lowKey, c.highKey }));

        const auto at = player.left.size();
        player.set (c.changed, c.to);
        player.play (player.blocksIn (0.3));

        const auto before = largestStepAgainstSlope (player.left, at - 9600, at - 1, 48);
        const auto after = largestStepAgainstSlope (player.left, at, player.left.size() - 1, 48);
        EXPECT_LT (before, 3.5) << c.name;
        EXPECT_LT (after, 3.5) << c.name;
    }
}

TEST (OutputStage, AllSoundOffSilencesTheReverbTooButAllNotesOffLeavesItRinging)
{
    struct Case
    {
        const char* name;
        float mix;
        int controller;
    };
    const Case cases[] = {
        { "All Sound Off, Reverb 0.3", 0.3f, 120 },
        { "All Sound Off, Reverb 1", 1.0f, 120 },
        { "All Notes Off, Reverb 0.3", 0.3f, 123 },
    };

    for (const auto& c : cases)
    {
        Player player;
        player.set ("reverbMix", c.mix);
        player.play (player.blocksIn (0.5), noteOns ({ 40, 57, 64 }));
        const auto held = largestMagnitude (player.left, player.left.size() - player.samplesIn (0.1));

        // The message comes in the middle of a block.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, c.controller, 0), 100);
        const auto at = player.left.size() + 100;
        player.play (player.blocksIn (0.6), midi);

        EXPECT_LT (largestStepAgainstSlope (player.left, at - 4800, player.left.size() - 1, 48), 5.0) << c.name;

        if (c.controller == 120)
        {
            // The voices and the reverb fade out over 5 ms: silent from then on.
            EXPECT_EQ (largestMagnitude (player.left, at + player.samplesIn (0.006)), 0.0f) << c.name;
        }
        else
        {
            // Released notes and their reverb ring on: above -40 dB of the held chord half a second later.
            const auto later = largestMagnitude (player.left, at + player.samplesIn (0.5), at + player.samplesIn (0.55));
            EXPECT_GT (decibels (later / held), -40.0) << c.name;
        }
    }
}

TEST (OutputStage, ANoteOnAnotherChannelRingsOnThroughAllSoundOffWithoutAStep)
{
    // All Sound Off on channel 1 empties the shared reverb; the note held on channel 2 sounds on,
    // and its reverb comes back without a step.
    Player player;
    player.play (player.blocksIn (0.5), noteOns ({ 40 }, 2));
    const auto held = largestMagnitude (player.left, player.left.size() - player.samplesIn (0.1));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 100);
    const auto at = player.left.size() + 100;
    player.play (player.blocksIn (0.6), midi);

    EXPECT_LT (largestStepAgainstSlope (player.left, at - 4800, player.left.size() - 1, 48), 3.5);
    EXPECT_GT (decibels (largestMagnitude (player.left, at + player.samplesIn (0.5)) / held), -10.0);
}

TEST (OutputStage, TheReverbTailEndsInTrueSilenceWithoutAStep)
{
    for (const auto mix : { 0.3f, 1.0f })
    {
        // A short note, released after half a second; twenty seconds after it.
        Player player;
        player.set ("reverbMix", mix);
        player.set ("material", 3.0f); // aluminium
        player.set ("humSustain", 0.0f);
        player.play (player.blocksIn (0.5), noteOns ({ 60 }));

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        const auto released = player.left.size();
        player.play (player.blocksIn (20.0), off);

        // The tail still rings a second after the release, and is over, down to exact zeros, ten
        // seconds after it.
        EXPECT_GT (decibels (largestMagnitude (player.left, released + player.samplesIn (1.0), released + player.samplesIn (1.1))),
                   -60.0)
            << mix;

        const auto end = endOfSound (player.left);
        ASSERT_GT (end, released) << mix;
        EXPECT_LT (end, released + player.samplesIn (10.0)) << mix << ": " << decibels (largestMagnitude (player.left, end - 4800));
        EXPECT_LT (largestStepAgainstSlope (player.left, end - 4800, end + 48, 48), 5.0) << mix;
    }
}

TEST (OutputStage, ResetEmptiesTheFilterAndTheReverbAsAFreshPrepareDoes)
{
    struct Case
    {
        const char* name;
        OutputStage::Settings settings;
    };
    // At the mix whose wet level prepare sets, so that JUCE's reverb in a fresh stage does not
    // glide from another mix.
    const Case cases[] = { { "filter on at 200 Hz", { true, 200.0f, 0.3f } },
                           { "filter off", { false, 20000.0f, 0.3f } },
                           { "filter on at 1 kHz", { true, 1000.0f, 0.3f } } };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;

    const auto playClick = [] (OutputStage& stage, const OutputStage::Settings& settings)
    {
        juce::AudioBuffer<float> click (2, blockSize);
        click.clear();
        click.setSample (0, 0, 0.5f);
        click.setSample (1, 0, -0.5f);
        stage.process (click, {}, settings);
        return std::vector<float> (click.getReadPointer (0), click.getReadPointer (0) + blockSize);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputStage fresh, used, notReset;
        for (auto* stage : { &fresh, &used, &notReset })
            stage->prepare ({ rate, (juce::uint32) blockSize, 2 });

        // A tenth of a second of loud noise leaves both the filter and the reverb ringing.
        juce::Random random (7);
        for (auto* stage : { &used, &notReset })
        {
            for (int block = 0; block < 10; ++block)
            {
                juce::AudioBuffer<float> noise (2, blockSize);
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        noise.setSample (channel, i, 1.5f * (2.0f * random.nextFloat() - 1.0f));
                stage->process (noise, {}, c.settings);
            }
        }

        used.reset();

        // The fresh stage's dry gain glides from prepare's level over 10 ms of silence first.
        for (int block = 0; block < 2; ++block)
        {
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();
            fresh.process (silence, {}, c.settings);
        }

        const auto expected = playClick (fresh, c.settings);
        EXPECT_EQ (playClick (used, c.settings), expected);
        EXPECT_NE (playClick (notReset, c.settings), expected); // what the noise leaves without a reset
    }
}

TEST (OutputStageReverb, SoundsAsJucesReverbUntilItsTailIsFarBelowHearingAndThenFallsSilent)
{
    struct Case
    {
        double rate;
        int blockSize;
        int numChannels;
        float mix;
    };
    const Case cases[] = { { 48000.0, 512, 2, 0.3f }, { 44100.0, 100, 2, 1.0f }, { 96000.0, 1000, 1, 0.6f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.blockSize << ", " << c.numChannels
                                         << " channels, mix " << c.mix);
        const auto settings = reverbSettings (c.mix);

        OutputStage::Reverb reverb;
        reverb.prepare (c.rate, settings);

        // JUCE's reverb takes settings handed to it before its rate without a glide.
        juce::Reverb reference;
        reference.setParameters (settings);
        reference.setSampleRate (c.rate);

        // A third of a second of noise, then silence for 30 seconds.
        juce::Random random (1234);
        const auto noiseSamples = (int) (c.rate / 3.0);
        const auto totalSamples = (int) (30.0 * c.rate);
        juce::AudioBuffer<float> ours (c.numChannels, c.blockSize), theirs (c.numChannels, c.blockSize);
        std::vector<float> out, expected;

        for (int done = 0; done < totalSamples; done += c.blockSize)
        {
            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                    ours.setSample (channel, i, done + i < noiseSamples ? 0.3f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);

            theirs.makeCopyOf (ours);
            reverb.setParameters (settings);
            reverb.process (ours, 0, c.blockSize);
            reference.setParameters (settings);

            if (c.numChannels == 2)
                reference.processStereo (theirs.getWritePointer (0), theirs.getWritePointer (1), c.blockSize);
            else
                reference.processMono (theirs.getWritePointer (0), c.blockSize);

            out.insert (out.end(), ours.getReadPointer (0), ours.getReadPointer (0) + c.blockSize);
            expected.insert (expected.end(), theirs.getReadPointer (0), theirs.getReadPointer (0) + c.blockSize);
        }

        // Sample for sample JUCE's reverb until the two part.
        size_t parted = 0;
        while (parted < out.size() && juce::exactlyEqual (out[parted], expected[parted]))
            ++parted;

        ASSERT_LT (parted, out.size()) << "never silent";
        ASSERT_GT (parted, (size_t) noiseSamples);

        // They part only after JUCE's tail has stayed below -90 dBFS at full mix for a second ...
        const auto hold = (size_t) (OutputStage::Reverb::holdSeconds * c.rate);
        EXPECT_LT (largestMagnitude (expected, parted - hold, parted), OutputStage::Reverb::quietWetPeak * c.mix);

        // ... while JUCE's rings on forever, at -117 dBFS and more at full mix ...
        const auto lastSecond = out.size() - (size_t) c.rate;
        EXPECT_GT (decibels (largestMagnitude (expected, lastSecond) / c.mix), -120.0);

        // ... and within seconds of that, over a smooth fade, the output is all zeros.
        EXPECT_LT ((double) parted / c.rate, 15.0);
        const auto end = endOfSound (out);
        EXPECT_LE (end, parted + (size_t) std::lround (0.005 * c.rate));

        // The fade steps no further from one sample to the next than the tail itself does, or than
        // 2 % of its peak: cut off instead, it would step by its whole level.
        EXPECT_LE (largestStep (out, parted, end + 1),
                   std::max (largestStep (expected, parted - hold, parted), 0.02f * largestMagnitude (expected, parted - hold, parted)));
    }
}

TEST (OutputStageReverb, AllSoundOffFadesItOverTheVoicesEndFadeAndEmptiesIt)
{
    for (const auto rate : { 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        VoiceOutputStage voiceTail;
        voiceTail.prepare (rate);

        OutputStage::Reverb reverb;
        reverb.prepare (rate, reverbSettings (1.0f));

        // A ringing tail from a burst of noise, then All Sound Off.
        const auto numSamples = (int) rate;
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (99);
        buffer.clear();
        for (int i = 0; i < numSamples / 10; ++i)
            buffer.setSample (0, i, 2.0f * random.nextFloat() - 1.0f);

        const auto at = numSamples / 2;
        reverb.process (buffer, 0, at);
        ASSERT_GT (buffer.getMagnitude (0, at - 100, 100), 1.0e-3f);

        reverb.fadeOutNow();
        reverb.process (buffer, at, numSamples - at);

        std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
        EXPECT_EQ (endOfSound (left), (size_t) (at + voiceTail.getEndFadeSamples()));
        EXPECT_LT (largestStepAgainstSlope (left, (size_t) at - 480, (size_t) at + 480, 48), 5.0);

        // Emptied: a click after the fade rings on its own, with nothing of the old tail in it.
        juce::AudioBuffer<float> click (2, numSamples);
        click.clear();
        click.setSample (0, 0, 1.0f);
        reverb.process (click, 0, numSamples);

        OutputStage::Reverb fresh;
        fresh.prepare (rate, reverbSettings (1.0f));
        juce::AudioBuffer<float> freshClick (2, numSamples);
        freshClick.makeCopyOf (click);
        freshClick.clear();
        freshClick.setSample (0, 0, 1.0f);
        fresh.process (freshClick, 0, numSamples);

        for (int i = 0; i < numSamples; i += 97)
            ASSERT_FLOAT_EQ (click.getSample (0, i), freshClick.getSample (0, i)) << i;
    }
}

} // namespace zelvane
