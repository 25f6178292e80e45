/*
 * Checks how TuningEngine stores and validates a scale, rotates it into a mode for the current
 * tonic, loads fixed temperaments, switches pitch sources and resets the keyboard mapping. Each
 * test builds a fresh engine and drives it through the public setters. It then reads back the
 * public getters plus internal state reached through TuningEngineTestAccess: the rotated mode,
 * per-note bends, frequency table entries and the tuning mode. Parameterized suites keep their
 * inputs and expectations in case tables, and each case's name reaches test output through PrintTo
 * and caseName.
 */
#include "TuningTestSupport.h"
#include "TuningEngineTestAccess.h"

#include <functional>
#include <limits>
#include <vector>

namespace zelvane
{

namespace
{
// The mode is the scale rotated to start on the tonic degree. The engine keeps it apart from the
// intervals that getScaleIntervals returns.
ScaleIntervals modeOf (TuningEngine& engine)
{
    return TuningEngineTestAccess::modeIntervals (engine);
}

// Builds degrees + 1 cent values from 0 up to a 1200-cent period, inclusive. For example, 12 gives
// 0, 100, ..., 1200, and 11 gives twelve values. Every caller here passes a positive count.
ScaleIntervals equalScale (int degrees)
{
    ScaleIntervals scale;

    for (int i = 0; i <= degrees; ++i)
        scale.push_back (1200.0 * i / degrees);

    return scale;
}

// Sizes are asserted first, so a length mismatch stops before the loop indexes past the shorter
// list. The tolerance absorbs rounding in computed cents.
void expectScalesNear (const ScaleIntervals& actual, const ScaleIntervals& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-9) << "value " << i;
}
}

TEST (TuningEngineDefaults, StartAsTwelveToneEqualTemperamentAtA440)
{
    TuningEngine engine;

    // The defaults are a 440 Hz reference, a bend range of 2, no stretch, preset 0 and tonic 0.
    EXPECT_EQ (engine.getMasterTune(), 440.0);
    EXPECT_EQ (engine.getPitchBendRange(), 2.0f);
    EXPECT_EQ (engine.getOctaveStretch(), 1.0f);
    EXPECT_EQ (engine.getTemperamentPreset(), 0);
    EXPECT_EQ (engine.getTuningMode(), TuningMode::scale);
    EXPECT_EQ (engine.getTonic(), 0);
    EXPECT_EQ (engine.getNoteCount(), 12);
    EXPECT_EQ (engine.getScaleName(), "12-TET Standard");
    // Thirteen values describe twelve degrees, because the note count excludes the leading zero.
    // With tonic 0 the mode equals the scale.
    EXPECT_EQ (engine.getScaleIntervals(), equalScale (12));
    EXPECT_EQ (modeOf (engine), equalScale (12));

    // Every note starts with a bend equal to the bend range of 2.
    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, note), 2.0f);

    // The default mapping is the identity over twelve keys, with middle note 60 and reference note
    // 69. It reports loaded as false because no mapping text was read.
    const auto map = engine.getKeyboardMapping();
    EXPECT_EQ (map.mapSize, 12);
    EXPECT_EQ (map.firstNote, 0);
    EXPECT_EQ (map.lastNote, 127);
    EXPECT_EQ (map.middleNote, 60);
    EXPECT_EQ (map.referenceNote, 69);
    EXPECT_EQ (map.octaveDegree, 12);
    EXPECT_EQ (map.mapping, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_FALSE (map.loaded);
}

