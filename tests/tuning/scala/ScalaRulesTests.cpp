// Scale and keyboard-mapping pairs as Scala tunes them. Each expectation below is written out
// from Scala's rules for that one fixture (reference frequency, map size 0 as a linear map, the
// formal octave degree, degrees counted on past the scale, a pitch's value ending at the first
// blank or "!"), and every one of the 128 notes must match it to 0.01 cent.

#include "TuningTestSupport.h"

#include <functional>

namespace zelvane
{

namespace
{
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

double above (double hz, double cents) { return hz * std::pow (2.0, cents / 1200.0); }

int floorDiv (int value, int divisor) { return (int) std::floor ((double) value / divisor); }

int floorMod (int value, int divisor) { return value - floorDiv (value, divisor) * divisor; }

/** Scale-file text of an equal division of the octave, one cents line per degree. */
std::string equalDivisionScl (int divisions)
{
    std::string text = "! " + std::to_string (divisions) + "-EDO\n" + std::to_string (divisions) + "-EDO\n"
                       + std::to_string (divisions) + "\n";

    for (int i = 1; i < divisions; ++i)
        text += juce::String (1200.0 * i / divisions, 9).toStdString() + "\n";

    return text + "2/1\n";
}

const double edo31Step = 1200.0 / 31.0;

struct ScalaPairCase
{
    const char* name;
    std::string scl;                            // empty: the engine's default 12-TET scale
    std::string kbm;                            // empty: no keyboard mapping
    std::function<void (TuningEngine&)> before; // settings made before the files are loaded
    std::function<double (int note)> expectedHz;
};

void PrintTo (const ScalaPairCase& c, std::ostream* out) { *out << c.name; }

void nothing (TuningEngine&) {}

const ScalaPairCase scalaPairs[] = {
    // The most common mapping: middle C at its own frequency, so the reference note is note 60.
    { "LinearMapWithMiddleCAt261_6", "", "0\n0\n127\n60\n60\n261.6\n0\n", nothing,
      [] (int n)
      { return above (261.6, 100.0 * (n - 60)); } },

    { "TwelveKeyMapWithReferenceAt100Hz", "",
      "! C at 100 Hz\n12\n0\n127\n60\n60\n100.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", nothing,
      [] (int n)
      { return above (100.0, 100.0 * (n - 60)); } },

    // The reference frequency sounds exactly at the reference pitch's default of 440 Hz; any
    // other reference pitch moves every note by the same ratio, and loading does not move it.
    { "ReferencePitchFineTunesAMapping", "", "0\n0\n127\n60\n60\n261.6\n0\n",
      [] (TuningEngine& e)
      { e.setMasterTune (442.0); },
      [] (int n)
      { return above (261.6 * 442.0 / 440.0, 100.0 * (n - 60)); } },

    // Map size 0: key k plays degree k - 62, 31 keys to the octave.
    { "MapSizeZeroOn31EdoIsLinear", equalDivisionScl (31), "0\n0\n127\n62\n69\n440.0\n0\n", nothing,
      [] (int n)
      { return above (440.0, edo31Step * (n - 69)); } },

    // Twelve keys pick meantone-like degrees of 31-EDO; the pattern repeats at degree 31, 1200 cents.
    { "TwelveKeyMapWithOctaveDegree31On31Edo", equalDivisionScl (31),
      "12\n0\n127\n60\n69\n440.0\n31\n0\n2\n5\n8\n10\n13\n15\n18\n20\n23\n26\n28\n", nothing,
      [] (int n)
      {
          const int degrees[] { 0, 2, 5, 8, 10, 13, 15, 18, 20, 23, 26, 28 };
          const int s = n - 60;
          return above (440.0, floorDiv (s, 12) * 1200.0 + (degrees[floorMod (s, 12)] - 23) * edo31Step);
      } },

    // Five keys per repetition, and a repetition moves by degree 18 (a 31-EDO fifth), not the octave.
    { "FiveKeyMapWithOctaveDegree18On31Edo", equalDivisionScl (31),
      "5\n0\n127\n60\n60\n261.625565\n18\n0\n5\n10\n13\n x ! an unmapped key\n", nothing,
      [] (int n)
      {
          const int degrees[] { 0, 5, 10, 13, -1 };
          const int s = n - 60;
          const int degree = degrees[floorMod (s, 5)];

          if (degree < 0)
              return equalTempered (n);

          return above (261.625565, (floorDiv (s, 5) * 18 + degree) * edo31Step);
      } },

    // A pentatonic scale (5 degrees) with entry 7 = degree 2 one period up, entry 13 = degree 3
    // two periods up; the map's own repetition is the scale's period (octave degree 0).
    { "EntriesAboveTheScaleSizeCountOnIntoLaterPeriods", "Pentatonic\n5\n200.0\n400.0\n700.0\n900.0\n2/1\n",
      "3\n0\n127\n60\n60\n261.625565\n0\n0\n7\n13\n", nothing,
      [] (int n)
      {
          const double cents[] { 0.0, 1200.0 + 400.0, 2400.0 + 700.0 };
          const int s = n - 60;
          return above (261.625565, floorDiv (s, 3) * 1200.0 + cents[floorMod (s, 3)]);
      } },

    // Cents read as cents and ratios as ratios, whatever the remark after the value says.
    { "CommentedPitchLinesBothWays", "Commented\n3\n100. ! D\xE2\x99\xAD/C\xE2\x99\xAF\n701.955 ! 3/2\n2 ! 1200.0 c\n",
      "0\n0\n127\n60\n60\n261.625565\n0\n", nothing,
      [] (int n)
      {
          const double cents[] { 0.0, 100.0, 701.955 };
          const int s = n - 60;
          return above (261.625565, floorDiv (s, 3) * 1200.0 + cents[floorMod (s, 3)]);
      } },

    // Without a mapping, Scala's own default: degree 0 on middle C at 261.6256 Hz.
    { "CommentedPitchLinesWithoutAMapping", "Commented\n2\n701.955 ! 3/2\n2 ! 1200.0 c\n", "", nothing,
      [] (int n)
      {
          const double cents[] { 0.0, 701.955 };
          const int s = n - 60;
          return above (440.0 * std::pow (2.0, -9.0 / 12.0), floorDiv (s, 2) * 1200.0 + cents[floorMod (s, 2)]);
      } },

    // Keys outside first to last note keep the equal-tempered pitch of the reference pitch.
    { "NotesOutsideTheMappedRangeStayEqualTempered", "", "0\n48\n72\n60\n60\n100\n0\n", nothing,
      [] (int n)
      { return n < 48 || n > 72 ? equalTempered (n) : above (100.0, 100.0 * (n - 60)); } },
};

class ScalaPair : public ::testing::TestWithParam<ScalaPairCase>
{
};
}

TEST_P (ScalaPair, TunesEveryNoteAsScalaDoes)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    TuningEngine engine;
    testCase.before (engine);
    const auto masterTuneBefore = engine.getMasterTune();

