// What the audio thread meets when notes start: no lock of the C runtime's random generator, no
// lock shared with the page keyboard on the message thread, and no allocation however many
// events the host's buffer brings.

#include "AllocationCounter.h"
#include "CallObserver.h"

#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace zelvane
{

namespace
{
constexpr int blockSize = 256;

class AudioThreadLocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! callObserver::available())
            GTEST_SKIP() << "this build's sanitizer runtime owns the observed calls";

        processor.prepareToPlay (48000.0, blockSize);
    }

    void setParameter (const char* id, float normalisedValue)
    {
        processor.getParameterTree().getParameter (id)->setValueNotifyingHost (normalisedValue);
    }

    void process (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    bool sounds (int note)
    {
        std::vector<int> notes;
        std::vector<double> frequencies;
        processor.getActiveNotes (notes, frequencies);
        return std::find (notes.begin(), notes.end(), note) != notes.end();
    }

    ZelvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};
} // namespace

TEST_F (AudioThreadLocks, TheObserverSeesTheCallsItWatches)
{
    // Without this, the empty records below would prove nothing.
    ObservedCalls calls;
    [[maybe_unused]] const auto value = std::rand();
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();

    [[maybe_unused]] auto* memory = std::realloc (std::malloc (16), 1 << 20);
    std::free (memory);

    EXPECT_EQ (calls.seen().randCalls, 1);
    EXPECT_EQ (calls.seen().mallocCalls, 2);
    EXPECT_TRUE (calls.locked (&mutex));
}

TEST_F (AudioThreadLocks, NoteStartsDrawNoCRuntimeRandomNumber)
{
    // Full shimmer and humanize: every partial of every layer draws.
    setParameter ("shimmer", 1.0f);
    setParameter ("humanize", 1.0f);
    setParameter ("unisonCount", 1.0f);

    juce::MidiBuffer chord;
    for (int note = 48; note < 56; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), note - 48);

    ObservedCalls calls;
    process (chord);

    EXPECT_EQ (calls.seen().randCalls, 0);
    EXPECT_TRUE (sounds (48) && sounds (55));
}

TEST_F (AudioThreadLocks, ThePageKeyboardSharesNoLockWithTheAudioThread)
{
    ObservedCalls page;
    processor.queuePageNoteOn (60, 0.8f);
    processor.queuePageNoteOff (61);
    page.stop();

    juce::MidiBuffer none;
    ObservedCalls audio;
    process (none);
    audio.stop();

    ASSERT_TRUE (sounds (60));
    ASSERT_FALSE (audio.seen().overflowed);
    // The synthesiser locks its own mutex in every block, so the audio thread's record is not empty.
    ASSERT_GT (audio.seen().numMutexes, 0u);

    for (size_t i = 0; i < page.seen().numMutexes; ++i)
        EXPECT_FALSE (audio.locked (page.seen().mutexes[i])) << "a mutex the page's hand-over locked, the audio thread locked too";
}

TEST_F (AudioThreadLocks, PageNotesWithAHostBufferOfAnySizeAllocateNothing)
{
    // The first blocks let the framework make its lasting room (the voices' lists).
    juce::MidiBuffer small;
    small.addEvent (juce::MidiMessage::controllerEvent (1, 1, 10), 0);

    for (int block = 0; block < 2; ++block)
    {
        processor.queuePageNoteOn (60 + block, 0.8f);
        process (small);
    }

    // Far more events than any room made in advance: 12,000 modulation-wheel moves, about 100 KB.
    juce::MidiBuffer large;
    for (int i = 0; i < 12000; ++i)
        large.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i % blockSize);

    processor.queuePageNoteOn (64, 0.8f);

    long long heapCalls = 0;
    ObservedCalls calls;
    {
        const ScopedAllocationCount count;
        process (large);
        heapCalls = count.heapCalls();
    }

    // JUCE's containers grow with realloc, past operator new.
    EXPECT_EQ (heapCalls, 0);
    EXPECT_EQ (calls.seen().mallocCalls, 0);
    EXPECT_TRUE (sounds (64));
}

} // namespace zelvane
