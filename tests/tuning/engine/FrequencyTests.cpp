/*
 * Checks the frequencies TuningEngine gives per note. A table of rows, each a setup function, a
 * note, an expected frequency and a tolerance, runs through one parameterised test on a fresh
 * engine; outside standard mode the stored table must also equal computeNoteFrequency. Per-note
 * bend rows start from preset 8 and compare the bent frequency with the unbent one read before the
 * bend. They also check that a bend never changes the unbent value. Expected values are written as
 * a base frequency moved by cents, so each number traces to a scale degree.
 */
#include "TuningTestSupport.h"
#include "TuningEngineTestAccess.h"

#include <functional>

namespace zelvane
{

namespace
{
// 12-TET middle C at 440 Hz, about 261.6256. The Just Intonation rows expect C to keep this pitch
// and measure their degrees from it.
const double middleC = equalTempered (60);

// Moves hz by a number of cents: centsAbove(440, -1200) = 220. Mapped rows use it as reference Hz
// moved by (degree of the note - degree of the reference note). In the seven-key row, note 67 is
// key 0 of the next period, 1200 cents, and note 69 is key 2 there, whose entry 4 gives 1600
// cents, so 440 * 2^(-400/1200).
double centsAbove (double hz, double cents) { return hz * std::pow (2.0, cents / 1200.0); }

// The default tolerance suits rows computed from a formula; rows that give a rounded frequency
// literal carry a looser one.
struct FrequencyCase
{
    const char* name;
    std::function<void (TuningEngine&)> setup;
    int note;
    double expectedHz;
    double tolerance = 1.0e-9;
};

// Lets gtest print a row by its name instead of dumping the bytes of the std::function.
void PrintTo (const FrequencyCase& c, std::ostream* out) { *out << c.name; }

void nothing (TuningEngine&) {}

// Just Intonation with a twelve-key map over notes 48..84, key 10 unmapped, A4 the reference.
const std::string rangedMapWithHole = "! ranged.kbm\n12\n48\n84\n60\n69\n440.0\n12\n"
                                      "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\nx\n11\n";

// Identity entries for a twelve-key map, so these rows exercise the reference and the tonic rather
// than the key layout.
const std::string twelveKeys = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

// Rows using this expect notes outside 48..84 and the unmapped key 10 (note 70) to be equal
// tempered. Note 48 is key 0 one period below middle C, while A4 sits on degree 9, 884.36 cents,
// so it lands at 440 * 2^((-1200 - 884.36)/1200).
void justIntonationWithRangedMap (TuningEngine& engine)
{
    engine.loadTemperamentPreset (8);
    ASSERT_TRUE (loadKbmText (engine, rangedMapWithHole));
}

// Worked rows: a stretch of 1.25 makes each octave 1.25 octaves from A4, so note 81 is 440 *
// 2^1.25, about 1046.502. With the tonic on D, D keeps 293.665 and A becomes 293.665 * 3/2, about
// 440.498, whichever of tonic and preset is set first. In the degree-beyond-the-period row, entry
// 30 is two periods plus degree 6, so 2400 + 582.51 cents.
const FrequencyCase frequencyCases[] = {
    { "DefaultA4Is440", nothing, 69, 440.0 },
    { "DefaultMiddleCIs261_6256", nothing, 60, 261.6256, 1.0e-4 },
    { "DefaultLowestNoteIsEqualTempered", nothing, 0, equalTempered (0) },
    { "DefaultHighestNoteIsEqualTempered", nothing, 127, equalTempered (127) },
    { "StretchOfOnePointTwoFiveTakesA5To1046_502", [] (TuningEngine& e)
      { e.setOctaveStretch (1.25f); },
      81, 1046.502, 1.0e-3 },
    { "StretchAlsoWidensNotesBelowTheAnchor", [] (TuningEngine& e)
      { e.setOctaveStretch (1.25f); },
      57, 440.0 * std::pow (2.0, -1.25) },
    { "NoteBelowMiddleCIsDegreeElevenOfTheOctaveBelow", nothing, 59, centsAbove (middleC, -100.0) },
    { "JustNoteBelowMiddleCUsesTheLastDegreeAnOctaveDown", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); },
      59, centsAbove (middleC, 1088.27 - 1200.0) },
    { "JustLowestNoteIsFiveOctavesBelowMiddleC", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); },
      0, middleC / 32.0 },
    { "JustHighestNoteIsAFifthAboveFiveOctaves", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); },
      127, centsAbove (middleC, 6000.0 + 701.96) },
    { "JustTonicDKeepsItsEqualTemperedPitch", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); e.setTonic (2); },
      62, 293.665, 1.0e-3 },
    { "JustTonicDPutsAAJustFifthAboveD", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); e.setTonic (2); },
      69, 440.498, 1.0e-3 },
    { "TonicSetBeforeThePresetGivesTheSameResult", [] (TuningEngine& e)
      { e.setTonic (2); e.loadTemperamentPreset (8); },
      69, 440.498, 1.0e-3 },
    { "SingleValueScaleIsEqualTempered", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); e.setScale ({ 0.0 }, "zero"); },
      61, equalTempered (61) },
    { "SingleValueScaleIsEqualTemperedAboveA4", [] (TuningEngine& e)
      { e.setScale ({ 0.0 }, "zero"); },
      70, equalTempered (70) },
    { "OneDegreeScaleRepeatsCEveryKey", [] (TuningEngine& e)
      { e.loadTemperamentPreset (11); },
      61, 2.0 * middleC },
    { "BohlenPierceRepeatsEvery1902Cents", [] (TuningEngine& e)
      { e.loadTemperamentPreset (9); },
      72, centsAbove (middleC, 1902.0) },
    { "BohlenPierceStepIs146_3Cents", [] (TuningEngine& e)
      { e.loadTemperamentPreset (9); },
      61, centsAbove (middleC, 146.3) },
    { "BohlenPierceBelowMiddleCFallsOneTritave", [] (TuningEngine& e)
      { e.loadTemperamentPreset (9); },
      59, centsAbove (middleC, 1609.3 - 1902.0) },
    { "ReferencePitchMovesEveryNote", [] (TuningEngine& e)
      { e.setMasterTune (432.0); },
      60, equalTempered (60, 432.0) },
    { "StandardModeIgnoresTheScale", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); TuningEngineTestAccess::setTuningMode (e, TuningMode::standard); e.rebuildFrequencyTable(); },
      64, equalTempered (64) },
    { "CustomIndexKeepsTheScale", [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); e.loadTemperamentPreset (10); },
      64, centsAbove (middleC, 386.31) },

    // Loaded keyboard mappings.
    { "MappedNoteBelowFirstNoteIsEqualTempered", justIntonationWithRangedMap, 47, equalTempered (47) },
    { "MappedNoteAboveLastNoteIsEqualTempered", justIntonationWithRangedMap, 85, equalTempered (85) },
    { "MappedFirstNoteIsRetuned", justIntonationWithRangedMap, 48, centsAbove (440.0, -1200.0 - 884.36) },
    { "UnmappedKeyIsEqualTempered", justIntonationWithRangedMap, 70, equalTempered (70) },
    { "MappedReferenceNoteSoundsAtTheReferencePitch", justIntonationWithRangedMap, 69, 440.0 },
    { "MappedThirdIsMeasuredFromTheReferenceDegree", justIntonationWithRangedMap, 64, centsAbove (440.0, 386.31 - 884.36) },
    { "MappingFileReferenceFrequencySetsTheReferenceNote",
      [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); ASSERT_TRUE (loadKbmText (e, "12\n0\n127\n60\n62\n432\n12\n" + twelveKeys)); },
      62, 432.0 },
    { "DegreeBeyondThePeriodCountsOnIntoLaterPeriods",
      [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); ASSERT_TRUE (loadKbmText (e, "12\n0\n127\n60\n69\n440\n12\n30\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n")); },
      60, centsAbove (440.0, 2400.0 + 582.51 - 884.36) },
    { "MapSizeZeroIsLinear",
      [] (TuningEngine& e)
      { e.loadTemperamentPreset (8); ASSERT_TRUE (loadKbmText (e, "0\n0\n127\n60\n69\n432\n12\n")); },
      73, centsAbove (432.0, 1200.0 + 111.73 - 884.36) },
    { "SevenKeyPatternRepeatsEveryPeriod",
      [] (TuningEngine& e)
      { ASSERT_TRUE (loadKbmText (e, "7\n0\n127\n60\n69\n440\n12\n0\n2\n4\n5\n7\n9\n11\n")); },
      67, centsAbove (440.0, 1200.0 - 1600.0) },
    { "SevenKeyPatternBelowMiddleCUsesTheLastKey",
      [] (TuningEngine& e)
      { ASSERT_TRUE (loadKbmText (e, "7\n0\n127\n60\n69\n440\n12\n0\n2\n4\n5\n7\n9\n11\n")); },
      59, centsAbove (440.0, -1200.0 + 1100.0 - 1600.0) },
    { "MappingUsesTheScaleRotatedToTheTonic",
      [] (TuningEngine& e)
      { e.loadTemperamentPreset (1); e.setTonic (2); ASSERT_TRUE (loadKbmText (e, "12\n0\n127\n60\n69\n440\n12\n" + twelveKeys)); },
      61, centsAbove (440.0, (294.135 - 203.91) - (1109.775 - 203.91)) },
    { "KeyBeyondTheEntriesIsUnmapped",
      [] (TuningEngine& e)
      {
          // The reference note here is 60, so cutting the mapping to four entries leaves note 65,
          // key 5, without an entry.
          e.loadTemperamentPreset (8);
          ASSERT_TRUE (loadKbmText (e, "12\n0\n127\n60\n60\n440\n12\n" + twelveKeys));
          // Editing through the test access skips the loader, which would fill missing entries;
          // the table is rebuilt afterwards because the edit alone does not refresh it.
          TuningEngineTestAccess::editKeyboardMapping (e, [] (KeyboardMapping& map)
                                                       { map.mapping.resize (4); });
          e.rebuildFrequencyTable();
      },
      65, equalTempered (65) },
};