//==============================================================================
namespace
{
// In each setter case, change applies one setter and read widens the matching getter to double, so
// every case is compared the same way. rebuildsTheTable says whether the change should recompute
// the frequency table.
struct SetterCase
{
    const char* name;
    std::function<void (TuningEngine&)> change;
    std::function<double (const TuningEngine&)> read;
    double expected;
    bool rebuildsTheTable;
};

// GoogleTest calls this to print a parameter, so failures show the case name.
void PrintTo (const SetterCase& c, std::ostream* out) { *out << c.name; }

double masterTuneOf (const TuningEngine& e) { return e.getMasterTune(); }
double stretchOf (const TuningEngine& e) { return (double) e.getOctaveStretch(); }
double bendRangeOf (const TuningEngine& e) { return (double) e.getPitchBendRange(); }
double tonicOf (const TuningEngine& e) { return (double) e.getTonic(); }

const SetterCase setterCases[] = {
    { "MasterTuneChangeOfFiveThousandthsIsIgnored", [] (TuningEngine& e)
      { e.setMasterTune (440.005); },
      masterTuneOf, 440.0, false },
    { "MasterTuneChangeOfTwoHundredthsIsStored", [] (TuningEngine& e)
      { e.setMasterTune (440.02); },
      masterTuneOf, 440.02, true },
    { "MasterTuneAbove480IsClamped", [] (TuningEngine& e)
      { e.setMasterTune (500.0); },
      masterTuneOf, 480.0, true },
    { "MasterTuneBelow400IsClamped", [] (TuningEngine& e)
      { e.setMasterTune (100.0); },
      masterTuneOf, 400.0, true },
    { "StretchChangeOfHalfAThousandthIsIgnored", [] (TuningEngine& e)
      { e.setOctaveStretch (1.0005f); },
      stretchOf, 1.0, false },
    { "StretchChangeOfTwoThousandthsIsStored", [] (TuningEngine& e)
      { e.setOctaveStretch (1.002f); },
      stretchOf, (double) 1.002f, true },
    { "StretchAboveOnePointTwoFiveIsClamped", [] (TuningEngine& e)
      { e.setOctaveStretch (2.0f); },
      stretchOf, 1.25, true },
    { "StretchBelowPointNineFiveIsClamped", [] (TuningEngine& e)
      { e.setOctaveStretch (0.5f); },
      stretchOf, (double) 0.95f, true },
    { "BendRangeIsStoredWithoutRebuilding", [] (TuningEngine& e)
      { e.setPitchBendRange (7.5f); },
      bendRangeOf, 7.5, false },
    { "BendRangeBelowOneIsClamped", [] (TuningEngine& e)
      { e.setPitchBendRange (0.0f); },
      bendRangeOf, 1.0, false },
    { "BendRangeAbove48IsClamped", [] (TuningEngine& e)
      { e.setPitchBendRange (100.0f); },
      bendRangeOf, 48.0, false },
    { "NewTonicIsStored", [] (TuningEngine& e)
      { e.setTonic (5); },
      tonicOf, 5.0, true },
    { "TonicAboveElevenIsClamped", [] (TuningEngine& e)
      { e.setTonic (14); },
      tonicOf, 11.0, true },
    { "NegativeTonicClampsToTheCurrentTonicAndChangesNothing", [] (TuningEngine& e)
      { e.setTonic (-3); },
      tonicOf, 0.0, false },
    { "SameTonicChangesNothing", [] (TuningEngine& e)
      { e.setTonic (0); },
      tonicOf, 0.0, false },
};

class TuningSetter : public ::testing::TestWithParam<SetterCase>
{
};
}

TEST_P (TuningSetter, ClampsAndRebuildsOnlyOnARealChange)
{
    const auto& testCase = GetParam();
    TuningEngine engine;

    // A marker in the table shows whether the setter rebuilt it.
    const double marker = -1.0;
    // The marker is written after construction, so any later change to this entry comes from the
    // setter under test.
    TuningEngineTestAccess::setTableEntry (engine, 64, marker);

    testCase.change (engine);

    // The tolerance covers values that passed through a float getter.
    EXPECT_NEAR (testCase.read (engine), testCase.expected, 1.0e-12);

    if (testCase.rebuildsTheTable)
    {
        // A rebuilt entry equals a fresh computeNoteFrequency for the same note.
        EXPECT_NEAR (engine.getUnbentFrequencyForNote (64), engine.computeNoteFrequency (64), 1.0e-9);
    }
    else
    {
        // Exact equality is used because an untouched entry still holds the marker unchanged.
        EXPECT_EQ (engine.getUnbentFrequencyForNote (64), marker);
    }
}

// caseName turns each case into the name of its instantiated test.
INSTANTIATE_TEST_SUITE_P (Tuning, TuningSetter, ::testing::ValuesIn (setterCases),
                          caseName<SetterCase>);

