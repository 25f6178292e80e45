#pragma once

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

/** Runs work on a thread with a 1 MB stack, as small as Windows gives a host's threads, and waits
    for it to end. Outside text reaches the plug-in on such threads, so whatever it does with the
    text must fit in that stack.

    Work that has not ended after two minutes has hung (the inputs of these tests take well under
    a second). A hung thread cannot be stopped, so the process then ends at once with a failure:
    a reader that loops for ever fails the test run instead of holding it up until CI gives up.
*/
inline void runOnSmallStack (const char* what, std::function<void()> work)
{
    struct WorkThread final : juce::Thread
    {
        explicit WorkThread (std::function<void()> w) : juce::Thread ("small stack", 1024 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    WorkThread thread { std::move (work) };
    ASSERT_TRUE (thread.startThread());

    if (! thread.waitForThreadToExit (120 * 1000))
    {
        std::fprintf (stderr, "\n%s: still running after two minutes; the reader never returns\n", what);
        std::fflush (stdout);
        std::fflush (stderr);
        std::_Exit (EXIT_FAILURE);
    }
}