class FrequencyTable : public ::testing::TestWithParam<FrequencyCase>
{
};
}

TEST_P (FrequencyTable, GivesTheExpectedFrequency)
{
    const auto& testCase = GetParam();
    TuningEngine engine;
    testCase.setup (engine);

    EXPECT_NEAR (engine.getFrequencyForNote (testCase.note), testCase.expectedHz, testCase.tolerance);

    // Rows that force standard mode through the test access check only the table value.
    if (engine.getTuningMode() != TuningMode::standard)
    {
        EXPECT_NEAR (engine.computeNoteFrequency (testCase.note), engine.getFrequencyForNote (testCase.note), 1.0e-9)
            << "the table must hold what the computation gives";
    }
}

INSTANTIATE_TEST_SUITE_P (Tuning, FrequencyTable, ::testing::ValuesIn (frequencyCases),
                          caseName<FrequencyCase>);

// Out-of-range note numbers read the nearest end of the table; in preset 8, note 0 is five octaves
// below middle C, so middleC / 32.
TEST (FrequencyReading, NoteNumbersOutsideTheMidiRangeAreClamped)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (8);

    EXPECT_EQ (engine.getFrequencyForNote (-5), engine.getFrequencyForNote (0));
    EXPECT_EQ (engine.getFrequencyForNote (200), engine.getFrequencyForNote (127));
    EXPECT_NEAR (engine.getFrequencyForNote (-5), middleC / 32.0, 1.0e-9);
}

