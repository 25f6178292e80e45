// The tuning engine between the audio thread (note starts reading frequencies, the pitch wheel,
// the host's tuning automation rebuilding the table) and the message thread (the page's tuning
// functions and file dialogs). Run under ThreadSanitizer these must be free of data races; in
// every build every frequency read during the changes must stay a real, positive number.

#include "ConcurrencyTestSupport.h"
#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::File writeTemporaryText (const juce::TemporaryFile& file, const char* text)
{
    file.getFile().replaceWithText (text);
    return file.getFile();
}
} // namespace

TEST (TuningConcurrency, NoteStartsAndAutomationStayFiniteWhileThePageChangesTheTuning)
{
    TuningEngine engine;
    const juce::TemporaryFile scl (".scl"), kbm (".kbm");
    const auto sclFile = writeTemporaryText (scl, "Pelog-like\n7\n120.\n270.\n540.\n670.\n785.\n950.\n2/1\n");
    const auto kbmFile = writeTemporaryText (kbm, "7\n0\n127\n60\n67\n0\n7\n0\n1\nx\n2\n3\n4\n5\n");

    std::atomic<int> badFrequencies { 0 };

    runTogether (
        2000,
        [&] (int round)
        {
            // Host side: note starts and the wheel, and tuning automation arriving with the block.
            for (int note = round % 8; note < TuningEngine::numNotes; note += 8)
            {
                const auto hz = engine.getFrequencyForNote (note);
                if (! std::isfinite (hz) || hz <= 0.0)
                    ++badFrequencies;

                engine.setNoteBend (note, (float) ((round % 5) - 2) * 0.5f);
                engine.clearNoteBend (note);
            }

            engine.setMasterTune (400.0 + (round % 80));
            engine.setOctaveStretch (0.95f + 0.001f * (float) (round % 300));
            engine.setPitchBendRange ((float) (1 + round % 48));

            if (round % 10 == 0)
                engine.loadTemperamentPreset (round / 10 % 12);
        },
        [&] (int round)
        {
            // Page side: every kind of tuning change the panel and its dialogs make.
            switch (round % 8)
            {
                case 0: engine.setScale ({ 0.0, 200.0, 500.0, 700.0, 1200.0 }, "Pentatonic"); break;
                case 1: engine.setTonic (round % 12); break;
                case 2: engine.setScaleDegree (round % 14, 50.0 * (round % 24)); break;
                case 3: engine.loadSclFile (sclFile); break;
                case 4: engine.loadKbmFile (kbmFile); break;
                case 5: engine.setScale ({}, "Empty"); break;
                case 6: EXPECT_FALSE (engine.exportScl().isEmpty()); EXPECT_FALSE (engine.exportKbm().isEmpty()); break;
                default: EXPECT_GE (engine.getScaleIntervals().size(), 1u); juce::ignoreUnused (engine.getScaleName()); break;
            }
        });

    EXPECT_EQ (badFrequencies.load(), 0);
    EXPECT_EQ (engine.noteCount.load(), (int) engine.getScaleIntervals().size() - 1);
}
