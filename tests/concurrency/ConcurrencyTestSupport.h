#pragma once

// Two threads that each run a loop a fixed number of times, started together so that their
// work overlaps. The counts, not the clock, bound every test: under ThreadSanitizer a loop is
// many times slower, and the races it looks for need overlap, not speed.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace juce::detail
{
// JUCE's own one-message dispatch (declared inside its events module, defined for every desktop
// platform). The tests' builds do not permit modal loops, so runDispatchLoopUntil is missing there.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace zelvane
{

/** Runs `audio` on a new thread and `message` on the calling thread (the test's message
    thread), each `rounds` times, starting together; returns when both are done. */
inline void runTogether (int rounds, const std::function<void (int)>& audio, const std::function<void (int)>& message)
{
    std::atomic<int> ready { 0 };

    auto waitForBoth = [&ready]
    {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
    };

    std::thread audioThread ([&]
                             {
        waitForBoth();
        for (int round = 0; round < rounds; ++round)
            audio (round); });

    waitForBoth();
    for (int round = 0; round < rounds; ++round)
        message (round);

    audioThread.join();
}


/** Lets the calling thread, the message thread, dispatch its messages (timers, locks asked for by
    other threads) until `done` is set. */
inline void dispatchMessagesUntil (const std::atomic<bool>& done)
{
    while (! done.load())
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Ends the test process with a message when a test is still running after `seconds`: a thread
    stuck inside freed memory or waiting for a lock then fails the test instead of hanging it. */
class Watchdog
{
public:
    Watchdog (int seconds, const char* whatHangs)
        : thread ([this, seconds, whatHangs]
                  {
              if (! finished.wait (seconds * 1000.0))
              {
                  std::fprintf (stderr, "\nWatchdog: still running after %d s: %s\n", seconds, whatHangs);
                  std::abort();
              } })
    {
    }

    ~Watchdog()
    {
        finished.signal();
        thread.join();
    }

private:
    juce::WaitableEvent finished;
    std::thread thread;
};

} // namespace zelvane
