/*
 * Tests the Scala scale (.scl) reader and writer of `TuningEngine`, together with the integer and
 * real field readers shared with the mapping files. `parseSclPitch` is fed single lines and must
 * return cents, or -1.0 for the lines it refuses. Whole files are written to a scratch folder with
 * varied line endings, byte order marks, comments and counts, then loaded. Each load must replace
 * the scale and name, switch to the custom temperament, and keep tonic, reference pitch, stretch
 * and mapping. Export tests fix the exact text `exportScl` writes and require every preset to
 * survive a write and a read back unchanged.
 */
#include "TuningTestSupport.h"
#include "TuningEngineTestAccess.h"

#include "tuning/ScalaFiles.h"

#include <cctype>
#include <limits>
#include <string>

namespace zelvane
{

namespace
{
// Adds `lineEnd` after every line, the last one included.
std::string joinLines (std::initializer_list<const char*> lines, const std::string& lineEnd)
{
    std::string text;

    for (const auto* line : lines)
        text += std::string (line) + lineEnd;

    return text;
}

// Writes the byte order mark, then each ASCII byte paired with a zero byte: zero first for
// big-endian (FE FF), zero second for little-endian (FF FE).
std::string utf16WithByteOrderMark (const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";

    for (const char c : ascii)
    {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }

    return bytes;
}

// Cents of a frequency ratio; for example 1.5 gives about 701.955 and 2 gives 1200.
double ratioCents (double ratio) { return 1200.0 * std::log2 (ratio); }
}

//==============================================================================
namespace
{
// `expectedCents` of -1.0 marks a line the parser must refuse.
struct PitchCase
{
    const char* line;
    double expectedCents;
};

void PrintTo (const PitchCase& c, std::ostream* out)
{
    *out << "line \"";

    // Tabs are written as \t so a printed case shows where the tab sits.
    for (const char* ch = c.line; *ch != 0; ++ch)
        *out << (*ch == '\t' ? std::string ("\\t") : std::string (1, *ch));

    *out << "\" reads as " << c.expectedCents << " cents";
}

/** The row's number (its name in earlier runs) and the line spelt out, e.g. "3_5Over4_major_third". */
std::string pitchCaseName (const ::testing::TestParamInfo<PitchCase>& row)
{
    std::string spelt;

    for (const char* c = row.param.line; *c != 0; ++c)
    {
        // Casting to `unsigned char` keeps bytes above 0x7F valid for `std::isalnum`. Characters
        // outside the listed cases, such as UTF-8 bytes, are dropped from the name.
        const auto ch = (unsigned char) *c;

        if (std::isalnum (ch))
            spelt += (char) ch;
        else if (ch == ' ')
            spelt += "_";
        else if (ch == '\t')
            spelt += "Tab";
        else if (ch == '/')
            spelt += "Over";
        else if (ch == '.')
            spelt += "Point";
        else if (ch == '+')
            spelt += "Plus";
        else if (ch == '-')
            spelt += "Minus";
        else if (ch == '!')
            spelt += "Comment";
    }

    // A line with no alphanumerics or symbols listed above would leave only underscores or
    // nothing. Such names become "Blanks" or "Empty", and the row index keeps them unique.
    if (spelt.find_first_not_of ('_') == std::string::npos)
        spelt = spelt.empty() ? "Empty" : "Blanks";

    return std::to_string (row.index) + "_" + spelt;
}

// A plain integer such as "3" or "1e3" reads as a ratio, and a value with a '.' reads as cents, so
// "1.5e2" is 150 cents. Zero or negative ratios, zero denominators, trailing letters and
// overflowing values are refused, while negative cents are accepted.
const PitchCase pitchCases[] = {
    { "", -1.0 },
    { "   ", -1.0 },
    { "3/2", ratioCents (1.5) },
    { "5/4 major third", ratioCents (1.25) },
    { "  81/64\t", ratioCents (81.0 / 64.0) },
    { "+3/2", ratioCents (1.5) },
    { "3 / 2", ratioCents (3.0) }, // the value ends at the first blank
    { "1.5/1", ratioCents (1.5) },
    { "1/1", 0.0 },
    { "0/1", -1.0 },
    { "1/0", -1.0 },
    { "-3/2", -1.0 },
    { "/2", -1.0 },
    { "3", ratioCents (3.0) },
    { "2", 1200.0 },
    { "2 octave", 1200.0 },
    { "0", -1.0 },
    { "ratio", -1.0 },
    { "100.0", 100.0 },
    { "701.955 fifth", 701.955 },
    { "-100.0", -100.0 },
    { ".5", 0.5 },
    { "1.5e2", 150.0 },
    { "386.3e", -1.0 },
    { "cents.", -1.0 },
    { "100.0c", -1.0 },
    { "3/2/1", -1.0 },
    { "701.955 ! 3/2", 701.955 },
    { "701.955!3/2", 701.955 },
    { "2 ! 1200.0 c", 1200.0 },
    { "100. ! D\xE2\x99\xAD/C\xE2\x99\xAF", 100.0 },
    { "5/4\tmajor third", ratioCents (1.25) },
    { "1e3", ratioCents (1000.0) },
    { "1e999", -1.0 },
    { "1e999/1", -1.0 },
};

class SclPitchLine : public ::testing::TestWithParam<PitchCase>
{
};
}

TEST_P (SclPitchLine, ReadsRatiosCentsAndWholeNumbers)
{
    const auto& testCase = GetParam();
    EXPECT_NEAR (TuningEngine::parseSclPitch (testCase.line), testCase.expectedCents, 1.0e-9) << '"' << testCase.line << '"';
}

INSTANTIATE_TEST_SUITE_P (Tuning, SclPitchLine, ::testing::ValuesIn (pitchCases), pitchCaseName);

TEST (SclPitchLine, SpecimenValuesMatchTheirRoundedCents)
{
    EXPECT_NEAR (TuningEngine::parseSclPitch ("5/4 major third"), 386.3137, 1.0e-4);
    EXPECT_NEAR (TuningEngine::parseSclPitch ("3"), 1901.955, 1.0e-3);
}

TEST (TuningFileFields, IntegersReadLikeAtoiWithoutOverflow)
{
    // Reads like `atoi` but saturates at the int limits instead of overflowing. It stops at the
    // first non-digit, so "3.9" gives 3, and "- 4" gives 0 because a sign must touch its digits.
    const std::pair<const char*, int> cases[] = {
        { "12", 12 },
        { "  -7 keys", -7 },
        { "+5", 5 },
        { "3.9", 3 },
        { "abc", 0 },
        { "", 0 },
        { "- 4", 0 },
        { "99999999999", std::numeric_limits<int>::max() },
        { "-99999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (readIntegerField (text), expected) << '"' << text << '"';
}

TEST (TuningFileFields, RealsReadTheLeadingDecimalNumberOnly)
{
    // Only a leading decimal number counts. "inf", "nan" and hex give 0, an exponent without
    // digits is ignored ("7e+" gives 7), and an underflow gives 0 while an overflow gives
    // infinity.
    const std::pair<const char*, double> cases[] = {
        { "432", 432.0 },
        { "440.5 Hz", 440.5 },
        { "-2.5e1", -25.0 },
        { "+.25", 0.25 },
        { "1E-2x", 0.01 },
        { "7e+", 7.0 },
        { "inf", 0.0 },
        { "nan", 0.0 },
        { "0x10", 0.0 },
        { "Hz 440", 0.0 },
        { ".", 0.0 },
        { "1e-999", 0.0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (readRealField (text), expected) << '"' << text << '"';

    EXPECT_EQ (readRealField ("1e999"), std::numeric_limits<double>::infinity());
}

//==============================================================================
namespace
{
struct SclFileCase
{
    const char* name;
    const char* fileName;
    std::string bytes;
    ScaleIntervals expectedScale;
    const char* expectedName;
};

void PrintTo (const SclFileCase& c, std::ostream* out) { *out << c.name; }

// The reader puts 0.0 in front of the listed pitches, so a count of 3 yields four values.
const ScaleIntervals mySpecimen { 0.0, 200.0, ratioCents (1.5), 1200.0 };

// Notable rows: a negative cents line and a blank line are dropped without using up the count. A
// count of 0 still takes one pitch. Extra pitches past the count are ignored. An empty description
// takes the file name minus its last extension, so ".scl" gives an empty name.
const SclFileCase sclFileCases[] = {
    { "CommentsDescriptionCountAndThreeKindsOfPitch", "a.scl",
      joinLines ({ "! a.scl", "!", "My scale", "3", "200.0", "3/2", "2" }, "\n"), mySpecimen, "My scale" },
    { "CarriageReturnLineFeedEnds", "a.scl",
      joinLines ({ "! a.scl", "!", "My scale", "3", "200.0", "3/2", "2" }, "\r\n"), mySpecimen, "My scale" },
    { "LoneCarriageReturnEnds", "a.scl",
      joinLines ({ "! a.scl", "!", "My scale", "3", "200.0", "3/2", "2" }, "\r"), mySpecimen, "My scale" },
    { "LastLineWithoutLineEnd", "a.scl", "My scale\n3\n200.0\n3/2\n2", mySpecimen, "My scale" },
    { "Utf16LittleEndianWithByteOrderMark", "a.scl",
      utf16WithByteOrderMark (joinLines ({ "! a.scl", "My scale", "3", "200.0", "3/2", "2" }, "\r\n"), false), mySpecimen, "My scale" },
    { "Utf16BigEndianWithByteOrderMark", "a.scl",
      utf16WithByteOrderMark (joinLines ({ "! a.scl", "My scale", "3", "200.0", "3/2", "2" }, "\n"), true), mySpecimen, "My scale" },
    { "Utf8ByteOrderMarkIsSkipped", "a.scl",
      "\xEF\xBB\xBF" + joinLines ({ "! a.scl", "My scale", "3", "200.0", "3/2", "2" }, "\n"), mySpecimen, "My scale" },
    { "WhiteSpaceAroundLinesIsTrimmed", "a.scl",
      joinLines ({ "  ! indented comment", " \tMy scale  ", "  3 ", "\t200.0", "  3/2  ", " 2 " }, "\n"), mySpecimen, "My scale" },
    { "CommentsAnywhereAreSkipped", "a.scl",
      joinLines ({ "My scale", "! before the count", "3", "200.0", "! between pitches", "3/2", "!2", "2" }, "\n"), mySpecimen, "My scale" },
    { "EmptyLinesBeforeTheCountAreSkipped", "a.scl", joinLines ({ "My scale", "", "  ", "3", "200.0", "3/2", "2" }, "\n"), mySpecimen, "My scale" },
    { "NegativeCentsAndEmptyLinesAreDroppedUncounted", "a.scl",
      joinLines ({ "Dropped", "3", "-100.0", "", "200.0", "3/2", "2" }, "\n"), mySpecimen, "Dropped" },
    { "PitchLinesAreReadUpToTheirFirstBlankOrExclamationMark", "a.scl", joinLines ({ "Remarks", "3", "701.955 ! 3/2", "2!1200.0 c", "100. ! D\xE2\x99\xAD/C\xE2\x99\xAF" }, "\n"), { 0.0, 701.955, 1200.0, 100.0 }, "Remarks" },
    { "ReadingStopsAtTheNoteCount", "a.scl", joinLines ({ "Five", "5", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0" }, "\n"), { 0.0, 100.0, 200.0, 300.0, 400.0, 500.0 }, "Five" },
    { "CountOfZeroTakesTheFirstAcceptedPitch", "a.scl", joinLines ({ "Zero", "0", "150.0", "300.0" }, "\n"), { 0.0, 150.0 }, "Zero" },
    { "CountWithTextReadsItsLeadingDigits", "a.scl", joinLines ({ "Two", "2 notes", "100.0", "1200.0", "2400.0" }, "\n"), { 0.0, 100.0, 1200.0 }, "Two" },
    { "PitchesAreNeitherSortedNorDeduplicated", "a.scl", joinLines ({ "Raw", "4", "700.0", "200.0", "200.0", "2/1" }, "\n"), { 0.0, 700.0, 200.0, 200.0, 1200.0 }, "Raw" },
    { "EmptyDescriptionTakesTheFileName", "meantone.scl", joinLines ({ "! meantone.scl", "", "1", "2/1" }, "\n"), { 0.0, 1200.0 }, "meantone" },
    { "EmptyDescriptionCutsOnlyTheLastExtension", "tuning.v2.scl", joinLines ({ "", "1", "2/1" }, "\n"), { 0.0, 1200.0 }, "tuning.v2" },
    { "EmptyDescriptionOfADotFileGivesAnEmptyName", ".scl", joinLines ({ "", "1", "2/1" }, "\n"), { 0.0, 1200.0 }, "" },
};

class SclFileLoad : public ::testing::TestWithParam<SclFileCase>
{
};
}

TEST_P (SclFileLoad, ReadsTheScaleAndItsName)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    TuningEngine engine;
    // Starting from preset 3 shows that a load switches the preset to `customTemperamentIndex`.
    engine.loadTemperamentPreset (3);

    ASSERT_TRUE (engine.loadSclFile (scratch.write (testCase.fileName, testCase.bytes)));

    const auto scale = engine.getScaleIntervals();
    ASSERT_EQ (scale.size(), testCase.expectedScale.size());

    for (size_t i = 0; i < scale.size(); ++i)
        EXPECT_NEAR (scale[i], testCase.expectedScale[i], 1.0e-9) << "value " << i;

    EXPECT_EQ (engine.getScaleName(), testCase.expectedName);
    // The note count is the value count less the leading 0.
    EXPECT_EQ (engine.getNoteCount(), (int) testCase.expectedScale.size() - 1);
    EXPECT_EQ (engine.getTemperamentPreset(), TuningEngine::customTemperamentIndex);
    EXPECT_EQ (engine.getTuningMode(), TuningMode::scale);
}

INSTANTIATE_TEST_SUITE_P (Tuning, SclFileLoad, ::testing::ValuesIn (sclFileCases),
                          caseName<SclFileCase>);

TEST (SclFileLoad, FixtureFilesLoadAsWritten)
{
    TuningEngine engine;

    ASSERT_TRUE (engine.loadSclFile (tuningFixture ("my-scale.scl")));
    EXPECT_EQ (engine.getScaleName(), "My scale");
    EXPECT_EQ (engine.getNoteCount(), 3);
    EXPECT_NEAR (engine.getScaleIntervals()[2], 701.955, 1.0e-3);

    ASSERT_TRUE (engine.loadSclFile (tuningFixture ("meantone.scl")));
    EXPECT_EQ (engine.getScaleName(), "meantone");
    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0, 76.049, 193.157, ratioCents (1.25), 1200.0 }));
}

TEST (SclFileLoad, BytesThatAreNotUtf8DoNotStopTheLoad)
{
    ScratchFolder scratch;
    TuningEngine engine;

    // The bytes E9 and E0 are not valid UTF-8, yet the load succeeds and the name keeps its
    // readable start.
    ASSERT_TRUE (engine.loadSclFile (scratch.write ("latin1.scl", "! \xE9t\xE9\nGamme \xE0 quatre\n1\n2/1\n")));
    EXPECT_EQ (engine.getScaleIntervals(), (ScaleIntervals { 0.0, 1200.0 }));
    EXPECT_TRUE (engine.getScaleName().startsWith ("Gamme "));
}

TEST (SclFileLoad, KeepsTonicReferenceStretchAndMappingAndRotatesToTheTonic)
{
    TuningEngine engine;
    engine.setTonic (1);
    engine.setMasterTune (432.0);
    engine.setOctaveStretch (1.01f);
    // The mapping file's reference frequency 0 is read as 440, and the set-up has to load
    // successfully.
    ASSERT_TRUE (loadKbmText (engine, "7\n0\n127\n60\n69\n0\n12\n0\n2\n4\n5\n7\n9\n11\n"));

    ScratchFolder scratch;
    ASSERT_TRUE (engine.loadSclFile (scratch.write ("four.scl", "Four\n4\n200.0\n500.0\n700.0\n2/1\n")));

    EXPECT_EQ (engine.getTonic(), 1);
    EXPECT_EQ (engine.getMasterTune(), 432.0);
    EXPECT_EQ (engine.getOctaveStretch(), 1.01f);
    EXPECT_TRUE (engine.getKeyboardMapping().loaded);
    EXPECT_EQ (engine.getKeyboardMapping().mapSize, 7);

    // With tonic 1, degrees {0, 200, 500, 700, 1200} are measured from 200. That gives 0, 300,
    // 500, 1000 and 1200, the last being 1400 − 200.
    EXPECT_EQ (TuningEngineTestAccess::modeIntervals (engine), (ScaleIntervals { 0.0, 300.0, 500.0, 1000.0, 1200.0 }));
}

TEST (SclFileLoad, RefusedFilesChangeNothing)
{
    ScratchFolder scratch;
    const std::vector<juce::File> refused {
        scratch.folder.getChildFile ("missing.scl"),
        scratch.folder,
        tuningFixture ("no-pitches.scl"),
        scratch.write ("description-only.scl", "! comment\nJust a name\n"),
        scratch.write ("no-pitch-lines.scl", "Name\n5\n"),
        scratch.write ("empty.scl", ""),
        scratch.write ("only-comments.scl", "! one\n!two\n"),
    };

    expectRefusalsChangeNothing (
        refused, [] (TuningEngine& engine)
        {
        // Preset 2 with tonic 3 is the state each refused file must leave in place.
        engine.loadTemperamentPreset (2);
        engine.setTonic (3); },
        &TuningEngine::loadSclFile);
}

//==============================================================================
TEST (SclExport, DefaultScaleIsWrittenLineByLine)
{
    // The default scale's leading 0 is not written, and the count line, 12, is the number of
    // values that follow.
    TuningEngine engine;

    EXPECT_EQ (engine.exportScl(),
               "! 12-TET Standard.scl\n!\n12-TET Standard\n12\n"
               "100.000000\n200.000000\n300.000000\n400.000000\n500.000000\n600.000000\n"
               "700.000000\n800.000000\n900.000000\n1000.000000\n1100.000000\n1200.000000\n");
}

TEST (SclExport, WritesSixDecimalsAndNegativeValues)
{
    TuningEngine engine;
    // The value after the leading 0, -50, is written as it stands, and 1e20 / 3 prints every digit
    // that `%f` gives to six decimals.
    engine.setScale ({ 0.0, -50.0, 701.955, 1e20 / 3.0 }, "Odd");

    EXPECT_EQ (engine.exportScl(), "! Odd.scl\n!\nOdd\n3\n-50.000000\n701.955000\n33333333333333331968.000000\n");
}

TEST (SclExport, WritesTheRawNameAndCountOfAnEmptyScale)
{
    TuningEngine engine;
    // An empty scale writes a count of 0 and an empty name line.
    engine.setScale ({}, "");

    EXPECT_EQ (engine.exportScl(), "! .scl\n!\n\n0\n");
}

TEST (SclExport, EveryTemperamentSurvivesExportAndImportExactly)
{
    ScratchFolder scratch;

    // Each preset's export must reload to identical doubles, name and count, and export again to
    // the same text.
    for (int index = 0; index < TuningEngine::numTemperamentPresets; ++index)
    {
        SCOPED_TRACE (index);
        TuningEngine source;
        source.loadTemperamentPreset (index);
        const auto text = source.exportScl();

        TuningEngine target;
        ASSERT_TRUE (target.loadSclFile (scratch.write ("exported.scl", text.toStdString())));

        EXPECT_EQ (target.getScaleIntervals(), source.getScaleIntervals());
        EXPECT_EQ (target.getScaleName(), source.getScaleName());
        EXPECT_EQ (target.getNoteCount(), source.getNoteCount());
        EXPECT_EQ (target.exportScl(), text);
    }
}

TEST (SclExport, UnevenValuesSurviveToSixDecimals)
{
    ScratchFolder scratch;
    TuningEngine source;
    ScaleIntervals nineteen;

    for (int i = 0; i <= 19; ++i)
        nineteen.push_back (1200.0 * i / 19.0);

    source.setScale (nineteen, "19-EDO");

    TuningEngine target;
    ASSERT_TRUE (target.loadSclFile (scratch.write ("19.scl", source.exportScl().toStdString())));

    const auto scale = target.getScaleIntervals();
    ASSERT_EQ (scale.size(), nineteen.size());

    // Six decimals round each value by at most 5e-7, which is the tolerance allowed here.
    for (size_t i = 0; i < scale.size(); ++i)
        EXPECT_NEAR (scale[i], nineteen[i], 5.0e-7);
}

} // namespace zelvane
