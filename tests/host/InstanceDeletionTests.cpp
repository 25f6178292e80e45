// A host deletes an instance on its message thread, most often inside one of its own messages. On
// Linux, JUCE's run loop polls every registered descriptor and then calls, one after the other,
// the callbacks of all that were ready: the host's own message descriptor and the plug-in's, which
// the plug-in registered through the host's run loop. JUCE's VST3 hosting frees its run-loop state
// with the last instance, so when the plug-in's descriptor was ready in the pass whose host message
// deletes that instance, the plug-in's callback then runs on freed memory. That is the host's fault,
// but a plug-in that keeps a message of its own queued all its life (a timer that polls) makes it
// likely; one that queues work only when the host gives it some does not.
//
// This host runs its loop the same way with one guard: a callback that an earlier callback of the
// same pass unregistered is skipped. It uses an instance as a host does (rendering with temperament
// automation, whose hand-over reaches the message thread), lets it idle, is busy for a moment as a
// host often is, and then deletes the instance from one of its messages. Nothing of the plug-in's
// may be waiting in that pass, and nothing of it may stay registered with the host's run loop.
//
// JUCE's parameter tree flushes itself on a timer of its own for the instance's whole life, at
// least 50 ms apart once nothing changes; the busy moment starts right after one of the plug-in's
// messages was delivered, so that the tree's next flush falls after it.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zelvane
{

namespace
{
using Descriptors = std::vector<int>;

bool contains (const Descriptors& descriptors, int descriptor)
{
    return std::find (descriptors.begin(), descriptors.end(), descriptor) != descriptors.end();
}

/** The host's run loop, one pass at a time: the descriptors that poll finds ready, then their
    callbacks in order, each only while it is still registered. */
class GuardedRunLoop
{
public:
    static Descriptors registered()
    {
        auto descriptors = juce::LinuxEventLoopInternal::getRegisteredFds();
        std::sort (descriptors.begin(), descriptors.end());
        return descriptors;
    }

    /** Runs one pass; returns the descriptors that were ready in it. */
    static Descriptors runPass (int timeoutMs)
    {
        std::vector<pollfd> polled;

        for (const auto descriptor : registered())
            polled.push_back ({ descriptor, POLLIN, 0 });

        Descriptors ready;

        if (::poll (polled.data(), (nfds_t) polled.size(), timeoutMs) > 0)
            for (const auto& entry : polled)
                if (entry.revents != 0)
                    ready.push_back (entry.fd);

        for (const auto descriptor : ready)
            if (contains (registered(), descriptor))
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor);

        return ready;
    }

    /** Runs passes for about the given time. */
    static void runFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            runPass (5);
    }

    /** Runs passes until one finds one of `watched` ready, for at most the given time. */
    static void runUntilOneOf (const Descriptors& watched, int maxMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto ready = runPass (5);

            if (std::any_of (ready.begin(), ready.end(), [&] (int d)
                             { return contains (watched, d); }))
                return;
        }
    }
};

/** Renders on a thread of its own, as a host's audio thread does, while the temperament moves. */
void renderWithTemperamentAutomation (juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 256;
    instance.prepareToPlay (48000.0, blockSize);

    juce::AudioProcessorParameter* temperament = nullptr;

    for (auto* parameter : HostedPlugin::ownParameters (instance))
        if (parameter->getName (128) == "Temperament")
            temperament = parameter;

    ASSERT_NE (temperament, nullptr);

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (block % 8 == 4)
                temperament->setValue ((float) (block / 8) / 10.0f);

            instance.processBlock (buffer, midi);
        } });
    audio.join();
}
} // namespace

TEST (InstanceDeletion, LeavesNothingOfThePlugInWaitingInTheHostsRunLoop)
{
    const auto hostOnly = GuardedRunLoop::registered();

    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    Descriptors plugIn;
    for (const auto descriptor : GuardedRunLoop::registered())
        if (! contains (hostOnly, descriptor))
            plugIn.push_back (descriptor);

    ASSERT_FALSE (plugIn.empty()) << "the plug-in registered no descriptor with the host's run loop";

    renderWithTemperamentAutomation (*instance);

    // The work the host gave it is delivered; then it idles while the host keeps its loop running.
    GuardedRunLoop::runFor (600);
    GuardedRunLoop::runUntilOneOf (plugIn, 1500);

    // Busy with something else for a moment, with the message that deletes the instance posted.
    std::atomic<bool> deleted { false };
    juce::MessageManager::callAsync ([&]
                                     {
        instance.reset();
        deleted = true; });
    std::this_thread::sleep_for (std::chrono::milliseconds (40));

    Descriptors readyWhenDeleted;
    for (int pass = 0; pass < 100 && ! deleted.load(); ++pass)
        readyWhenDeleted = GuardedRunLoop::runPass (100);

    ASSERT_TRUE (deleted.load());

    for (const auto descriptor : plugIn)
        EXPECT_FALSE (contains (readyWhenDeleted, descriptor))
            << "a message of the plug-in's was waiting (descriptor " << descriptor
            << ") in the pass whose host message deleted the instance";

    EXPECT_EQ (GuardedRunLoop::registered(), hostOnly) << "the plug-in left a descriptor registered with the host's run loop";
}

} // namespace zelvane
