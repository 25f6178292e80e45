/*
 * Tests reading, refusing and writing Scala keyboard mapping (.kbm) files through `TuningEngine`.
 * A parameterised table feeds text to `loadKbmText` and compares every field of the stored
 * `KeyboardMapping`, including how comments, blank lines, line endings, unmapped keys, clamped
 * note numbers and bad reference frequencies are handled. A second table writes damaged `.scl` and
 * `.kbm` files to a scratch folder. Each one must be refused, log exactly one line with a given
 * reason, and leave a previously loaded scale and mapping untouched. The export tests check the
 * exact text `exportKbm` writes and that it reads back to identical frequencies.
 */
#include "CapturedLog.h"
#include "TuningTestSupport.h"

#include "tuning/ScalaFiles.h"

namespace zelvane
{

namespace
{

// One load case: a display name, the file text, and the mapping expected after a successful load.
struct KbmLoadCase
{
    const char* name;
    std::string text;
    KeyboardMapping expected;
};

// GoogleTest prints a failing parameter through this overload, so failures show the case name
// instead of the raw text.
void PrintTo (const KbmLoadCase& c, std::ostream* out) { *out << c.name; }

// Builds the expected mapping field by field and sets `loaded` to true, since every case in the
// table must load.
KeyboardMapping mappingOf (int mapSize, int first, int last, int middle, int reference, double frequency, int octaveDegree,
                           std::vector<int> entries)
{
    KeyboardMapping map;
    map.mapSize = mapSize;
    map.firstNote = first;
    map.lastNote = last;
    map.middleNote = middle;
    map.referenceNote = reference;
    map.referenceFrequency = frequency;
    map.octaveDegree = octaveDegree;
    map.mapping = std::move (entries);
    map.loaded = true;
    return map;
}

// Rows show the reader's rules. 'x' or 'X' and entries left out become -1. Note numbers are
// clamped to 0–127, so -5, 200, 300 and -1 become 0, 127, 127 and 0. A negative octave degree
// becomes 0. A zero, negative or non-numeric reference frequency is stored as 440.0. Entries past
// the map size and trailing blank lines are ignored.
const KbmLoadCase kbmLoadCases[] = {
    { "HeaderAndEntriesBetweenCommentsAndBlankLines",
      "! comment\n\n5\n! another\n10\n100\n\n62\n70\n432.0\n5\n0\n  ! indented comment\n1\n2\n3\n4\n",
      mappingOf (5, 10, 100, 62, 70, 432.0, 5, { 0, 1, 2, 3, 4 }) },
    { "CarriageReturnLineFeedEnds", "3\r\n0\r\n127\r\n60\r\n69\r\n440\r\n3\r\n0\r\n1\r\n2\r\n",
      mappingOf (3, 0, 127, 60, 69, 440.0, 3, { 0, 1, 2 }) },
    { "LoneCarriageReturnEnds", "3\r0\r127\r60\r69\r440\r3\r0\rx\r2", mappingOf (3, 0, 127, 60, 69, 440.0, 3, { 0, -1, 2 }) },
    { "MapSizeZeroIsLinearAndReadsNoEntries", "0\n0\n127\n60\n69\n432\n12\n5\n4\n",
      mappingOf (0, 0, 127, 60, 69, 432.0, 12, {}) },
    { "EntriesLeftOutAtTheEndAreUnmapped", "5\n0\n127\n60\n61\n440\n5\n4\n3\n", mappingOf (5, 0, 127, 60, 61, 440.0, 5, { 4, 3, -1, -1, -1 }) },
    // Empty lines before and after the entries that a file gives move no key.
    { "EmptyLinesBetweenTheHeaderAndTheEntries", "3\n0\n127\n60\n69\n440\n3\n\n! Mapping.\n\n0\n1\n2\n",
      mappingOf (3, 0, 127, 60, 69, 440.0, 3, { 0, 1, 2 }) },
    { "EmptyLinesAfterTheLastEntry", "3\n0\n127\n60\n69\n440\n3\n0\n1\n2\n\n\n\n", mappingOf (3, 0, 127, 60, 69, 440.0, 3, { 0, 1, 2 }) },
    { "EmptyLinesAfterEntriesLeftOutAtTheEnd", "5\n0\n127\n60\n61\n440\n5\n4\n3\n\n! end\n\n",
      mappingOf (5, 0, 127, 60, 61, 440.0, 5, { 4, 3, -1, -1, -1 }) },
    { "EmptyLinesAfterALinearMapping", "0\n0\n127\n61\n61\n280.0\n0\n! Mapping.\n\n\n\n", mappingOf (0, 0, 127, 61, 61, 280.0, 0, {}) },
    { "EmptyLinesAfterTheMapSizeIsReached", "2\n0\n127\n60\n69\n440\n2\n1\n0\n\n7\n", mappingOf (2, 0, 127, 60, 69, 440.0, 2, { 1, 0 }) },
    { "EntriesBeyondTheMapSizeAreIgnored", "2\n0\n127\n60\n69\n440\n2\n1\n0\n7\n8\n", mappingOf (2, 0, 127, 60, 69, 440.0, 2, { 1, 0 }) },
    { "UnmappedKeysInEitherCaseAndNegativeNumbers", "5\n0\n127\n60\n69\n440\n5\nx\nX\n-1\n-5\n3 ! D#\n",
      mappingOf (5, 0, 127, 60, 69, 440.0, 5, { -1, -1, -1, -5, 3 }) },
    { "EntriesAreTheirFirstToken", "3\n0\n127\n60\n69\n440\n3\n2 D\n+1\tE\nx!unmapped\n", mappingOf (3, 0, 127, 60, 69, 440.0, 3, { 2, 1, -1 }) },
    { "EntriesAboveTheScaleSizeAreKept", "2\n0\n127\n60\n69\n440\n2\n14\n31\n", mappingOf (2, 0, 127, 60, 69, 440.0, 2, { 14, 31 }) },
    { "NoteNumbersAreClampedToMidi", "1\n-5\n200\n300\n-1\n440\n1\n0\n", mappingOf (1, 0, 127, 127, 0, 440.0, 1, { 0 }) },
    { "FirstNoteAboveLastNoteIsAccepted", "1\n90\n30\n60\n69\n440\n1\n0\n", mappingOf (1, 90, 30, 60, 69, 440.0, 1, { 0 }) },
    { "OctaveDegreeZeroIsKeptAndMeansThePeriod", "1\n0\n127\n60\n69\n440\n0\n0\n", mappingOf (1, 0, 127, 60, 69, 440.0, 0, { 0 }) },
    { "NegativeOctaveDegreeMeansThePeriod", "1\n0\n127\n60\n69\n440\n-4\n0\n", mappingOf (1, 0, 127, 60, 69, 440.0, 0, { 0 }) },
    { "MiddleCReferenceFrequencyIsKeptExactly", "1\n0\n127\n60\n60\n261.625565\n1\n0\n", mappingOf (1, 0, 127, 60, 60, 261.625565, 1, { 0 }) },
    { "LowReferenceFrequencyIsKept", "1\n0\n127\n60\n60\n100\n1\n0\n", mappingOf (1, 0, 127, 60, 60, 100.0, 1, { 0 }) },
    { "HighReferenceFrequencyIsKept", "1\n0\n127\n60\n69\n1000 Hz\n1\n0\n", mappingOf (1, 0, 127, 60, 69, 1000.0, 1, { 0 }) },
    { "ZeroReferenceFrequencySoundsAtTheReferencePitch", "1\n0\n127\n60\n69\n0\n1\n0\n", mappingOf (1, 0, 127, 60, 69, 440.0, 1, { 0 }) },
    { "NegativeReferenceFrequencySoundsAtTheReferencePitch", "1\n0\n127\n60\n69\n-432\n1\n0\n", mappingOf (1, 0, 127, 60, 69, 440.0, 1, { 0 }) },
    { "TextReferenceFrequencySoundsAtTheReferencePitch", "1\n0\n127\n60\n69\nA440\n1\n0\n", mappingOf (1, 0, 127, 60, 69, 440.0, 1, { 0 }) },
    { "ReferenceFrequencyIsKeptToItsLastDigit", "1\n0\n127\n60\n69\n440.005\n1\n0\n", mappingOf (1, 0, 127, 60, 69, 440.005, 1, { 0 }) },
};

// Empty fixture; it exists only so `TEST_P` can take `KbmLoadCase` parameters.
class KbmFileLoad : public ::testing::TestWithParam<KbmLoadCase>
{
};
}

TEST_P (KbmFileLoad, StoresTheMappingAndLeavesTheReferencePitch)
{
    const auto& testCase = GetParam();
    TuningEngine engine;

    // Every case must load, so a failure here points at the reader, not the comparison.
    ASSERT_TRUE (loadKbmText (engine, testCase.text));

    const auto map = engine.getKeyboardMapping();
    const auto& expected = testCase.expected;
    EXPECT_EQ (map.mapSize, expected.mapSize);
    EXPECT_EQ (map.firstNote, expected.firstNote);
    EXPECT_EQ (map.lastNote, expected.lastNote);
    EXPECT_EQ (map.middleNote, expected.middleNote);
    EXPECT_EQ (map.referenceNote, expected.referenceNote);
    EXPECT_EQ (map.referenceFrequency, expected.referenceFrequency);
    EXPECT_EQ (map.octaveDegree, expected.octaveDegree);
    EXPECT_EQ (map.mapping, expected.mapping);
    EXPECT_TRUE (map.loaded);
    EXPECT_EQ (engine.getMasterTune(), 440.0) << "loading a mapping never moves the reference pitch";
}

INSTANTIATE_TEST_SUITE_P (Tuning, KbmFileLoad, ::testing::ValuesIn (kbmLoadCases),
                          caseName<KbmLoadCase>);

TEST (KbmFileLoad, Utf16FileWithByteOrderMarkIsRead)
{
    // The loop writes each ASCII byte followed by a zero byte after the FF FE mark, which is
    // UTF-16 little-endian text. It must parse as {x, 1} with 432 Hz.
    const std::string ascii = "2\r\n0\r\n127\r\n60\r\n69\r\n432\r\n2\r\nx\r\n1\r\n";
    std::string bytes = "\xFF\xFE";

    for (const char c : ascii)
        bytes += std::string { c, '\0' };

    ScratchFolder scratch;
    TuningEngine engine;
    ASSERT_TRUE (engine.loadKbmFile (scratch.write ("wide.kbm", bytes)));

    EXPECT_EQ (engine.getKeyboardMapping().mapping, (std::vector<int> { -1, 1 }));
    EXPECT_EQ (engine.getKeyboardMapping().referenceFrequency, 432.0);
}

TEST (KbmFileLoad, FixtureRetunesWhiteKeysAroundA432)
{
    TuningEngine engine;
    // The fixture maps seven keys to the white-key degrees {0, 2, 4, 5, 7, 9, 11} between notes 36
    // and 96. Note 69 must sound at 432 Hz, and note 67 400 cents lower.
    ASSERT_TRUE (engine.loadKbmFile (tuningFixture ("white-keys.kbm")));

    EXPECT_EQ (engine.getKeyboardMapping().mapping, (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (engine.getKeyboardMapping().firstNote, 36);
    EXPECT_EQ (engine.getKeyboardMapping().lastNote, 96);
    EXPECT_NEAR (engine.getFrequencyForNote (69), 432.0, 1.0e-9);
    EXPECT_NEAR (engine.getFrequencyForNote (67), 432.0 * std::pow (2.0, -400.0 / 1200.0), 1.0e-9);
    // Outside the mapped range the reference pitch, untouched by the mapping, still rules.
    EXPECT_NEAR (engine.getFrequencyForNote (35), equalTempered (35), 1.0e-9);
}

TEST (KbmFileLoad, LargestMapSizeIsAccepted)
{
    TuningEngine engine;
    // The header asks for the largest allowed map size but lists only ten entries. The mapping
    // must still hold `maxKeyboardMapSize` entries, so the entries left out are filled in.
    ASSERT_TRUE (loadKbmText (engine, std::to_string (maxKeyboardMapSize) + "\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n"));
    EXPECT_EQ ((int) engine.getKeyboardMapping().mapping.size(), maxKeyboardMapSize);
}

TEST (KbmFileLoad, RefusedFilesChangeNothing)
{
    ScratchFolder scratch;
    // Refused inputs include a missing file, the folder itself, an empty or comment-only file, a
    // header with only six values, and map sizes one past the maximum and at the int limit.
    const std::vector<juce::File> refused {
        scratch.folder.getChildFile ("missing.kbm"),
        scratch.folder,
        tuningFixture ("too-short.kbm"),
        scratch.write ("empty.kbm", ""),
        scratch.write ("comments.kbm", "! a\n! b\n\n!c\n"),
        scratch.write ("six-lines-with-blanks.kbm", "12\n\n0\n127\n\n60\n69\n! 440\n432\n"),
        scratch.write ("map-size-too-large.kbm", std::to_string (maxKeyboardMapSize + 1) + "\n0\n127\n60\n69\n440\n12\n"),
        scratch.write ("map-size-at-int-limit.kbm", "2147483647\n0\n127\n60\n69\n440\n12\n"),
    };

    expectRefusalsChangeNothing (
        refused, [] (TuningEngine& engine)
        {
        // Before each refusal the engine holds preset 8 and a three-key mapping at 445 Hz, so any
        // partial load would show as a changed scale or mapping.
        engine.loadTemperamentPreset (8);
        ASSERT_TRUE (loadKbmText (engine, "3\n0\n100\n61\n69\n445\n3\n2\nx\n0\n")); },
        &TuningEngine::loadKbmFile);
}

namespace
{

// One damaged file. `reason` only has to occur somewhere in the logged line, so some rows give
// just its start.
struct DamagedFileCase
{
    const char* name;
    const char* fileName;
    std::string text;
    const char* reason; // what the logged message must say
};

void PrintTo (const DamagedFileCase& c, std::ostream* out) { *out << c.name; }

// Every file here claims something its lines do not hold; loaded, each would shift or
// transpose notes without a word.
const DamagedFileCase damagedFiles[] = {
    { "ScaleWithFewerPitchesThanItsCount", "short.scl", "Short\n5\n100.0\n200.0\n2/1\n", "it declares 5 pitches but holds 3" },
    { "ScaleWithAWordForAPitch", "word.scl", "Word\n3\n100.0\nfifth\n2/1\n", "line 4 is not a ratio, cents value or whole number: \"fifth\"" },
    { "ScaleWithAZeroDenominator", "zero.scl", "Zero\n2\n3/0\n2/1\n", "line 3 is not" },
    { "ScaleWithGarbageAfterANumberInItsToken", "glued.scl", "Glued\n2\n100.0c\n2/1\n", "line 3 is not" },
    { "ScaleWithAnOverflowingPitch", "overflow.scl", "Overflow\n2\n1e999\n1200.0\n2400.0\n", "line 3 is not" },
    { "ScaleWithAHugePeriod", "huge.scl", "Huge\n2\n100.0\n1e300\n", "its pitches give some note no finite frequency" },
    { "ScaleWhosePeriodOverflowsAtFullStretch", "wide.scl", "Wide\n1\n960000.0\n", "no finite frequency" },
    { "MappingWithAWordForAnEntry", "word.kbm", "12\n0\n127\n60\n69\n440\n12\n0\n1\nD\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
      "line 10 is neither a scale degree nor \"x\": \"D\"" },
    // An empty line where a key's entry was left out: skipped, it would play key 5's degree on key 6.
    { "MappingWithAnEmptyLineAmongItsEntries", "blank-line.kbm",
      "! mapping\n12\n0\n127\n60\n69\n440.0\n12\n! Mapping.\n0\n1\n2\n3\n4\n\n6\n7\n8\n9\n10\n11\n",
      "line 15 among its mapping entries is empty" },
    { "MappingWithAnEmptyLineBeforeACommentAndAnEntry", "blank-then-comment.kbm", "3\n0\n127\n60\n69\n440\n3\n0\n\n! two\n2\n",
      "line 9 among its mapping entries is empty" },
    { "MappingWithAFractionForAnEntry", "fraction.kbm", "3\n0\n127\n60\n69\n440\n3\n0\n1.5\n2\n", "line 9 is neither" },
    { "MappingWithItsReferenceOnAnXKey", "x-reference.kbm", "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n",
      "its reference note 69 lies on an unmapped key" },
    { "MappingWithFewerEntriesThanItsReferenceNeeds", "short.kbm", "12\n0\n127\n60\n69\n440\n12\n0\n2\n4\n5\n7\n",
      "its reference note 69 lies on an unmapped key" },
    { "MappingWithNoEntriesForItsMapSize", "empty-map.kbm", "12\n0\n127\n60\n69\n440\n12\n", "lies on an unmapped key" },
    { "MappingWithANegativeMapSize", "negative.kbm", "-3\n0\n127\n60\n69\n440\n12\n0\n1\n2\n", "its map size -3 lies outside 0 to 65536" },
    { "MappingWithAnInfiniteReferenceFrequency", "infinite.kbm", "1\n0\n127\n60\n69\n1e999\n1\n0\n",
      "its reference frequency is not a positive number" },
    { "MappingWithADegreeBeyondAnyFrequency", "far.kbm", "2\n0\n127\n60\n69\n440\n2\n0\n2000000000\n",
      "with the current scale it gives some note no finite frequency" },
};

// Empty fixture so that `TEST_P` can take `DamagedFileCase` parameters.
class DamagedFile : public ::testing::TestWithParam<DamagedFileCase>
{
};
}

TEST_P (DamagedFile, IsRefusedWithItsReasonAndChangesNothing)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    const auto file = scratch.write (testCase.fileName, testCase.text);
    // The extension chooses the loader, so `.scl` rows go through `loadSclFile` and every other
    // row through `loadKbmFile`.
    const bool isScale = file.hasFileExtension ("scl");
    const auto load = isScale ? &TuningEngine::loadSclFile : &TuningEngine::loadKbmFile;

    // A scale and a mapping already in force, so that a load would change both.
    auto setUp = [] (TuningEngine& engine)
    {
        engine.loadTemperamentPreset (8);
        ASSERT_TRUE (loadKbmText (engine, "3\n0\n100\n61\n69\n445\n3\n2\nx\n0\n"));
    };

    // First checks through the shared helper that the refusal leaves the set-up state alone, then
    // repeats the load below to inspect the log.
    expectRefusalsChangeNothing ({ file }, setUp, load);

    TuningEngine engine;
    setUp (engine);
    // Captures log output only from here on, so the set-up load above adds no lines.
    CapturedLog log;
    EXPECT_FALSE ((engine.*load) (file));
    // Exactly one line: a refusal logs one message, not one per bad line.
    ASSERT_EQ (log.lines.size(), 1);
    // The message must start with the refusal prefix, the file kind and the file name followed by
    // ": ", and the reason follows after that.
    EXPECT_TRUE (log.lines[0].startsWith (juce::String ("[TuningEngine] Refused ") + (isScale ? "Scala file " : "keyboard mapping ")
                                          + testCase.fileName + ": "))
        << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (testCase.reason)) << log.lines[0];
}

INSTANTIATE_TEST_SUITE_P (Tuning, DamagedFile, ::testing::ValuesIn (damagedFiles), caseName<DamagedFileCase>);

//==============================================================================
TEST (KbmExport, LinearMappingFollowsTheScaleDegreeCountOnlyInItsOctaveDegree)
{
    // With no mapping loaded, the export writes a linear 12-key header around notes 60 and 69 at
    // 440 Hz, with entries 0 to 11. Only the octave degree follows the scale, here 19.
    TuningEngine engine;
    ScaleIntervals nineteen;

    for (int i = 0; i <= 19; ++i)
        nineteen.push_back (1200.0 * i / 19.0);

    engine.setScale (nineteen, "19-EDO");

    EXPECT_EQ (engine.exportKbm(),
               "! Keyboard mapping for 19-EDO\n! Generated by quorvex module\n"
               "12\n0\n127\n60\n69\n440.000000\n19\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
}

TEST (KbmExport, LoadedMappingIsWrittenAsRead)
{
    // Each pair is the text read and the body expected back. Note -5 is written as its clamped 0,
    // 'X' and -1 both come out as 'x', and frequencies get six decimals.
    const std::pair<const char*, const char*> cases[] {
        { "3\n-5\n100\n61\n70\n432.5\n7\n2\nX\n-1\n", "3\n0\n100\n61\n70\n432.500000\n7\n2\nx\nx\n" },
        // A linear mapping has no entries to write.
        { "0\n0\n127\n60\n60\n261.625565\n0\n", "0\n0\n127\n60\n60\n261.625565\n0\n" },
    };

    for (const auto& [read, written] : cases)
    {
        TuningEngine engine;
        ASSERT_TRUE (loadKbmText (engine, read));
        EXPECT_EQ (engine.exportKbm(),
                   juce::String ("! Keyboard mapping for 12-TET Standard\n! Generated by quorvex module\n") + written);
    }
}

TEST (KbmExport, WritesTheFrequencyTheReferenceNoteSoundsAt)
{
    TuningEngine engine;
    // The mapping puts 330 Hz on note 60, and the master tune is then raised from 440 to 444. The
    // export must write 330 × 444 / 440 = 333 Hz, the pitch note 60 actually sounds at.
    ASSERT_TRUE (loadKbmText (engine, "0\n0\n127\n60\n60\n330\n0\n"));
    engine.setMasterTune (444.0);

    EXPECT_TRUE (engine.exportKbm().contains ("\n333.000000\n"));
    EXPECT_NEAR (engine.getFrequencyForNote (60), 333.0, 1.0e-9);
}

TEST (KbmExport, WrittenMappingReadsBackTheSame)
{
    ScratchFolder scratch;
    // Source and target both use preset 8, so the round trip must reproduce the exported text, the
    // mapping, the master tune and every note's frequency exactly.
    TuningEngine source;
    source.loadTemperamentPreset (8);
    ASSERT_TRUE (source.loadKbmFile (tuningFixture ("white-keys.kbm")));
    const auto text = source.exportKbm();

    TuningEngine target;
    target.loadTemperamentPreset (8);
    ASSERT_TRUE (target.loadKbmFile (scratch.write ("exported.kbm", text.toStdString())));

    EXPECT_EQ (target.exportKbm(), text);
    EXPECT_EQ (target.getKeyboardMapping().mapping, source.getKeyboardMapping().mapping);
    EXPECT_EQ (target.getMasterTune(), source.getMasterTune());

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (target.getFrequencyForNote (note), source.getFrequencyForNote (note)) << "note " << note;
}

} // namespace zelvane