//==============================================================================
TEST (SetScale, PutsAZeroInFrontAndCountsTheDegrees)
{
    TuningEngine engine;
    // A list whose first value is not zero gets a 0 put in front. For example, {100, 200} becomes
    // {0, 100, 200} with a note count of 2.
    engine.setScale ({ 100.0, 200.0 }, "Two steps");

    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0, 100.0, 200.0 }));
    EXPECT_EQ (engine.getNoteCount(), 2);
    EXPECT_EQ (engine.getScaleName(), "Two steps");
}

TEST (SetScale, KeepsValuesAsGivenWhenTheFirstIsZero)
{
    TuningEngine engine;
    // With zero first, the values are neither sorted nor changed. The note count is the size minus
    // one, so four values give 3.
    const ScaleIntervals unsorted { 0.0, 700.0, 200.0, 1200.0 };
    engine.setScale (unsorted, "Unsorted");

    EXPECT_EQ (engine.getScaleIntervals(), unsorted);
    EXPECT_EQ (engine.getNoteCount(), 3);
}

TEST (SetScale, RefusesAListHoldingANaNOrAnInfinityAndChangesNothing)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // A NaN or an infinity at any position, including a lone NaN, gets the whole list refused.
    const std::vector<ScaleIntervals> refused {
        { nan, 1200.0 },
        { 0.0, nan, 1200.0 },
        { 0.0, 700.0, inf },
        { -inf, 1200.0 },
        { nan },
    };

    for (const auto& values : refused)
    {
        TuningEngine engine;
        // Preset 8 and tonic 2 give a non-default state. Any partial change by the refused call
        // would therefore show in the scale, name, count or table entry compared below.
        engine.loadTemperamentPreset (8);
        engine.setTonic (2);
        const auto scale = engine.getScaleIntervals();
        const auto table = engine.getFrequencyForNote (64);

        // The return value reports the refusal.
        EXPECT_FALSE (engine.setScale (values, "Broken"));

        EXPECT_EQ (engine.getScaleIntervals(), scale);
        EXPECT_EQ (engine.getScaleName(), "Just Intonation");
        EXPECT_EQ (engine.getNoteCount(), 12);
        EXPECT_EQ (engine.getFrequencyForNote (64), table);
    }

    // The largest finite values are numbers like any other.
    TuningEngine engine;
    // Only finiteness is checked: the largest double and 1e300 are accepted, unsorted and
    // unscaled.
    EXPECT_TRUE (engine.setScale ({ 0.0, std::numeric_limits<double>::max(), 1.0e300 }, "Huge"));
    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0, std::numeric_limits<double>::max(), 1.0e300 }));
}

TEST (SetScaleDegree, RefusesANaNOrAnInfinityAndChangesNothing)
{
    for (const auto cents : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
    {
        // The starting scales have two, twelve and eight values. equalScale (11) is the
        // twelve-value case, which an accepted call would first replace with 12-TET.
        for (const auto& start : { ScaleIntervals { 0.0, 1200.0 }, equalScale (11), equalScale (7) })
        {
            TuningEngine engine;
            engine.setScale (start, "Start");

            // Non-finite cents are refused before any other step.
            EXPECT_FALSE (engine.setScaleDegree (1, cents));

            // Not even the twelve-value and single-value scales are replaced first.
            EXPECT_EQ (engine.getScaleIntervals(), start);
            EXPECT_EQ (engine.getScaleName(), "Start");
        }
    }

    TuningEngine engine;
    // As with setScale, only finiteness matters, so 1e300 is stored as degree 1 of the default
    // scale.
    EXPECT_TRUE (engine.setScaleDegree (1, 1.0e300));
    EXPECT_EQ (engine.getScaleIntervals()[1], 1.0e300);
}

TEST (SetScale, EmptyListLeavesOnlyZeroAndEqualTemperament)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (8);
    // Even after preset 8, the empty list leaves just the zero.
    engine.setScale ({}, "Empty");

    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0 }));
    // With no degrees, the engine computes equal-tempered frequencies; note 64 is checked here.
    EXPECT_EQ (engine.getNoteCount(), 0);
    EXPECT_NEAR (engine.getFrequencyForNote (64), equalTempered (64), 1.0e-9);
}