    if (! testCase.scl.empty())
    {
        ASSERT_TRUE (engine.loadSclFile (scratch.write ("scale.scl", testCase.scl)));
    }

    if (! testCase.kbm.empty())
    {
        ASSERT_TRUE (engine.loadKbmFile (scratch.write ("mapping.kbm", testCase.kbm)));
    }

    EXPECT_EQ (engine.getMasterTune(), masterTuneBefore);

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_NEAR (centsBetween (engine.getFrequencyForNote (note), testCase.expectedHz (note)), 0.0, 0.01) << "note " << note;
}

INSTANTIATE_TEST_SUITE_P (Tuning, ScalaPair, ::testing::ValuesIn (scalaPairs), caseName<ScalaPairCase>);

TEST (ScalaPair, LinearMappingAtA440IsTheWayBackToNoMapping)
{
    ScratchFolder scratch;
    TuningEngine engine;
    ASSERT_TRUE (engine.loadSclFile (scratch.write ("31.scl", equalDivisionScl (31))));

    std::vector<double> unmapped;

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        unmapped.push_back (engine.getFrequencyForNote (note));

    ASSERT_TRUE (engine.loadKbmFile (scratch.write ("white.kbm", "7\n0\n127\n60\n69\n432\n12\n0\n2\n4\n5\n7\n9\n11\n")));
    ASSERT_NE (engine.getFrequencyForNote (62), unmapped[62]);

    ASSERT_TRUE (engine.loadKbmFile (scratch.write ("linear.kbm", "! back to no mapping\n0\n0\n127\n60\n69\n440.0\n0\n")));
    EXPECT_FALSE (engine.getKeyboardMapping().loaded);

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (engine.getFrequencyForNote (note), unmapped[(size_t) note]) << "note " << note;
}

} // namespace zelvane
