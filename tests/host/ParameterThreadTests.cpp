// Hosts and validators set parameters from threads of their own while their message thread keeps
// dispatching: every parameter of the built bundle gets random values from a second thread, its
// value and texts are read back (as a plug-in validator's parameter fuzzing does), and then the
// host deletes the instance on its message thread, as it does when a track or a scan ends.
//
// On Linux the plug-in's copy of JUCE serves its own timers (the parameter tree's flush timer
// among them) on a thread of its own, so the host's message thread is not the plug-in's: an
// instance deleted while that thread is inside one of its timers must still come apart safely.
// The second case adds audio rendering on a third thread. Nothing may crash, every value read back
// must be in range and every sample finite.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace zelvane
{

namespace
{
constexpr int numInstances = 6;
constexpr int valuesPerParameter = 5;

struct FuzzOutcome
{
    int valuesOutOfRange = 0;
    int emptyTexts = 0;
    int valuesSet = 0;
};

/** Random values for every parameter, each read back with its texts. Runs off the message thread;
    the host's text calls lock the message thread, which the calling test keeps dispatching. */
FuzzOutcome fuzzEveryParameter (const juce::Array<juce::AudioProcessorParameter*>& parameters, juce::Random& random)
{
    FuzzOutcome outcome;

    for (auto* parameter : parameters)
    {
        for (int i = 0; i < valuesPerParameter; ++i)
        {
            const auto value = random.nextFloat();
            parameter->setValue (value);
            ++outcome.valuesSet;

            const auto readBack = parameter->getValue();
            const auto currentText = parameter->getCurrentValueAsText();
            const auto text = parameter->getText (value, 1024);
            const auto valueForText = parameter->getValueForText (text);

            if (! (readBack >= 0.0f && readBack <= 1.0f) || ! (valueForText >= 0.0f && valueForText <= 1.0f))
                ++outcome.valuesOutOfRange;

            if (currentText.isEmpty() || text.isEmpty())
                ++outcome.emptyTexts;
        }
    }

    return outcome;
}

/** Keeps the calling (message) thread dispatching until `done` is set. */
void dispatchUntil (const std::atomic<bool>& done)
{
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct Renderer
{
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteSamples { 0 };

    void run (juce::AudioPluginInstance& instance, juce::Random random)
    {
        juce::AudioBuffer<float> buffer (2, 256);

        while (! stop.load())
        {
            juce::MidiBuffer midi;
            if (random.nextInt (4) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (60), (juce::uint8) 100), random.nextInt (256));
            if (random.nextInt (4) == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (60)), random.nextInt (256));

            instance.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        ++nonFiniteSamples;

            ++blocks;
        }
    }
};

void fuzzInstancesAndDeleteThem (bool withAudio)
{
    ASSERT_TRUE (HostedPlugin::bundle().isDirectory()) << HostedPlugin::bundle().getFullPathName();
    juce::Random seeds (0x2bb4c16);

    for (int round = 0; round < numInstances; ++round)
    {
        SCOPED_TRACE ("instance " + std::to_string (round));
        auto instance = HostedPlugin::create (48000.0, 256);
        ASSERT_NE (instance, nullptr);

        const auto parameters = HostedPlugin::ownParameters (*instance);
        ASSERT_EQ (parameters.size(), 45);

        Renderer renderer;
        std::thread audioThread;

        if (withAudio)
        {
            instance->prepareToPlay (48000.0, 256);
            audioThread = std::thread ([&, random = juce::Random (seeds.nextInt64())]
                                       { renderer.run (*instance, random); });
        }

        std::atomic<bool> fuzzDone { false };
        FuzzOutcome outcome;

        std::thread fuzzThread ([&, random = juce::Random (seeds.nextInt64())]() mutable
                                {
            outcome = fuzzEveryParameter (parameters, random);
            fuzzDone = true; });

        dispatchUntil (fuzzDone);
        fuzzThread.join();

        if (withAudio)
        {
            renderer.stop = true;
            audioThread.join();
            instance->releaseResources();
            EXPECT_GT (renderer.blocks.load(), 0);
            EXPECT_EQ (renderer.nonFiniteSamples.load(), 0);
        }

        EXPECT_EQ (outcome.valuesSet, 45 * valuesPerParameter);
        EXPECT_EQ (outcome.valuesOutOfRange, 0);
        EXPECT_EQ (outcome.emptyTexts, 0);

        // Deleted on the host's message thread at once, while the plug-in's own timers are still
        // busy with the values just set.
        instance.reset();
    }
}
} // namespace

TEST (PluginParameterThreads, EveryParameterSetFromAnotherThreadWhileTheMessageThreadDispatches)
{
    fuzzInstancesAndDeleteThem (false);
}

TEST (PluginParameterThreads, EveryParameterSetFromAnotherThreadWhileAudioRendersOnAThird)
{
    fuzzInstancesAndDeleteThem (true);
}

} // namespace zelvane