TEST (SetScale, LeavesTheModeAndTemperamentIndexAlone)
{
    TuningEngine engine;
    // Preset 3 records its index. setScale overwrites the intervals and name but not that index or
    // the scale mode.
    engine.loadTemperamentPreset (3);
    engine.setScale ({ 0.0, 600.0, 1200.0 }, "Tritones");

    EXPECT_EQ (engine.getTemperamentPreset(), 3);
    EXPECT_EQ (engine.getTuningMode(), TuningMode::scale);
}

TEST (SetScale, RotatesTheNewScaleToTheCurrentTonic)
{
    TuningEngine engine;
    // A tonic set earlier applies to a later scale. Degree 1 (200 cents) becomes 0, giving 0, 300,
    // 500, 1000 and 200 + 1200 - 200 = 1200.
    engine.setTonic (1);
    engine.setScale ({ 0.0, 200.0, 500.0, 700.0, 1200.0 }, "Four");

    EXPECT_EQ (modeOf (engine), (ScaleIntervals { 0.0, 300.0, 500.0, 1000.0, 1200.0 }));
}

//==============================================================================
namespace
{
// Each rotation case holds the scale as set, the tonic in degrees and the mode expected after
// rotating.
struct RotationCase
{
    const char* name;
    ScaleIntervals scale;
    int tonic;
    ScaleIntervals expected;
};

void PrintTo (const RotationCase& c, std::ostream* out) { *out << c.name; }

const ScaleIntervals fourDegrees { 0.0, 200.0, 500.0, 700.0, 1200.0 };
const ScaleIntervals major { 0.0, 200.0, 400.0, 500.0, 700.0, 900.0, 1100.0, 1200.0 };

// The tonic counts degrees modulo the degree count. Major has 7 degrees, so tonic 9 starts on
// degree 2 (400 cents): 500 - 400 = 100, ..., 1200 - 400 = 800, 1400 - 400 = 1000, 1600 - 400 =
// 1200. Tonic -1 on four degrees starts on degree 3 (700 cents), and tonic 4 is a whole turn.
const RotationCase rotationCases[] = {
    { "OneDegreeUp", fourDegrees, 1, { 0.0, 300.0, 500.0, 1000.0, 1200.0 } },
    { "TonicCountsDegreesNotSemitones", major, 9, { 0.0, 100.0, 300.0, 500.0, 700.0, 800.0, 1000.0, 1200.0 } },
    { "WholeTurnGivesTheScaleBack", fourDegrees, 4, fourDegrees },
    { "NegativeTonicTurnsBackwards", fourDegrees, -1, { 0.0, 500.0, 700.0, 1000.0, 1200.0 } },
    { "TonicZeroCopiesTheScale", fourDegrees, 0, fourDegrees },
    { "SingleValueScaleIsCopied", { 0.0 }, 3, { 0.0 } },
    { "EqualScaleRotatesIntoItself", equalScale (12), 2, equalScale (12) },
};

class ScaleRotation : public ::testing::TestWithParam<RotationCase>
{
};
}

TEST_P (ScaleRotation, BuildsTheModeFromTheTonicDegree)
{
    const auto& testCase = GetParam();
    TuningEngine engine;
    engine.setScale (testCase.scale, "Rotated");
    // Rotation is called directly, so tonics outside 0..11 reach it unclamped.
    TuningEngineTestAccess::rotateScaleToTonic (engine, testCase.tonic);

    expectScalesNear (modeOf (engine), testCase.expected);
    // Rotation writes only the mode, so the stored scale keeps its length.
    EXPECT_EQ (engine.getScaleIntervals().size(), testCase.scale.size()) << "the scale itself stays as set";
}

INSTANTIATE_TEST_SUITE_P (Tuning, ScaleRotation, ::testing::ValuesIn (rotationCases),
                          caseName<RotationCase>);

TEST (SetTonic, RotatesTheModeOfTheCurrentScale)
{
    TuningEngine engine;
    engine.setScale (fourDegrees, "Four");
    // setTonic renews the mode of the scale already set.
    engine.setTonic (1);

    EXPECT_EQ (modeOf (engine), (ScaleIntervals { 0.0, 300.0, 500.0, 1000.0, 1200.0 }));
}

