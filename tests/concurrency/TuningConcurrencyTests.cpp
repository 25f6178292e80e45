// The tuning engine between the audio thread (note starts reading frequencies, the pitch wheel,
// the host's tuning automation rebuilding the table) and the message thread (the page's tuning
// functions and file dialogs). Run under ThreadSanitizer these must be free of data races; in
// every build every frequency read during the changes must stay a real, positive number.

#include "ConcurrencyTestSupport.h"
#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zelvane
{

namespace
{
juce::File writeTemporaryText (const juce::TemporaryFile& file, const char* text)
{
    file.getFile().replaceWithText (text);
    return file.getFile();
}

bool matchesOneOf (double value, const std::vector<double>& candidates)
{
    for (const auto candidate : candidates)
        if (std::abs (value - candidate) <= 1.0e-9 * candidate)
            return true;

    return false;
}

/** Equal-tempered frequency of a note for a reference pitch, without stretch. */
double equalTempered (int note, double referencePitch)
{
    return referencePitch * std::pow (2.0, (note - 69) / 12.0);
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
                case 6:
                    EXPECT_FALSE (engine.exportScl().isEmpty());
                    EXPECT_FALSE (engine.exportKbm().isEmpty());
                    break;
                default:
                    EXPECT_GE (engine.getScaleIntervals().size(), 1u);
                    juce::ignoreUnused (engine.getScaleName());
                    break;
            }
        });

    EXPECT_EQ (badFrequencies.load(), 0);
    EXPECT_EQ (engine.getNoteCount(), (int) engine.getScaleIntervals().size() - 1);
}

// The audio thread reads frequencies and writes bends while the message thread and host
// automation rebuild the table; under ThreadSanitizer this shows the shared fields are race-free,
// the value checks show that no reader sees a torn or half-computed frequency, and the last
// check that no rebuild leaves stale entries behind.
TEST (TuningConcurrency, ReaderSeesOnlyWholeFrequenciesWhileAnotherThreadRebuilds)
{
    TuningEngine engine;
    std::atomic<bool> writerDone { false };

    // Note 69 is A in every state the writer produces: 12-TET or Just Intonation (tonic C),
    // at a reference pitch of 440 or 450 Hz. Note 60 keeps C in both tunings, bent by a whole
    // tone either way or not at all.
    std::vector<double> possibleA, possibleC;

    for (const double reference : { 440.0, 450.0 })
    {
        possibleA.push_back (reference);
        possibleA.push_back (equalTempered (60, reference) * std::pow (2.0, 884.36 / 1200.0));

        for (const double bend : { -2.0, 0.0, 2.0 })
            possibleC.push_back (equalTempered (60, reference) * std::pow (2.0, bend / 12.0));
    }

    std::thread writer ([&]
                        {
        for (int round = 0; round < 200; ++round)
        {
            engine.loadTemperamentPreset (round % 2 == 0 ? 8 : 0);
            engine.setMasterTune (round % 3 == 0 ? 450.0 : 440.0);
            engine.setScale (engine.getScaleIntervals(), engine.getScaleName());
            engine.setPitchBendRange (2.0f);
        }

        writerDone = true; });

    std::thread audio ([&]
                       {
        int reads = 0, unexpected = 0;

        while (! writerDone.load() || reads < 1000)
        {
            if (reads % 3 == 0)
                engine.setNoteBend (60, reads % 2 == 0 ? 1.0f : -1.0f);
            else
                engine.clearNoteBend (60);

            if (! matchesOneOf (engine.getFrequencyForNote (69), possibleA)
                || ! matchesOneOf (engine.getFrequencyForNote (60), possibleC))
                ++unexpected;

            for (int note = 0; note < TuningEngine::numNotes; ++note)
                if (! (engine.getFrequencyForNote (note) > 0.0))
                    ++unexpected;

            ++reads;
        }

        EXPECT_EQ (unexpected, 0); });

    // A second rebuilder, as when host automation and the page change the tuning together.
    for (int round = 0; round < 200; ++round)
    {
        engine.setTonic (0);
        engine.rebuildFrequencyTable();
        (void) engine.exportScl();
        (void) engine.getScaleName();
    }

    writer.join();
    audio.join();

    // However the two rebuilds interleaved, the table ends up matching the final tuning.
    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (engine.getUnbentFrequencyForNote (note), engine.computeNoteFrequency (note)) << "note " << note;
}

// A display or the saved state reads the scale and its name together while the page replaces
// them: every snapshot must hold one scale with its own name and note count, never a mix.
TEST (TuningConcurrency, SnapshotsHoldAScaleWithItsOwnNameWhileAnotherThreadReplacesIt)
{
    TuningEngine engine;
    const ScaleIntervals three { 0.0, 400.0, 800.0, 1200.0 }, five { 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 };
    engine.setScale (three, "Three");
    int mixed = 0;

    runTogether (
        2000,
        [&] (int)
        {
            const auto snapshot = engine.getSnapshot();
            const auto& expected = snapshot.name == "Three" ? three : five;

            if (snapshot.scale != expected || snapshot.noteCount != (int) expected.size() - 1)
                ++mixed;
        },
        [&] (int round)
        { engine.setScale (round % 2 == 0 ? five : three, round % 2 == 0 ? "Five" : "Three"); });

    EXPECT_EQ (mixed, 0);
}

} // namespace zelvane
