/*
 * Tests how TuningEngine reads and writes keyboard-mapping (.kbm) text. A table of file texts runs
 * through one parameterised test that loads each through a scratch file and compares every
 * KeyboardMapping field and the resulting master tune. Separate tests cover a UTF-16 file, a
 * fixture file, the octave degree taken from the scale and the largest map size. Refused files
 * must leave a prepared engine exactly as it was, and exportKbm output is checked both as text and
 * by reading it back. Each test builds its own engine, so no state is shared.
 */
#include "TuningTestSupport.h"

#include "tuning/ScalaFiles.h"

namespace
{
    // Gives 0..count-1, the entries the loader is expected to produce when the file lists none and
    // each key maps to its own index.
    std::vector<int> keysUpTo (int count)
    {
        std::vector<int> keys;

        for (int i = 0; i < count; ++i)
            keys.push_back (i);

        return keys;
    }

    // The name becomes the gtest case name through caseName, so it must stay a valid identifier.
    // expectedMasterTune defaults to 440 for rows whose file leaves the reference pitch alone.
    struct KbmLoadCase
    {
        const char* name;
        std::string text;
        KeyboardMapping expected;
        double expectedMasterTune = 440.0;
    };

    // The arguments follow the file's header order: size, first, last, middle, reference note,
    // octave degree. loaded is set because every row here must load.
    KeyboardMapping mappingOf (int mapSize, int first, int last, int middle, int reference, int octaveDegree, std::vector<int> entries)
    {
        KeyboardMapping map;
        map.mapSize = mapSize;
        map.firstNote = first;
        map.lastNote = last;
        map.middleNote = middle;
        map.referenceNote = reference;
        map.octaveDegree = octaveDegree;
        map.mapping = std::move (entries);
        map.loaded = true;
        return map;
    }

