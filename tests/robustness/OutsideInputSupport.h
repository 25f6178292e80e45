#pragma once

// What the tests of outside input share: the state block a host hands back, long repeated text,
// and a thread with a stack as small as a host's.

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace zelvane
{

/** A state block as getStateInformation writes it ("VC2!", length, text, zero), holding any text. */
inline juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
    block.append (&length, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

/** The text written the given number of times one after another. */
inline std::string repeat (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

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

} // namespace zelvane
