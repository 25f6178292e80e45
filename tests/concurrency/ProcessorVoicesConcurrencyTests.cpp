// The processor's voices between the host's audio thread, which starts and ends the notes, and the
// message thread, whose page keyboard plays them and which lists the sounding notes.

#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zelvane
{

namespace
{
constexpr int processorBlockSize = 256;

class ProcessorVoicesConcurrency : public ::testing::Test
{
protected:
    ProcessorVoicesConcurrency()
    {
        processor.prepareToPlay (48000.0, processorBlockSize);
    }

    void process (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    ZelvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, processorBlockSize };
};
} // namespace

TEST_F (ProcessorVoicesConcurrency, PageKeyboardNotesAndTheAudioThreadShareTheVoicesSafely)
{
    // The message thread presses and releases keys of the page keyboard while short blocks
    // render, and lists the sounding notes. The audio thread starts and ends the notes (the page's
    // notes reach the voices as MIDI): voices start and stop all the time while the message thread
    // reads the list. Run under the thread sanitizer, this shows any access to voice state that is
    // not made safe between the threads.
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, 16);
        juce::MidiBuffer none;

        while (! done)
        {
            block.clear();
            processor.processBlock (block, none);
            ++blocks;
        } });

    std::vector<int> notes;
    std::vector<double> frequencies;
    size_t mostNotes = 0;

    // The page's hand-over is quick enough to be over before the audio thread's first block.
    while (blocks.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 5000; ++i)
    {
        processor.queuePageNoteOn (40 + i % 40, 1.0f / 127.0f);
        processor.queuePageNoteOff (40 + (i + 39) % 40);
        processor.getActiveNotes (notes, frequencies);
        ASSERT_EQ (notes.size(), frequencies.size());
        mostNotes = std::max (mostNotes, notes.size());
    }

    done = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_LE (mostNotes, 16u);

    // The page releases every key it may still hold, and the host ends every note; the notes end
    // in their tails (bounded: 30 s of sound at most).
    for (int note = 40; note < 80; ++note)
        processor.queuePageNoteOff (note);

    juce::MidiBuffer none;
    process (none);

    juce::MidiBuffer allNotesOff;
    allNotesOff.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    process (allNotesOff);

    for (int block = 0; block < 6000; ++block)
    {
        process (none);
        processor.getActiveNotes (notes, frequencies);
        if (notes.empty())
            break;
    }

    EXPECT_TRUE (notes.empty());
}

} // namespace zelvane
