// The output stage through the built bundle, as a musician meets it in a host at 48 kHz / 512:
// the low-pass switched on and its cutoff opened while keys ring, All Sound Off with the reverb
// on, and the reverb's tail long after the last note.

#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "StepMeasure.h"

#include <cmath>
#include <map>
#include <vector>

namespace zelvane
{

namespace
{
/** A hosted instance at 48 kHz in blocks of 512, its parameters reached by ID (normalised values),
    its left output recorded. */
struct OutputPlayer
{
    OutputPlayer()
    {
        instance = HostedPlugin::create (sampleRate, blockSize);

        if (instance == nullptr)
            return;

        const auto own = HostedPlugin::ownParameters (*instance);
        for (size_t i = 0; i < expectedParameters.size() && (int) i < own.size(); ++i)
            byID[expectedParameters[i].id] = own[(int) i];

        instance->prepareToPlay (sampleRate, blockSize);
    }

    ~OutputPlayer()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    void set (const juce::String& id, float normalised) { byID.at (id)->setValueNotifyingHost (normalised); }

    void play (double seconds, juce::MidiBuffer midi = {})
    {
        for (int block = 0; block < (int) std::ceil (seconds * sampleRate / blockSize); ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            midi.clear();
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }

    size_t samplesIn (double seconds) const { return (size_t) std::lround (seconds * sampleRate); }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::map<juce::String, juce::AudioProcessorParameter*> byID;
    std::vector<float> left;
};

juce::MidiBuffer event (const juce::MidiMessage& message, int position = 0)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, position);
    return midi;
}

juce::MidiBuffer twoKeys (int low, int high)
{
    auto midi = event (juce::MidiMessage::noteOn (1, low, (juce::uint8) 100));
    midi.addEvent (juce::MidiMessage::noteOn (1, high, (juce::uint8) 100), 0);
    return midi;
}
} // namespace

TEST (OutputStageHosting, TheLowPassSwitchedOnOrOpenedWhileKeysRingMakesNoClick)
{
    struct Case
    {
        const char* name;
        int low, high;
        float enabledBefore, changedTo; // normalised
        const char* changed;
    };
    const Case cases[] = {
        { "LP Filter switched on at 200 Hz", 57, 64, 0.0f, 1.0f, "lpFilterEnabled" },
        { "LP Cutoff 200 Hz to 20 kHz", 36, 43, 1.0f, 1.0f, "lpFilterCutoff" },
    };

    for (const auto& c : cases)
    {
        OutputPlayer player;
        ASSERT_NE (player.instance, nullptr);
        player.set ("reverbMix", 0.0f);
        player.set ("humanize", 0.0f);
        player.set ("lpFilterCutoff", 0.0f); // 200 Hz
        player.set ("lpFilterEnabled", c.enabledBefore);
        player.play (1.0, twoKeys (c.low, c.high));

        const auto at = player.left.size();
        player.set (c.changed, c.changedTo);
        player.play (0.3);

        // A clean signal measures 2 to 3.
        EXPECT_LT (largestStepAgainstSlope (player.left, at - 9600, at - 1, 48), 3.5) << c.name;
        EXPECT_LT (largestStepAgainstSlope (player.left, at, player.left.size() - 1, 48), 3.5) << c.name;
    }
}

TEST (OutputStageHosting, AllSoundOffSilencesTheReverbWithinAFewMilliseconds)
{
    OutputPlayer player; // the default Reverb of 0.3
    ASSERT_NE (player.instance, nullptr);
    player.play (0.5, twoKeys (57, 64));

    const auto at = player.left.size() + 100;
    player.play (0.6, event (juce::MidiMessage::controllerEvent (1, 120, 0), 100));

    EXPECT_EQ (largestMagnitude (player.left, at + player.samplesIn (0.006)), 0.0f);
    EXPECT_LT (largestStepAgainstSlope (player.left, at - 4800, player.left.size() - 1, 48), 5.0);
}

TEST (OutputStageHosting, TheReverbTailEndsInExactZerosWithinSecondsOfTheLastNote)
{
    OutputPlayer player; // the default Reverb of 0.3
    ASSERT_NE (player.instance, nullptr);
    player.set ("material", 0.75f); // aluminium: a short note
    player.set ("humSustain", 0.0f);
    player.play (0.5, event (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

    const auto released = player.left.size();
    player.play (20.0, event (juce::MidiMessage::noteOff (1, 60)));

    // Still ringing a second after the release; from ten seconds after it on, nothing but zeros.
    EXPECT_GT (largestMagnitude (player.left, released + player.samplesIn (1.0), released + player.samplesIn (1.1)), 1.0e-3f);
    EXPECT_EQ (largestMagnitude (player.left, released + player.samplesIn (10.0)), 0.0f)
        << 20.0 * std::log10 (largestMagnitude (player.left, released + player.samplesIn (10.0))) << " dBFS";
}

} // namespace zelvane