//==============================================================================
TEST (SetScaleDegree, TurnsATwelveValueScaleIntoEqualTemperamentFirst)
{
    TuningEngine engine;
    // equalScale (11) gives twelve values, which setScaleDegree handles specially.
    engine.setScale (equalScale (11), "11-EDO");
    ASSERT_EQ (engine.getScaleIntervals().size(), 12u);

    // A twelve-value scale is first replaced by the 13-value 12-TET scale. Index 3 is then set,
    // and the name becomes Custom.
    engine.setScaleDegree (3, 333.0);

    auto expected = equalScale (12);
    expected[3] = 333.0;
    EXPECT_EQ (engine.getScaleIntervals(), expected);
    EXPECT_EQ (engine.getNoteCount(), 12);
    EXPECT_EQ (engine.getScaleName(), "Custom");
    // With tonic 0, note 60 is degree 0, so note 63 lies 333 cents above the equal-tempered note
    // 60.
    EXPECT_NEAR (engine.getFrequencyForNote (63), equalTempered (60) * std::pow (2.0, 333.0 / 1200.0), 1.0e-9);
}

TEST (SetScaleDegree, TurnsASingleValueScaleIntoEqualTemperamentFirst)
{
    TuningEngine engine;
    engine.setScale ({}, "Empty");
    // The single-value {0} scale is replaced by 12-TET and named Custom. Index 99 is out of range,
    // so no degree changes.
    engine.setScaleDegree (99, 5.0);

    EXPECT_EQ (engine.getScaleIntervals(), equalScale (12));
    EXPECT_EQ (engine.getScaleName(), "Custom");
}

TEST (SetScaleDegree, ChangesOneValueAndKeepsTheName)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (8);
    // Preset 8 already has thirteen values, so only index 4 changes; the name and the other
    // degrees stay.
    engine.setScaleDegree (4, 390.0);

    const auto scale = engine.getScaleIntervals();
    EXPECT_EQ (scale[4], 390.0);
    EXPECT_EQ (scale[3], 315.64);
    EXPECT_EQ (engine.getScaleName(), "Just Intonation");
    EXPECT_EQ (engine.getNoteCount(), 12);
    // Note 64 is degree 4 above note 60, so its frequency follows the new 390 cents.
    EXPECT_NEAR (engine.getFrequencyForNote (64), equalTempered (60) * std::pow (2.0, 390.0 / 1200.0), 1.0e-9);
}

TEST (SetScaleDegree, MaySetDegreeZeroAndThePeriod)
{
    TuningEngine engine;
    engine.setScaleDegree (0, 50.0);
    engine.setScaleDegree (12, 1250.0);

    EXPECT_NEAR (engine.getFrequencyForNote (60), equalTempered (60) * std::pow (2.0, 50.0 / 1200.0), 1.0e-9);
    // Note 72 is one period above note 60 plus degree 0, so it sits 1250 + 50 = 1300 cents above
    // the equal-tempered note 60.
    EXPECT_NEAR (engine.getFrequencyForNote (72), equalTempered (60) * std::pow (2.0, 1300.0 / 1200.0), 1.0e-9);
}

TEST (SetScaleDegree, IgnoresAnIndexOutsideTheScale)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (8);
    const auto before = engine.getScaleIntervals();

    engine.setScaleDegree (-1, 5.0);
    // Valid indices run from 0 to 12 for a thirteen-value scale, so -1 and 13 leave the scale
    // untouched.
    engine.setScaleDegree (13, 5.0);

    EXPECT_EQ (engine.getScaleIntervals(), before);
}

TEST (SetScaleDegree, RenewsTheRotatedMode)
{
    TuningEngine engine;
    engine.setScale (fourDegrees, "Four");
    engine.setTonic (1);
    // The scale becomes 0, 200, 600, 700, 1200. Rotating from degree 1 then gives 0, 400, 500,
    // 1000, 1200.
    engine.setScaleDegree (2, 600.0);

    EXPECT_EQ (modeOf (engine), (ScaleIntervals { 0.0, 400.0, 500.0, 1000.0, 1200.0 }));

    engine.setTonic (0);
    // With tonic 0, the mode is the scale 0, 100, 600, 700, 1200 itself.
    engine.setScaleDegree (1, 100.0);
    EXPECT_EQ (modeOf (engine), (ScaleIntervals { 0.0, 100.0, 600.0, 700.0, 1200.0 }));
}