//==============================================================================
namespace
{
// expectedFactor multiplies the unbent frequency: a bend b with a range of r semitones gives 2^(b
// * r / 12).
struct BendCase
{
    const char* name;
    std::function<void (TuningEngine&)> apply;
    int note;
    double expectedFactor;
};

void PrintTo (const BendCase& c, std::ostream* out) { *out << c.name; }

// Worked rows: b = 1 with r = 2 gives 2^(2/12). The range is applied when the frequency is read,
// so b = 1 stored before r is set to 48 still gives 2^4 = 16. setNoteBend clamps b to -1..1, while
// a raw stored value outside that span, written through the test access, reads as no bend. Note
// numbers below 0 or above 127 land on note 0 or 127.
const BendCase bendCases[] = {
    { "NoBendLeavesTheFrequency", nothing, 60, 1.0 },
    { "FullBendUpWithRangeTwoIsAWholeTone", [] (TuningEngine& e)
      { e.setNoteBend (60, 1.0f); },
      60, std::pow (2.0, 2.0 / 12.0) },
    { "HalfBendDownWithRangeTwelveIsHalfAnOctave",
      [] (TuningEngine& e)
      { e.setPitchBendRange (12.0f); e.setNoteBend (60, -0.5f); },
      60, std::pow (2.0, -0.5) },
    { "BendAboveOneIsClampedToOne", [] (TuningEngine& e)
      { e.setNoteBend (60, 3.0f); },
      60, std::pow (2.0, 2.0 / 12.0) },
    { "BendBelowMinusOneIsClampedToMinusOne", [] (TuningEngine& e)
      { e.setNoteBend (60, -7.0f); },
      60, std::pow (2.0, -2.0 / 12.0) },
    { "BendRangeAppliesAtReadTime", [] (TuningEngine& e)
      { e.setNoteBend (60, 1.0f); e.setPitchBendRange (48.0f); },
      60, 16.0 },
    { "ClearedBendLeavesTheFrequency", [] (TuningEngine& e)
      { e.setNoteBend (60, 1.0f); e.clearNoteBend (60); },
      60, 1.0 },
    { "BendOnlyMovesItsOwnNote", [] (TuningEngine& e)
      { e.setNoteBend (60, 1.0f); },
      61, 1.0 },
    { "StoredValueAboveTheBendRangeMeansNoBend", [] (TuningEngine& e)
      { TuningEngineTestAccess::setRawNoteBend (e, 60, 1.5f); },
      60, 1.0 },
    { "StoredValueBelowTheBendRangeMeansNoBend", [] (TuningEngine& e)
      { TuningEngineTestAccess::setRawNoteBend (e, 60, -1.5f); },
      60, 1.0 },
    { "BendForANoteBelowZeroLandsOnNoteZero", [] (TuningEngine& e)
      { e.setNoteBend (-10, 1.0f); },
      0, std::pow (2.0, 2.0 / 12.0) },
    { "BendForANoteAbove127LandsOnNote127", [] (TuningEngine& e)
      { e.setNoteBend (300, -1.0f); },
      127, std::pow (2.0, -2.0 / 12.0) },
    { "ClearingANoteAbove127ClearsNote127", [] (TuningEngine& e)
      { e.setNoteBend (127, 1.0f); e.clearNoteBend (1000); },
      127, 1.0 },
};

class NoteBend : public ::testing::TestWithParam<BendCase>
{
};
}

// Preset 8 makes the table differ from 12-TET, and the unbent frequency is read before the row
// acts. The two checks then show the bend is applied on read, on top of a table it leaves
// unchanged.
TEST_P (NoteBend, ScalesTheTableFrequency)
{
    const auto& testCase = GetParam();
    TuningEngine engine;
    engine.loadTemperamentPreset (8);
    const double unbent = engine.getUnbentFrequencyForNote (testCase.note);

    testCase.apply (engine);

    EXPECT_NEAR (engine.getFrequencyForNote (testCase.note), unbent * testCase.expectedFactor, 1.0e-9);
    EXPECT_EQ (engine.getUnbentFrequencyForNote (testCase.note), unbent) << "a bend never rewrites the table";
}

INSTANTIATE_TEST_SUITE_P (Tuning, NoteBend, ::testing::ValuesIn (bendCases),
                          caseName<BendCase>);

} // namespace zelvane