    // Worked rows: with map size 0, twelve entries are read and the missing ones take their own
    // index, giving {5,4,2,...,11}. A lone x or X is unmapped (-1), "key" and "xx" read as 0, and
    // "2 D" and "+1" keep their leading number. Note numbers clamp into 0..127, so -5, 200, 300
    // and -1 become 0, 127, 127 and 0. A reference frequency below 400 or above 480 clamps to that
    // bound. Zero, negative or non-numeric values keep 440, and 440.005 is within a hundredth, so
    // it changes nothing.
    const KbmLoadCase kbmLoadCases[] = {
        { "HeaderAndEntriesBetweenCommentsAndBlankLines",
          "! comment\n\n5\n! another\n10\n100\n\n62\n70\n432.0\n5\n0\n  ! indented comment\n1\n2\n3\n4\n",
          mappingOf (5, 10, 100, 62, 70, 5, { 0, 1, 2, 3, 4 }), 432.0 },
        { "CarriageReturnLineFeedEnds", "3\r\n0\r\n127\r\n60\r\n69\r\n440\r\n3\r\n0\r\n1\r\n2\r\n",
          mappingOf (3, 0, 127, 60, 69, 3, { 0, 1, 2 }) },
        { "LoneCarriageReturnEnds", "3\r0\r127\r60\r69\r440\r3\r0\rx\r2", mappingOf (3, 0, 127, 60, 69, 3, { 0, -1, 2 }) },
        { "MapSizeZeroReadsTwelveEntriesAndStoresZero", "0\n0\n127\n60\n69\n440\n12\n5\n4\n",
          mappingOf (0, 0, 127, 60, 69, 12, { 5, 4, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) },
        { "NegativeMapSizeIsStoredAsRead", "-3\n0\n127\n60\n69\n440\n12\n", mappingOf (-3, 0, 127, 60, 69, 12, keysUpTo (12)) },
        { "MissingEntriesMapToTheirOwnIndex", "5\n0\n127\n60\n69\n440\n5\n4\n3\n", mappingOf (5, 0, 127, 60, 69, 5, { 4, 3, 2, 3, 4 }) },
        { "EntriesBeyondTheMapSizeAreIgnored", "2\n0\n127\n60\n69\n440\n2\n1\n0\n7\n8\n", mappingOf (2, 0, 127, 60, 69, 2, { 1, 0 }) },
        { "UnmappedKeysInEitherCaseAndNegativeNumbers", "5\n0\n127\n60\n69\n440\n5\nx\nX\n-1\n-5\nkey\n",
          mappingOf (5, 0, 127, 60, 69, 5, { -1, -1, -1, -5, 0 }) },
        { "EntriesReadTheirLeadingDigits", "3\n0\n127\n60\n69\n440\n3\n2 D\n+1\nxx\n", mappingOf (3, 0, 127, 60, 69, 3, { 2, 1, 0 }) },
        { "NoteNumbersAreClampedToMidi", "1\n-5\n200\n300\n-1\n440\n1\n", mappingOf (1, 0, 127, 127, 0, 1, { 0 }) },
        { "FirstNoteAboveLastNoteIsAccepted", "1\n90\n30\n60\n69\n440\n1\n", mappingOf (1, 90, 30, 60, 69, 1, { 0 }) },
        { "OctaveDegreeBelowOneBecomesTheScaleDegreeCount", "1\n0\n127\n60\n69\n440\n0\n", mappingOf (1, 0, 127, 60, 69, 12, { 0 }) },
        { "NegativeOctaveDegreeBecomesTheScaleDegreeCount", "1\n0\n127\n60\n69\n440\n-4\n", mappingOf (1, 0, 127, 60, 69, 12, { 0 }) },
        { "MiddleCReferenceFrequencyIsClampedTo400", "1\n0\n127\n60\n69\n261.625565\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 400.0 },
        { "HighReferenceFrequencyIsClampedTo480", "1\n0\n127\n60\n69\n1000 Hz\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 480.0 },
        { "ZeroReferenceFrequencyKeepsTheReferencePitch", "1\n0\n127\n60\n69\n0\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 440.0 },
        { "NegativeReferenceFrequencyKeepsTheReferencePitch", "1\n0\n127\n60\n69\n-432\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 440.0 },
        { "TextReferenceFrequencyKeepsTheReferencePitch", "1\n0\n127\n60\n69\nA440\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 440.0 },
        { "ReferenceFrequencyWithinAHundredthIsIgnored", "1\n0\n127\n60\n69\n440.005\n1\n", mappingOf (1, 0, 127, 60, 69, 1, { 0 }), 440.0 },
    };

    class KbmFileLoad : public ::testing::TestWithParam<KbmLoadCase> {};
}

// The test reads engine.keyboardMapping and masterTune directly, so every stored field is
// compared, not only what the frequencies show. The reference pitch is compared exactly because it
// is either parsed unchanged or set to a clamp bound.
TEST_P (KbmFileLoad, StoresTheMappingAndReferencePitch)
{
    const auto& testCase = GetParam();
    TuningEngine engine;

    ASSERT_TRUE (loadKbmText (engine, testCase.text));

    const auto& map = engine.keyboardMapping;
    const auto& expected = testCase.expected;
    EXPECT_EQ (map.mapSize, expected.mapSize);
    EXPECT_EQ (map.firstNote, expected.firstNote);
    EXPECT_EQ (map.lastNote, expected.lastNote);
    EXPECT_EQ (map.middleNote, expected.middleNote);
    EXPECT_EQ (map.referenceNote, expected.referenceNote);
    EXPECT_EQ (map.octaveDegree, expected.octaveDegree);
    EXPECT_EQ (map.mapping, expected.mapping);
    EXPECT_TRUE (map.loaded);
    EXPECT_EQ (engine.masterTune.load(), testCase.expectedMasterTune);
}

INSTANTIATE_TEST_SUITE_P (Tuning, KbmFileLoad, ::testing::ValuesIn (kbmLoadCases),
                          caseName<KbmLoadCase>);

// The ASCII text is widened by following each byte with a zero and prefixing FF FE. The expected
// {1, -1} and 432 show that the CR LF line ends and the x entry survive the conversion.
TEST (KbmFileLoad, Utf16FileWithByteOrderMarkIsRead)
{
    const std::string ascii = "2\r\n0\r\n127\r\n60\r\n69\r\n432\r\n2\r\n1\r\nx\r\n";
    std::string bytes = "\xFF\xFE";

    for (const char c : ascii)
        bytes += std::string { c, '\0' };

    ScratchFolder scratch;
    TuningEngine engine;
    ASSERT_TRUE (engine.loadKbmFile (scratch.write ("wide.kbm", bytes)));

    EXPECT_EQ (engine.keyboardMapping.mapping, (std::vector<int> { 1, -1 }));
    EXPECT_EQ (engine.masterTune.load(), 432.0);
}

// Two keys apart map four 12-TET degrees apart, so note 67 sits 400 cents under the reference note
// 69. Note 35 lies below the file's first note, 36, and so stays equal tempered, but at the file's
// 432 Hz.
TEST (KbmFileLoad, FixtureRetunesWhiteKeysAroundA432)
{
    TuningEngine engine;
    ASSERT_TRUE (engine.loadKbmFile (tuningFixture ("white-keys.kbm")));

    EXPECT_EQ (engine.keyboardMapping.mapping, (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (engine.keyboardMapping.firstNote, 36);
    EXPECT_EQ (engine.keyboardMapping.lastNote, 96);
    EXPECT_NEAR (engine.getFrequencyForNote (69), 432.0, 1.0e-9);
    EXPECT_NEAR (engine.getFrequencyForNote (67), 432.0 * std::pow (2.0, -400.0 / 1200.0), 1.0e-9);
    EXPECT_NEAR (engine.getFrequencyForNote (35), equalTempered (35, 432.0), 1.0e-9);
}

// Preset 11 is the one-degree scale, so an octave degree of 0 in the file becomes 1, not 12.
TEST (KbmFileLoad, OctaveDegreeFollowsTheScaleWhenTheFileGivesNone)
{
    TuningEngine engine;
    engine.loadTemperamentPreset (11);

    ASSERT_TRUE (loadKbmText (engine, "1\n0\n127\n60\n69\n440\n0\n"));
    EXPECT_EQ (engine.keyboardMapping.octaveDegree, 1);
}

// The file lists no entries, so the mapping reaching maxKeyboardMapSize shows the loader fills
// every missing key.
TEST (KbmFileLoad, LargestMapSizeIsAccepted)
{
    TuningEngine engine;
    ASSERT_TRUE (loadKbmText (engine, std::to_string (maxKeyboardMapSize) + "\n0\n127\n60\n69\n440\n12\n"));
    EXPECT_EQ ((int) engine.keyboardMapping.mapping.size(), maxKeyboardMapSize);
}

// The refused set covers an unreadable path, a folder, and files with too few values. The
// six-lines-with-blanks file has only six numbers, because blank and ! lines do not count. It also
// covers a map size one past the maximum and one at the int limit.
TEST (KbmFileLoad, RefusedFilesChangeNothing)
{
    ScratchFolder scratch;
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

    expectRefusalsChangeNothing (refused, [] (TuningEngine& engine)
    {
        engine.loadTemperamentPreset (8);
        // The setup leaves a non-default preset, a loaded mapping and a 445 Hz reference, so a
        // refusal that reset any of them would change the snapshot.
        ASSERT_TRUE (loadKbmText (engine, "3\n0\n100\n61\n69\n445\n3\n2\nx\n0\n"));
    }, &TuningEngine::loadKbmFile);
}

//==============================================================================
TEST (KbmExport, LinearMappingFollowsTheScaleDegreeCountOnlyInItsOctaveDegree)
{
    // With no mapping loaded, export writes a 12-key linear map with entries 0..11 and the
    // reference printed with six decimals. Only the octave degree follows the scale: 19 here.
    TuningEngine engine;
    ScaleIntervals nineteen;

    // i runs to 19 inclusive, so the scale holds 20 values from 0 to 1200 cents, and the exported
    // octave degree of 19 excludes the first value.
    for (int i = 0; i <= 19; ++i)
        nineteen.push_back (1200.0 * i / 19.0);

    engine.setScale (nineteen, "19-EDO");

    EXPECT_EQ (engine.exportKbm(),
               "! Keyboard mapping for 19-EDO\n! Generated by quorvex module\n"
               "12\n0\n127\n60\n69\n440.000000\n19\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
}

TEST (KbmExport, LoadedMappingIsWrittenAsRead)
{
    TuningEngine engine;
    // Export writes the loaded map back as stored: map size 0 stays 0 and a first note of -5 is
    // written as its clamped 0. Both X and -1 are written as x, and because the size is 0, twelve
    // entries follow, with 3..11 filled by their own index.
    ASSERT_TRUE (loadKbmText (engine, "0\n-5\n100\n61\n70\n432.5\n7\n2\nX\n-1\n"));

    EXPECT_EQ (engine.exportKbm(),
               "! Keyboard mapping for 12-TET Standard\n! Generated by quorvex module\n"
               "0\n0\n100\n61\n70\n432.500000\n7\n2\nx\nx\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
}

TEST (KbmExport, WrittenMappingReadsBackTheSame)
{
    ScratchFolder scratch;
    TuningEngine source;
    source.loadTemperamentPreset (8);
    ASSERT_TRUE (source.loadKbmFile (tuningFixture ("white-keys.kbm")));
    const auto text = source.exportKbm();

    TuningEngine target;
    // The target loads the same preset because the .kbm text carries no scale, and the per-note
    // frequencies compared below depend on it.
    target.loadTemperamentPreset (8);
    ASSERT_TRUE (target.loadKbmFile (scratch.write ("exported.kbm", text.toStdString())));

    EXPECT_EQ (target.exportKbm(), text);
    EXPECT_EQ (target.keyboardMapping.mapping, source.keyboardMapping.mapping);
    EXPECT_EQ (target.masterTune.load(), source.masterTune.load());

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_EQ (target.getFrequencyForNote (note), source.getFrequencyForNote (note)) << "note " << note;
}