//==============================================================================
namespace
{
// Each row holds a preset as getScaleIntervals should report it: its name and thirteen cent values
// ending with the period.
struct TemperamentRow
{
    const char* name;
    ScaleIntervals degrees;
};

// Rows are ordered by preset index. Bohlen-Pierce ends at 1902 cents rather than 1200, and Just
// Intonation differs from Zarlino only at index 10.
const TemperamentRow temperamentRows[] = {
    { "Equal 12-TET", { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200 } },
    { "Pythagorean", { 0, 113.685, 203.91, 294.135, 407.82, 498.045, 611.73, 701.955, 815.64, 905.865, 996.09, 1109.775, 1200 } },
    { "Zarlino (Just Major)", { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 1017.6, 1088.27, 1200 } },
    { "Meantone (1/4 comma)", { 0, 76.05, 193.16, 310.26, 386.31, 503.42, 579.47, 696.58, 772.63, 889.74, 1006.84, 1082.89, 1200 } },
    { "Werckmeister III", { 0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18, 1200 } },
    { "Kirnberger III", { 0, 90.18, 193.16, 294.13, 386.31, 498.04, 590.22, 696.58, 792.18, 889.74, 996.09, 1088.27, 1200 } },
    { "Vallotti", { 0, 94.13, 196.09, 298.04, 392.18, 501.96, 592.18, 698.04, 796.09, 894.13, 1000, 1090.22, 1200 } },
    { "Well Tempered", { 0, 94.135, 196.09, 298.045, 392.18, 500, 594.135, 698.045, 796.09, 894.135, 1000, 1092.18, 1200 } },
    { "Just Intonation", { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 996.09, 1088.27, 1200 } },
    { "Bohlen-Pierce", { 0, 146.3, 292.6, 438.9, 585.2, 731.5, 877.8, 1024.1, 1170.4, 1316.7, 1463, 1609.3, 1902 } },
};
}

TEST (TemperamentPresets, EveryRowLoadsItsDegreesPeriodAndName)
{
    for (int index = 0; index < TuningEngine::numTemperamentPresets; ++index)
    {
        SCOPED_TRACE (index);
        TuningEngine engine;
        // Starting in MTS-ESP mode shows that loading a preset switches back to scale mode.
        TuningEngineTestAccess::setTuningMode (engine, TuningMode::mtsEsp);
        engine.loadTemperamentPreset (index);

        EXPECT_EQ (engine.getScaleIntervals(), temperamentRows[index].degrees);
        EXPECT_EQ (engine.getScaleName(), temperamentRows[index].name);
        EXPECT_EQ (engine.getNoteCount(), 12);
        EXPECT_EQ (engine.getTemperamentPreset(), index);
        EXPECT_EQ (engine.getTuningMode(), TuningMode::scale);
    }
}

TEST (TemperamentPresets, CustomIndexOnlyStoresTheIndex)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (4);
    // customTemperamentIndex (10) only records the index. The Werckmeister III scale and name from
    // preset 4 stay in place.
    engine.loadTemperamentPreset (TuningEngine::customTemperamentIndex);

    EXPECT_EQ (engine.getTemperamentPreset(), 10);
    EXPECT_EQ (engine.getScaleName(), "Werckmeister III");
    EXPECT_EQ (engine.getScaleIntervals(), temperamentRows[4].degrees);
}

TEST (TemperamentPresets, UnknownIndexGivesTheBareOctaveWithNoName)
{
    // Indices past the custom index, and negative ones, give a one-degree octave {0, 1200} with an
    // empty name. The index is still stored as given.
    for (const int index : { 11, -1, 1000 })
    {
        SCOPED_TRACE (index);
        TuningEngine engine;
        engine.loadTemperamentPreset (index);

        EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0, 1200.0 }));
        EXPECT_EQ (engine.getScaleName(), "");
        EXPECT_EQ (engine.getNoteCount(), 1);
        EXPECT_EQ (engine.getTemperamentPreset(), index);
    }
}

