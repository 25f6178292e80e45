/*
 * These tests load the built plug-in through HostedPlugin and check what a host sees: its
 * description, its buses and MIDI flags, its parameters against the expectedParameters table,
 * audio rendered at several rates, and state passed between two instances. renderNote is the
 * shared render helper: it prepares an instance, plays one note, records whether every sample was
 * finite and the peak level, then releases the instance. Tests that need an instance create their
 * own, so no test depends on another's state.
 */
#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "HostedPlugin.h"

#include <cmath>

namespace zelvane
{

namespace
{
// allFinite starts true and only ever turns false. peak is the largest absolute sample over both
// channels and all blocks.
struct RenderResult
{
    bool allFinite = true;
    float peak = 0.0f;
};

// Note 60 at velocity 100 starts at sample 0 of block 0 and ends at sample 10 of block numBlocks /
// 2. For example, 86 blocks put the note-off in block 43. With a single block, both events fall in
// block 0.
RenderResult renderNote (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int numBlocks)
{
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    RenderResult result;

    // Each block gets a fresh MidiBuffer, so an event sent once is never replayed in later blocks.
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (block == numBlocks / 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);

        instance.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                result.allFinite = result.allFinite && std::isfinite (sample);
                result.peak = std::max (result.peak, std::abs (sample));
            }
    }

    // releaseResources balances the prepareToPlay above, so the caller gets the instance back
    // unprepared.
    instance.releaseResources();
    return result;
}
} // namespace

TEST (PluginHosting, DescribesItselfAsAStereoInstrumentFromVelmarinAudio)
{
    // The bundle path is printed on failure, so a missing build output is easy to tell apart from
    // a wrong description.
    ASSERT_TRUE (HostedPlugin::bundle().isDirectory()) << HostedPlugin::bundle().getFullPathName();
    const auto description = HostedPlugin::describe();

    EXPECT_EQ (description.name, "Zelvane");
    EXPECT_EQ (description.manufacturerName, "Velmarin Audio");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Instrument")) << description.category;
    EXPECT_TRUE (description.category.contains ("Synth")) << description.category;
}

TEST (PluginHosting, ShowsOneStereoOutputTakesMidiAndHasNoTail)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    // JUCE's VST3 wrapper publishes a program list only for more than one program: the plug-in's single,
    // unnamed program shows as no list at all.
    EXPECT_EQ (instance->getNumPrograms(), 0);
}

TEST (PluginHosting, PublishesTheFortyFiveParametersWithTheirNamesAndDefaultTexts)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto parameters = HostedPlugin::ownParameters (*instance);
    // The ASSERT stops the test before the loop below can index past the end of a shorter
    // parameter list.
    ASSERT_EQ (parameters.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* parameter = parameters[(int) i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (parameter->getName (128), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_NEAR (parameter->getDefaultValue(), expected.normalisedDefault, 1.0e-6);
        // The current value must also equal the default, which checks that a fresh instance starts
        // at its defaults.
        EXPECT_NEAR (parameter->getValue(), expected.normalisedDefault, 1.0e-6);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST (PluginHosting, RendersFiniteAudibleSoundForANoteAtSeveralRates)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
    };

    for (const auto& c : { Case { 44100.0, 512 }, Case { 48000.0, 64 }, Case { 96000.0, 1024 } })
    {
        SCOPED_TRACE (c.sampleRate);
        auto instance = HostedPlugin::create (c.sampleRate, c.blockSize);
        ASSERT_NE (instance, nullptr);

        // For example, 44100 / 512 truncates to 86 blocks (about 0.998 s), 48000 / 64 gives 750
        // blocks, and 96000 / 1024 truncates to 93 blocks.
        const auto numBlocks = (int) (c.sampleRate / c.blockSize); // about one second
        const auto result = renderNote (*instance, c.sampleRate, c.blockSize, numBlocks);

        EXPECT_TRUE (result.allFinite);
        // The peak must be above 0.01 to count as audible and no higher than 1.0, which is full
        // scale.
        EXPECT_GT (result.peak, 0.01f);
        EXPECT_LE (result.peak, 1.0f);
    }
}

TEST (PluginHosting, StateReadFromOneInstanceRestoresIntoAnother)
{
    auto first = HostedPlugin::create();
    auto second = HostedPlugin::create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    auto firstParameters = HostedPlugin::ownParameters (*first);
    auto secondParameters = HostedPlugin::ownParameters (*second);
    ASSERT_EQ (firstParameters.size(), secondParameters.size());

    // Move every parameter to the end of its range away from its default: both ends lie on every grid.
    for (auto* parameter : firstParameters)
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    // The state must be larger than 8 bytes, so an empty or near-empty block fails here.
    ASSERT_GT (state.getSize(), 8u);

    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < firstParameters.size(); ++i)
    {
        SCOPED_TRACE (firstParameters[i]->getName (128));
        // Both the normalised value and its display text are compared, so a value that restores to
        // a neighbouring step still fails.
        EXPECT_NEAR (secondParameters[i]->getValue(), firstParameters[i]->getValue(), 1.0e-6);
        EXPECT_EQ (secondParameters[i]->getCurrentValueAsText(), firstParameters[i]->getCurrentValueAsText());
    }
}

} // namespace zelvane
