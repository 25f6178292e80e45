/*
 * Checks which TuningEngine calls move the shown-change count. Each Operation runs one call on a
 * fresh engine and states whether the count should move. Cases that load a Scala file get a
 * ScratchFolder. The single parameterized test reads the count before and after the call and
 * requires it to differ exactly when the flag is set. Refused input, an unchanged tonic and the
 * pitch, stretch, bend, mapping and per-note bend setters are all expected to leave it still.
 */
#include "TuningTestSupport.h"
#include "TuningEngineTestAccess.h"

#include <functional>
#include <limits>
#include <ostream>

namespace zelvane
{

// A tuning display (the editor's panel) reads the tuning again when the engine's count of shown
// changes moves: every change of the scale, its name or the tonic moves it, and nothing else does.
namespace
{
// run takes the folder so that file-loading cases can write their own .scl file. Reusing the same
// values under a new name counts as a change. So does an unknown preset, since its name becomes
// empty. A Scala file declaring three notes while listing one is expected to change nothing.
struct Operation
{
    const char* name;
    std::function<void (TuningEngine&, const ScratchFolder&)> run;
    bool changesWhatIsShown;
};

// Feeds the refused setScale and setScaleDegree cases, which must leave the count as it was.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// clang-format off
const Operation operations[] = {
    { "SetScale",                               [] (auto& e, auto&) { e.setScale ({ 0.0, 500.0, 1200.0 }, "Pair"); },                 true },
    { "SetScaleOfTheSameValuesWithAnotherName", [] (auto& e, auto&) { e.setScale (e.getScaleIntervals(), "Renamed"); },               true },
    { "SetTonic",                               [] (auto& e, auto&) { e.setTonic (7); },                                              true },
    { "SetScaleDegree",                         [] (auto& e, auto&) { e.setScaleDegree (4, 386.3); },                                 true },
    { "LoadTemperament",                        [] (auto& e, auto&) { e.loadTemperamentPreset (1); },                                 true },
    { "LoadUnknownTemperament",                 [] (auto& e, auto&) { e.loadTemperamentPreset (42); },                                true },
    { "LoadScalaFile",                          [] (auto& e, auto& f) { ASSERT_TRUE (e.loadSclFile (f.write ("five.scl", "Five\n4\n240.0\n480.0\n720.0\n2/1\n"))); }, true },
    { "EnableScaleFromStandardMode",            [] (auto& e, auto&) { TuningEngineTestAccess::setTuningMode (e, TuningMode::standard); e.enableScale(); },       true },
    { "RefusedScale",                           [] (auto& e, auto&) { e.setScale ({ 0.0, notANumber, 1200.0 }, "Broken"); },          false },
    { "RefusedScaleDegree",                     [] (auto& e, auto&) { e.setScaleDegree (4, notANumber); },                            false },
    { "SameTonic",                              [] (auto& e, auto&) { e.setTonic (0); },                                              false },
    { "RefusedScalaFile",                       [] (auto& e, auto& f) { e.loadSclFile (f.write ("bad.scl", "Bad\n3\n100.0\n")); },    false },
    { "CustomTemperamentIndex",                 [] (auto& e, auto&) { e.loadTemperamentPreset (TuningEngine::customTemperamentIndex); }, false },
    { "ReferencePitch",                         [] (auto& e, auto&) { e.setMasterTune (432.0); },                                     false },
    { "OctaveStretch",                          [] (auto& e, auto&) { e.setOctaveStretch (1.1f); },                                   false },
    { "PitchBendRange",                         [] (auto& e, auto&) { e.setPitchBendRange (12.0f); },                                 false },
    { "KeyboardMapping",                        [] (auto& e, auto&) { ASSERT_TRUE (loadKbmText (e, "3\n0\n100\n61\n69\n445\n3\n2\nx\n0\n")); }, false },
    { "NoteBend",                               [] (auto& e, auto&) { e.setNoteBend (60, 0.5f); },                                    false },
};
// clang-format on

void PrintTo (const Operation& operation, std::ostream* out)
{
    *out << operation.name;
}

class ShownChanges : public ::testing::TestWithParam<Operation>
{
};
} // namespace

TEST_P (ShownChanges, MoveTheCountExactlyWhenTheScaleItsNameOrTheTonicChanges)
{
    TuningEngine engine;
    ScratchFolder folder;
    // Only the difference matters, so the test never assumes a starting value for the count.
    const auto before = engine.getShownChangeCount();

    GetParam().run (engine, folder);

    // Comparing the inequality with the flag catches both a missed move and a spurious one.
    EXPECT_EQ (engine.getShownChangeCount() != before, GetParam().changesWhatIsShown);
}

// caseName names each instance after its operation.
INSTANTIATE_TEST_SUITE_P (Tuning, ShownChanges, ::testing::ValuesIn (operations), caseName<Operation>);

} // namespace zelvane
