#include "TuningTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    bool matchesOneOf (double value, const std::vector<double>& candidates)
    {
        for (const auto candidate : candidates)
            if (std::abs (value - candidate) <= 1.0e-9 * candidate)
                return true;

        return false;
    }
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

        writerDone = true;
    });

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

        EXPECT_EQ (unexpected, 0);
    });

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
        EXPECT_EQ (engine.frequencyTable[(size_t) note].load(), engine.computeNoteFrequency (note)) << "note " << note;
}
