// A host that is not the plug-in's message thread. On Linux the plug-in's copy of JUCE serves its
// timers (the parameter tree's flush timer among them) on a thread of its own, while the host
// creates the instance, sets every parameter and deletes the instance from its own threads. Here
// the test's main thread plays the plug-in's message thread and keeps dispatching; a "host" thread
// does the rest, and in the second case a third thread renders audio meanwhile.
//
// The parameter tree's flush is slowed down by a listener on the state, and the host deletes the
// instance exactly while the message thread is inside that flush: the instance must wait for the
// flush to end instead of pulling the tree from under it (which crashes, or shows as a
// use-after-free and data race under the sanitizers).

#include "ConcurrencyTestSupport.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zelvane
{

namespace
{
constexpr int numInstances = 4;
constexpr int valuesPerParameter = 5;

/** Holds the message thread inside the tree's flush for a while, once armed, and says so. */
struct SlowFlush : juce::ValueTree::Listener
{
    std::atomic<bool> armed { false };
    juce::WaitableEvent entered;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (! armed.exchange (false))
            return;

        entered.signal();
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }
};

struct HostRound
{
    int valuesOutOfRange = 0;
    int emptyTexts = 0;
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteSamples { 0 };
    bool flushEntered = false;
};

/** One instance's life on the host's threads: created, every parameter fuzzed (with audio on a
    third thread when asked), deleted while the message thread flushes the tree. */
void runHostRound (HostRound& round, juce::Random& random, bool withAudio)
{
    auto processor = std::make_unique<ZelvaneAudioProcessor>();
    SlowFlush slowFlush;

    {
        // The listener list is the message thread's: add to it under its lock.
        const juce::MessageManagerLock lock;
        processor->getParameterTree().state.addListener (&slowFlush);
    }

    std::atomic<bool> stopAudio { false };
    std::thread audioThread;

    if (withAudio)
    {
        processor->prepareToPlay (48000.0, 256);
        audioThread = std::thread ([&, audioRandom = juce::Random (random.nextInt64())]() mutable
                                   {
            juce::AudioBuffer<float> buffer (2, 256);

            while (! stopAudio.load())
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + audioRandom.nextInt (60), (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + audioRandom.nextInt (60)), 128);
                processor->processBlock (buffer, midi);

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            ++round.nonFiniteSamples;

                ++round.blocks;
            } });

        // The parameters change while audio renders, not before the first block.
        while (round.blocks.load() == 0)
            std::this_thread::yield();
    }

    for (auto* parameter : processor->getParameters())
    {
        for (int i = 0; i < valuesPerParameter; ++i)
        {
            const auto value = random.nextFloat();
            parameter->setValueNotifyingHost (value);

            const auto readBack = parameter->getValue();
            const auto text = parameter->getText (value, 1024);
            const auto valueForText = parameter->getValueForText (text);

            if (! (readBack >= 0.0f && readBack <= 1.0f) || ! (valueForText >= 0.0f && valueForText <= 1.0f))
                ++round.valuesOutOfRange;

            if (text.isEmpty() || parameter->getCurrentValueAsText().isEmpty())
                ++round.emptyTexts;
        }
    }

    if (withAudio)
    {
        stopAudio = true;
        audioThread.join();
        processor->releaseResources();
    }

    // One more change, so that the flush timer has something to write, then the deletion while it
    // writes. The flush runs at most a fraction of a second later.
    slowFlush.armed = true;
    processor->getParameterTree().getParameter ("damping")->setValueNotifyingHost (random.nextFloat());
    round.flushEntered = slowFlush.entered.wait (5000);
    processor.reset();
}

void deleteInstancesWhileTheMessageThreadFlushes (bool withAudio)
{
    const Watchdog watchdog (120, "the message thread is stuck in a timer of a deleted instance");
    juce::Random random (0x2bb4c16);

    for (int i = 0; i < numInstances; ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        std::atomic<bool> done { false };
        HostRound round;

        std::thread host ([&]
                          {
            runHostRound (round, random, withAudio);
            done = true; });

        dispatchMessagesUntil (done);
        host.join();

        EXPECT_TRUE (round.flushEntered);
        EXPECT_EQ (round.valuesOutOfRange, 0);
        EXPECT_EQ (round.emptyTexts, 0);
        EXPECT_EQ (round.nonFiniteSamples.load(), 0);

        if (withAudio)
        {
            EXPECT_GT (round.blocks.load(), 0);
        }
    }

    // Whatever the deleted instances left with the timers must not run on freed memory now.
    std::atomic<bool> settled { false };
    std::thread waiter ([&]
                        { std::this_thread::sleep_for (std::chrono::milliseconds (200)); settled = true; });
    dispatchMessagesUntil (settled);
    waiter.join();
}
} // namespace

TEST (ParameterThreadConcurrency, HostThreadSetsEveryParameterAndDeletesTheInstanceWhileTheMessageThreadFlushes)
{
    deleteInstancesWhileTheMessageThreadFlushes (false);
}

TEST (ParameterThreadConcurrency, TheSameWhileAudioRendersOnAThirdThread)
{
    deleteInstancesWhileTheMessageThreadFlushes (true);
}

} // namespace zelvane
