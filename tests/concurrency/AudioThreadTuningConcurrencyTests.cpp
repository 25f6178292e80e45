// Host automation of the tuning parameters arrives on the audio thread, and the page keyboard's
// notes start there too. Neither may wait for the message thread nor allocate: here another thread
// holds the tuning engine's lock for the whole test (as the message thread does while the page
// edits a scale or the state is saved), and the audio thread automates every tuning parameter,
// renders the page's notes and counts its heap calls. The reference pitch, the stretch and the
// bend range apply at once; a temperament loads its scale on the message thread soon after.

#include "AllocationCounter.h"
#include "ConcurrencyTestSupport.h"
#include "TuningEngineTestAccess.h"
#include "editor/EditorNativeFunctions.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace zelvane
{

namespace
{
constexpr int blockSize = 256;
constexpr int warmUpBlocks = 20;
constexpr int countedBlocks = 200;
constexpr int pageNote = 100;

const char* const tuningParameterIDs[] { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange",
                                         "tuning_temperamentPreset" };

/** Holds a mutex on a thread of its own until told to let go. */
class LockHolder
{
public:
    explicit LockHolder (std::mutex& mutexToHold)
        : thread ([this, &mutexToHold]
                  {
              const std::lock_guard<std::mutex> lock (mutexToHold);
              holding.signal();
              release.wait(); })
    {
        holding.wait();
    }

    ~LockHolder() { letGo(); }

    void letGo()
    {
        release.signal();

        if (thread.joinable())
            thread.join();
    }

private:
    juce::WaitableEvent holding, release;
    std::thread thread;
};
} // namespace

TEST (AudioThreadTuningConcurrency, PitchAutomationAndPageNotesNeverWaitForTheEngineLockNorAllocate)
{
    const Watchdog watchdog (300, "the audio thread waits for the tuning engine's lock");

    ZelvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    EditorNativeFunctions nativeFunctions { processor, presetChooser, tuningFileChooser };

    auto& parameters = processor.getParameterTree();
    std::vector<juce::RangedAudioParameter*> tuningParameters;
    for (auto* id : tuningParameterIDs)
        tuningParameters.push_back (parameters.getParameter (id));

    // The page's notes (a chord of 20, so the synthesiser steals voices) wait for the audio thread.
    for (int note = 40; note < 60; ++note)
        nativeFunctions.keyboard().sendMidiNote ({ note, 0.8, true }, [] (juce::var) {});

    LockHolder holder (TuningEngineTestAccess::scaleLock (processor.getTuningEngine()));

    std::atomic<bool> audioDone { false };
    std::atomic<long long> heapCalls { 0 };
    std::atomic<int> pageNotesQueued { 0 };
    std::atomic<bool> pageNoteSounded { false };
    float lastValues[std::size (tuningParameterIDs)] {};

    std::thread audio ([&]
                       {
        juce::Random random (20261217);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer hostMidi;

        std::vector<int> notes;
        std::vector<double> frequencies;
        notes.reserve (64);
        frequencies.reserve (64);

        for (int block = 0; block < warmUpBlocks + countedBlocks; ++block)
        {
            {
                // The first blocks let the framework make its lasting room (the voice-stealing
                // list, the listener lists' iterators); from then on nothing may allocate.
                const ScopedAllocationCount count;

                for (size_t i = 0; i < tuningParameters.size(); ++i)
                {
                    lastValues[i] = random.nextFloat();
                    tuningParameters[i]->setValueNotifyingHost (lastValues[i]);
                }

                processor.processBlock (buffer, hostMidi);

                if (block >= warmUpBlocks)
                    heapCalls += count.heapCalls();
            }

            // Later blocks play the page note that the message thread sends meanwhile.
            if (block == warmUpBlocks)
                while (pageNotesQueued.load() == 0)
                    std::this_thread::yield();

            processor.getActiveNotes (notes, frequencies);
            if (std::find (notes.begin(), notes.end(), pageNote) != notes.end())
                pageNoteSounded = true;
        }

        audioDone = true; });

    // The message thread: releases the chord and plays one more key while the audio thread runs.
    for (int note = 40; note < 60; ++note)
        nativeFunctions.keyboard().sendMidiNote ({ note, 0.0, false }, [] (juce::var) {});
    nativeFunctions.keyboard().sendMidiNote ({ pageNote, 0.8, true }, [] (juce::var) {});
    pageNotesQueued = 1;

    // Bounded: an audio thread that waits for the lock holder never finishes on its own.
    for (int waitedMs = 0; ! audioDone.load() && waitedMs < 120000; waitedMs += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool finishedWhileLocked = audioDone.load();
    EXPECT_TRUE (finishedWhileLocked) << "the audio thread waited for the tuning engine's lock";

    // While the lock is still held: the table already follows the last reference pitch and
    // stretch (note 69 is A in the unchanged scale), and the page's note sounded.
    const auto& engine = processor.getTuningEngine();

    if (finishedWhileLocked)
    {
        const auto masterTune = tuningParameters[0]->convertFrom0to1 (lastValues[0]);
        const auto stretch = tuningParameters[1]->convertFrom0to1 (lastValues[1]);
        EXPECT_NEAR (engine.getMasterTune(), masterTune, 1.0e-4);
        EXPECT_NEAR (engine.getOctaveStretch(), stretch, 1.0e-6);
        EXPECT_NEAR (engine.getFrequencyForNote (69), masterTune, 1.0e-9 * masterTune);
        EXPECT_NEAR (engine.getFrequencyForNote (81), masterTune * std::pow (2.0, (double) engine.getOctaveStretch()), 1.0e-9 * masterTune);
        EXPECT_NEAR (engine.getPitchBendRange(), tuningParameters[2]->convertFrom0to1 (lastValues[2]), 1.0e-6);
        EXPECT_TRUE (pageNoteSounded.load());
    }

    holder.letGo();
    audio.join();

    EXPECT_EQ (heapCalls.load(), 0);

    // The last temperament the host chose reaches the engine through the message thread.
    const auto temperament = (int) tuningParameters[3]->convertFrom0to1 (lastValues[3]);
    std::atomic<bool> loaded { false };
    std::thread watcher ([&]
                         {
        for (int waitedMs = 0; waitedMs < 5000 && engine.getTemperamentPreset() != temperament; ++waitedMs)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        loaded = true; });
    dispatchMessagesUntil (loaded);
    watcher.join();

    EXPECT_EQ (engine.getTemperamentPreset(), temperament);
}

TEST (AudioThreadTuningConcurrency, ATemperamentHandedOverLoadsBeforeTheStateIsSavedAndBeforeAStoredScale)
{
    ZelvaneAudioProcessor processor;
    auto* temperament = processor.getParameterTree().getParameter ("tuning_temperamentPreset");
    const auto pythagorean = temperament->convertTo0to1 (1.0f);

    // Automation on a thread that is not the message thread, with no message dispatched after it.
    std::thread ([&]
                 { temperament->setValueNotifyingHost (pythagorean); })
        .join();
    EXPECT_EQ (processor.getTuningEngine().getTemperamentPreset(), 0);

    // Saving the state saves the Pythagorean scale with the parameter that chose it.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_EQ (processor.getTuningEngine().getTemperamentPreset(), 1);
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Pythagorean");

    // A state with the Pythagorean choice and a scale of its own. Restored on another thread, it
    // hands the temperament over and then loads the stored scale, which must stay: the handed-over
    // temperament may not replace it later.
    processor.getTuningEngine().setScale ({ 0.0, 250.0, 1200.0 }, "Elsewhere");
    processor.getStateInformation (saved);
    temperament->setValueNotifyingHost (temperament->convertTo0to1 (8.0f));
    ASSERT_EQ (processor.getTuningEngine().getScaleName(), "Just Intonation");
    std::thread ([&]
                 { processor.setStateInformation (saved.getData(), (int) saved.getSize()); })
        .join();

    std::atomic<bool> waited { false };
    std::thread timer ([&]
                       { std::this_thread::sleep_for (std::chrono::milliseconds (100)); waited = true; });
    dispatchMessagesUntil (waited);
    timer.join();

    EXPECT_EQ (processor.getTuningEngine().getTemperamentPreset(), 1);
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Elsewhere");
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 250.0, 1200.0 }));
}

} // namespace zelvane