//==============================================================================
TEST (TuningModes, ShownNameFollowsTheMode)
{
    TuningEngine engine;
    // Preset 6 is Vallotti. The reported name depends on the mode, and the scale's own name
    // returns in scale mode.
    engine.loadTemperamentPreset (6);

    TuningEngineTestAccess::setTuningMode (engine, TuningMode::standard);
    EXPECT_EQ (engine.getScaleName(), "12-TET Standard");
    TuningEngineTestAccess::setTuningMode (engine, TuningMode::mtsEsp);
    EXPECT_EQ (engine.getScaleName(), "MTS-ESP (Not Connected)");
    TuningEngineTestAccess::setTuningMode (engine, TuningMode::scale);
    EXPECT_EQ (engine.getScaleName(), "Vallotti");
}

TEST (TuningModes, MtsEspComputesLikeScaleMode)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (8);
    const double justThird = engine.getFrequencyForNote (64);

    TuningEngineTestAccess::setTuningMode (engine, TuningMode::mtsEsp);
    // After an explicit rebuild in MTS-ESP mode, note 64 gives the same frequency as in scale
    // mode.
    engine.rebuildFrequencyTable();
    EXPECT_EQ (engine.getFrequencyForNote (64), justThird);
}

TEST (TuningModes, EnableScaleReplacesAnEmptyScaleWhenLeavingStandard)
{
    TuningEngine engine;
    // An empty scale {0} has no degrees to play.
    engine.setScale ({}, "Empty");
    TuningEngineTestAccess::setTuningMode (engine, TuningMode::standard);

    // Leaving standard mode replaces that empty scale with 12-TET named Custom.
    engine.enableScale();

    EXPECT_EQ (engine.getTuningMode(), TuningMode::scale);
    EXPECT_EQ (engine.getScaleIntervals(), equalScale (12));
    EXPECT_EQ (engine.getNoteCount(), 12);
    EXPECT_EQ (engine.getScaleName(), "Custom");
}

TEST (TuningModes, EnableScaleInScaleModeChangesNothing)
{
    TuningEngine engine;
    engine.setScale ({}, "Empty");
    // When the engine is already in scale mode, enableScale keeps the empty scale and its name.
    engine.enableScale();

    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0 }));
    EXPECT_EQ (engine.getScaleName(), "Empty");
}

//==============================================================================
TEST (ResetKeyboardMapping, MapsOneKeyPerDegreeOfTheCurrentScale)
{
    TuningEngine engine;
    // The Scala keyboard-mapping text has non-default values, so the reset is visible in every
    // field.
    ASSERT_TRUE (loadKbmText (engine, "5\n10\n100\n62\n70\n432\n5\n4\n3\n2\n1\n0\n"));
    engine.setScale (major, "Major");

    // Reset builds an identity mapping with one key per degree of the current scale (7 for major).
    // It restores the default note range, middle and reference notes and 440 Hz, with loaded
    // false.
    engine.resetKeyboardMapping();

    const auto map = engine.getKeyboardMapping();
    EXPECT_EQ (map.mapSize, 7);
    EXPECT_EQ (map.octaveDegree, 7);
    EXPECT_EQ (map.mapping, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (map.firstNote, 0);
    EXPECT_EQ (map.lastNote, 127);
    EXPECT_EQ (map.middleNote, 60);
    EXPECT_EQ (map.referenceNote, 69);
    EXPECT_EQ (map.referenceFrequency, 440.0);
    EXPECT_FALSE (map.loaded);
}

TEST (ResetKeyboardMapping, UsesTwelveKeysForAScaleWithoutDegrees)
{
    TuningEngine engine;
    engine.setScale ({}, "Empty");
    // With a note count of 0, the reset falls back to twelve keys.
    engine.resetKeyboardMapping();

    EXPECT_EQ (engine.getKeyboardMapping().mapSize, 12);
    EXPECT_EQ (engine.getKeyboardMapping().mapping.size(), 12u);
}

} // namespace zelvane
