/*
 * Checks that getSnapshot agrees field by field with the separate getters. Each SnapshotCase puts
 * a fresh engine into one state: default, a named scale with a tonic, a loaded mapping with
 * reference pitch and stretch, or standard or MTS-ESP mode. The parameterized test compares every
 * snapshot field with its getter, including each keyboard-mapping field. A separate test pins the
 * name the snapshot reports in each mode.
 */
#include "TuningEngineTestAccess.h"
#include "TuningTestSupport.h"

#include <functional>
#include <ostream>

namespace zelvane
{

// The snapshot is the one way a display or the saved state reads several of the tuning's values
// at once; it must hand over exactly what the single getters read, in every pitch source.

namespace
{
struct SnapshotCase
{
    const char* name;
    // setUp puts the engine into the state under test; each case gets its own engine.
    std::function<void (TuningEngine&)> setUp;
};

void PrintTo (const SnapshotCase& c, std::ostream* out) { *out << c.name; }

const SnapshotCase snapshotCases[] {
    { "Default", [] (TuningEngine&) {} },
    { "ScaleNameAndTonic", [] (TuningEngine& e)
      { e.setScale ({ 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }, "Slendro-like"); e.setTonic (3); } },
    { "MappingReferenceAndStretch", [] (TuningEngine& e)
      {
          e.loadTemperamentPreset (3);
          // The load is asserted, so a failed mapping load fails the case rather than comparing
          // defaults.
          ASSERT_TRUE (loadKbmText (e, "7\n0\n127\n60\n69\n432\n12\n0\n2\n4\n5\n7\n9\n11\n"));
          e.setMasterTune (445.0);
          // Both changes exceed the setters' dead band, so both values are stored.
          e.setOctaveStretch (1.02f);
      } },
    // Another pitch source shows its own name in place of the scale's, in the snapshot as well.
    { "StandardModeShowsItsOwnName", [] (TuningEngine& e)
      { e.setScale ({ 0.0, 500.0, 1200.0 }, "Fourths"); TuningEngineTestAccess::setTuningMode (e, TuningMode::standard); } },
    { "MtsEspModeShowsItsOwnName", [] (TuningEngine& e)
      { e.setScale ({ 0.0, 500.0, 1200.0 }, "Fourths"); TuningEngineTestAccess::setTuningMode (e, TuningMode::mtsEsp); } },
};

class SnapshotMatchesGetters : public ::testing::TestWithParam<SnapshotCase>
{
};
} // namespace

TEST_P (SnapshotMatchesGetters, InEveryField)
{
    TuningEngine engine;
    GetParam().setUp (engine);

    const auto snapshot = engine.getSnapshot();
    // The mapping is read once, and every mapping field below is compared against that same
    // result.
    const auto mapping = engine.getKeyboardMapping();

    EXPECT_EQ (snapshot.scale, engine.getScaleIntervals());
    // The expected name is the mode-dependent one that getScaleName reports.
    EXPECT_EQ (snapshot.name, engine.getScaleName());
    EXPECT_EQ (snapshot.noteCount, engine.getNoteCount());
    EXPECT_EQ (snapshot.tonic, engine.getTonic());
    EXPECT_EQ (snapshot.masterTune, engine.getMasterTune());
    EXPECT_EQ (snapshot.octaveStretch, engine.getOctaveStretch());
    EXPECT_EQ (snapshot.keyboardMapping.loaded, mapping.loaded);
    EXPECT_EQ (snapshot.keyboardMapping.mapSize, mapping.mapSize);
    EXPECT_EQ (snapshot.keyboardMapping.firstNote, mapping.firstNote);
    EXPECT_EQ (snapshot.keyboardMapping.lastNote, mapping.lastNote);
    EXPECT_EQ (snapshot.keyboardMapping.middleNote, mapping.middleNote);
    EXPECT_EQ (snapshot.keyboardMapping.referenceNote, mapping.referenceNote);
    EXPECT_EQ (snapshot.keyboardMapping.referenceFrequency, mapping.referenceFrequency);
    EXPECT_EQ (snapshot.keyboardMapping.octaveDegree, mapping.octaveDegree);
    EXPECT_EQ (snapshot.keyboardMapping.mapping, mapping.mapping);
}

INSTANTIATE_TEST_SUITE_P (TuningSnapshot, SnapshotMatchesGetters, ::testing::ValuesIn (snapshotCases), caseName<SnapshotCase>);

TEST (TuningSnapshot, ShowsTheFixedNameOfAnotherPitchSourceAndTheScalesOwnInScaleMode)
{
    TuningEngine engine;
    engine.setScale ({ 0.0, 500.0, 1200.0 }, "Fourths");
    // In scale mode, the snapshot carries the scale's own name. The other modes replace it with
    // fixed names while the scale stays set.
    EXPECT_EQ (engine.getSnapshot().name, "Fourths");

    TuningEngineTestAccess::setTuningMode (engine, TuningMode::standard);
    EXPECT_EQ (engine.getSnapshot().name, "12-TET Standard");

    TuningEngineTestAccess::setTuningMode (engine, TuningMode::mtsEsp);
    EXPECT_EQ (engine.getSnapshot().name, "MTS-ESP (Not Connected)");
}

} // namespace zelvane
