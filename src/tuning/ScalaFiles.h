#pragma once

// Reading and writing the Scala tuning formats as pure functions over text and values;
// TuningEngine's file members wrap these with its state and locking.
//
//     auto lines = readTuningFileLines (file);              // empty optional: no such file
//     auto scale = parseSclLines (*lines);                  // description + accepted pitches
//     auto text  = writeSclText ("My scale", 3, { 0.0, 200.0, 701.955, 1200.0 });

#include "TuningEngine.h"

#include <optional>

namespace zelvane
{

/** What a scale file holds, as read. */
struct SclFileContents
{
    juce::String description;
    ScaleIntervals pitches; // accepted pitches in file order, without the leading 0
    juce::String problem;   // why the file is refused; pitches is then empty
};

/** What a keyboard-mapping file holds, as read. */
struct KbmFileContents
{
    KeyboardMapping mapping; // header clamped as read, entries read, left-out keys unmapped, loaded = true
    juce::String problem;    // why the file is refused; empty when it can be used
};

/** Keyboard-mapping files with a larger map size are refused: the pattern is held (and
    written back) entry by entry, and no MIDI keyboard can use a longer one. */
constexpr int maxKeyboardMapSize = 65536;

/** The file's lines, each trimmed; nothing when the file does not exist or is a folder.
    Reads UTF-8, or UTF-16 when a byte-order mark says so; accepts LF, CR LF and CR line ends. */
std::optional<juce::StringArray> readTuningFileLines (const juce::File& file);

/** The text's lines, each trimmed of surrounding white space. */
juce::StringArray splitTrimmedLines (const juce::String& text);

/** True for a (trimmed) line that starts with "!". */
bool isScalaComment (const juce::String& trimmedLine);

/** Reads an integer the way C's atoi does (leading digits, 0 when there are none), but
    saturates instead of overflowing. */
int readIntegerField (const juce::String& text);

/** Reads the leading decimal number (sign, digits, point, exponent); 0 when there is none.
    Independent of the C locale. */
double readRealField (const juce::String& text);

/** A line's value as Scala reads it: the text up to the first blank or "!". */
juce::String scalaValueToken (const juce::String& line);

/** One pitch line in cents, from its value token only: a ratio ("3/2"), cents (a number with a
    "."), or a whole-number ratio ("2"). Nothing when the token is none of these or not finite;
    cents values may be negative. */
std::optional<double> readScalaPitch (const juce::String& line);

/** readScalaPitch, with -1 for a line that is no pitch. */
double parseScalaPitchLine (const juce::String& line);

/** Parses trimmed scale-file lines. A file with a line that is no pitch, or with fewer pitches
    than its count, gets a problem and no pitches; pitches also stays empty when none is given. */
SclFileContents parseSclLines (const juce::StringArray& trimmedLines);

/** Parses trimmed keyboard-mapping lines. problem is set when fewer than seven non-comment lines
    remain, the map size lies outside 0..maxKeyboardMapSize, an entry is neither a whole number
    nor "x", or the reference note lies on an unmapped key. */
KbmFileContents parseKbmLines (const juce::StringArray& trimmedLines);

/** Why a mapping cannot be used (empty when it can): its size and entries disagree, a note lies
    outside MIDI, the reference frequency is not positive, or the reference key is unmapped. */
juce::String keyboardMappingProblem (const KeyboardMapping& mapping);

/** True for the linear mapping (map size 0, notes 0 to 127, middle note 60, 440 Hz at note 69):
    loading it means no keyboard mapping. */
bool isLinearStandardMapping (const KeyboardMapping& mapping);

/** The file's name after the last path separator, cut before the last "." that follows it. */
juce::String scaleNameFromFileName (const juce::File& file);

/** A value written with exactly six decimals and a point ("100.000000"), at any magnitude. */
juce::String formatSixDecimals (double value);

/** Scale-file text (LF line ends) for a scale with 0 first and the period last. */
juce::String writeSclText (const juce::String& scaleName, int noteCount, const ScaleIntervals& scale);

/** Keyboard-mapping text (LF line ends). scaleDegreeCount stands in for the map's octave
    degree when no mapping file was read. */
juce::String writeKbmText (const juce::String& scaleName, const KeyboardMapping& mapping,
                           double referencePitch, int scaleDegreeCount);

} // namespace zelvane
