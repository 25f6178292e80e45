#pragma once

// Two threads that each run a loop a fixed number of times, started together so that their
// work overlaps. The counts, not the clock, bound every test: under ThreadSanitizer a loop is
// many times slower, and the races it looks for need overlap, not speed.

#include <atomic>
#include <functional>
#include <thread>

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
            audio (round);
    });

    waitForBoth();
    for (int round = 0; round < rounds; ++round)
        message (round);

    audioThread.join();
}
