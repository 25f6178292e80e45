/*
 * Round-trips the tuning part of the state between two engines. Each StateCase configures a source
 * TuningEngine, and writeTuningState turns it into a juce::var. readTuningState then applies that
 * var to a target that was first set to a different scale and tonic. The parameterised test
 * compares the scale, name, tonic, exported mapping and every note's frequency, and checks that
 * writing the target again gives identical JSON. A second test feeds values that are not objects
 * and expects the engine to stay exactly as it was.
 */
#include "TuningTestSupport.h"

#include "tuning/TuningState.h"

#include <functional>
#include <ostream>

namespace zelvane
{

// The tuning part of the plug-in state and of presets, written from one engine and read into
// another, without a processor around them.

namespace
{
struct StateCase
{
    const char* name;
    std::function<void (TuningEngine&)> setUp;
    // Whether the written state must carry a "keyboardMapping" property; only the case that loads
    // a mapping sets it.
    bool writesMapping;
};

// Lets googletest print a case by its name rather than as raw bytes.
void PrintTo (const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase stateCases[] {
    { "Default", [] (TuningEngine&) {}, false },
    { "ScaleNameAndTonic", [] (TuningEngine& e)
      { e.setScale ({ 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }, "Slendro-like"); e.setTonic (3); },
      false },
    { "LoadedKeyboardMapping", [] (TuningEngine& e)
      {
          e.loadTemperamentPreset (3);
          e.setTonic (2);
          // ASSERT_TRUE inside a lambda returns only from the lambda, so a failed load marks the
          // test as failed but the round trip below still runs.
          ASSERT_TRUE (loadKbmText (e, "7\n0\n127\n60\n69\n432\n12\n0\n2\n4\nx\n7\n9\n11\n"));
      },
      true },
};

class TuningStateRoundTrip : public ::testing::TestWithParam<StateCase>
{
};
} // namespace

TEST_P (TuningStateRoundTrip, GivesAnotherEngineTheSameTuning)
{
    TuningEngine source;
    GetParam().setUp (source);

    const auto state = writeTuningState (source);
    EXPECT_EQ (state.hasProperty ("keyboardMapping"), GetParam().writesMapping);
    EXPECT_EQ (state["scaleName"].toString(), source.getScaleName());
    EXPECT_EQ (static_cast<int> (state["tonic"]), source.getTonic());

    // A target that starts elsewhere: another scale, tonic and mapping.
    TuningEngine target;
    // Starting the target away from the source means a field that readTuningState leaves untouched
    // shows up as a mismatch, instead of passing because both engines share the same defaults.
    target.setScale ({ 0.0, 700.0, 1200.0 }, "Elsewhere");
    target.setTonic (5);
    readTuningState (target, state);

    EXPECT_EQ (target.getScaleIntervals(), source.getScaleIntervals());
    EXPECT_EQ (target.getScaleName(), source.getScaleName());
    EXPECT_EQ (target.getTonic(), source.getTonic());
    EXPECT_EQ (target.exportKbm(), source.exportKbm());

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (target.getFrequencyForNote (note), source.getFrequencyForNote (note)) << "note " << note;

    // Writing the target again and comparing the JSON text catches any state that is read in but
    // not written back identically.
    EXPECT_EQ (juce::JSON::toString (writeTuningState (target)), juce::JSON::toString (state));
}

INSTANTIATE_TEST_SUITE_P (TuningState, TuningStateRoundTrip, ::testing::ValuesIn (stateCases), caseName<StateCase>);

TEST (TuningState, ReadingSomethingOtherThanAnObjectChangesNothing)
{
    // Covers a void var, a number, a string and a parsed JSON array; the array is rejected even
    // though it comes from JSON.
    for (const auto& value : { juce::var(), juce::var (3), juce::var ("text"), juce::JSON::parse ("[0, 1200]") })
    {
        TuningEngine engine;
        engine.setScale ({ 0.0, 240.0, 1200.0 }, "Kept");
        engine.setTonic (4);
        const EngineSnapshot before (engine);

        readTuningState (engine, value);

        EXPECT_TRUE (EngineSnapshot (engine) == before) << juce::JSON::toString (value);
        EXPECT_EQ (engine.getTonic(), 4);
    }
}

} // namespace zelvane
