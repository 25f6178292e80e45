#include "ScalaFiles.h"
#include "text/TextDecoding.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace zelvane
{

namespace
{
bool isAsciiSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}
}

std::optional<juce::StringArray> readTuningFileLines (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    // Not loadFileAsString: JUCE's own UTF-8 check lets malformed bytes through (TextDecoding.h).
    return splitTrimmedLines (loadTextFile (file));
}

juce::StringArray splitTrimmedLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    for (auto& line : lines)
        line = line.trim();

    return lines;
}

bool isScalaComment (const juce::String& trimmedLine)
{
    return trimmedLine.startsWithChar ('!');
}

int readIntegerField (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    size_t i = 0;

    while (i < utf8.size() && isAsciiSpace (utf8[i]))
        ++i;

    bool negative = false;

    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        negative = utf8[i++] == '-';

    // atoi has undefined behaviour on overflow; a file must not be able to trigger it.
    long long value = 0;

    for (; i < utf8.size() && isAsciiDigit (utf8[i]); ++i)
        value = std::min (value * 10 + (utf8[i] - '0'), (long long) INT_MAX + 1);

    if (negative)
        return (int) -value;

    return (int) std::min (value, (long long) INT_MAX);
}

namespace
{
/** Scans a decimal number (sign, digits, point, exponent) starting at i; returns the value and
        moves i past it. i stays put when no digit is found. */
double scanRealNumber (const std::string& utf8, size_t& i)
{
    const auto start = i;
    auto j = i;
    bool negative = false;

    if (j < utf8.size() && (utf8[j] == '+' || utf8[j] == '-'))
        negative = utf8[j++] == '-';

    const auto numberStart = j;
    size_t mantissaDigits = 0;

    for (; j < utf8.size() && isAsciiDigit (utf8[j]); ++j)
        ++mantissaDigits;

    if (j < utf8.size() && utf8[j] == '.')
        for (++j; j < utf8.size() && isAsciiDigit (utf8[j]); ++j)
            ++mantissaDigits;

    if (mantissaDigits == 0)
    {
        i = start;
        return 0.0;
    }

    // An exponent counts only when digits follow it: "2e" reads as 2.
    bool positiveExponent = true;

    if (j < utf8.size() && (utf8[j] == 'e' || utf8[j] == 'E'))
    {
        auto k = j + 1;

        if (k < utf8.size() && (utf8[k] == '+' || utf8[k] == '-'))
            positiveExponent = utf8[k++] == '+';

        if (k < utf8.size() && isAsciiDigit (utf8[k]))
        {
            while (k < utf8.size() && isAsciiDigit (utf8[k]))
                ++k;

            j = k;
        }
        else
        {
            positiveExponent = true;
        }
    }

    double magnitude = 0.0;
    const auto result = std::from_chars (utf8.data() + numberStart, utf8.data() + j, magnitude,
                                         std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
        magnitude = positiveExponent ? std::numeric_limits<double>::infinity() : 0.0;

    i = j;
    return negative ? -magnitude : magnitude;
}

/** The whole text as one decimal number, or nothing when anything else is in it. */
std::optional<double> readWholeNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    size_t end = 0;
    const auto value = scanRealNumber (utf8, end);

    if (end == 0 || end != utf8.size())
        return std::nullopt;

    return value;
}
}

double readRealField (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    size_t i = 0;

    while (i < utf8.size() && isAsciiSpace (utf8[i]))
        ++i;

    return scanRealNumber (utf8, i);
}

juce::String scalaValueToken (const juce::String& line)
{
    // Scala reads a value up to the first blank or "!"; the rest of the line is a remark.
    const auto trimmed = line.trimStart();
    auto end = trimmed.getCharPointer();

    while (! end.isEmpty() && ! end.isWhitespace() && *end != '!')
        ++end;

    return juce::String (trimmed.getCharPointer(), end);
}

std::optional<double> readScalaPitch (const juce::String& line)
{
    const auto token = scalaValueToken (line);

    if (token.isEmpty())
        return std::nullopt;

    std::optional<double> cents;

    if (token.containsChar ('/'))
    {
        const auto numerator = readWholeNumber (token.upToFirstOccurrenceOf ("/", false, false));
        const auto denominator = readWholeNumber (token.fromFirstOccurrenceOf ("/", false, false));

        if (numerator && denominator && *numerator > 0.0 && *denominator > 0.0)
            cents = 1200.0 * std::log2 (*numerator / *denominator);
    }
    else if (token.containsChar ('.'))
    {
        cents = readWholeNumber (token);
    }
    else if (const auto ratio = readWholeNumber (token); ratio && *ratio > 0.0)
    {
        cents = 1200.0 * std::log2 (*ratio);
    }

    // An overflowing number ("1e999") would put an infinite pitch into the frequency table.
    if (cents && ! std::isfinite (*cents))
        return std::nullopt;

    return cents;
}

double parseScalaPitchLine (const juce::String& line)
{
    return readScalaPitch (line).value_or (-1.0);
}

SclFileContents parseSclLines (const juce::StringArray& trimmedLines)
{
    SclFileContents contents;
    int lineIndex = 0;
    const int numLines = trimmedLines.size();

    auto skipComments = [&] (bool alsoEmpty)
    {
        while (lineIndex < numLines
               && (isScalaComment (trimmedLines[lineIndex]) || (alsoEmpty && trimmedLines[lineIndex].isEmpty())))
            ++lineIndex;
    };

    skipComments (false);

    if (lineIndex >= numLines)
        return contents;

    contents.description = trimmedLines[lineIndex++];

    skipComments (true);

    if (lineIndex >= numLines)
        return contents;

    const int noteCount = readIntegerField (trimmedLines[lineIndex++]);

    if (noteCount > maxScaleDegrees)
    {
        contents.problem = "it declares " + juce::String (noteCount) + " pitches, more than the " + juce::String (maxScaleDegrees)
                           + " a scale may have";
        return contents;
    }

    for (; lineIndex < numLines; ++lineIndex)
    {
        const auto& line = trimmedLines[lineIndex];

        if (isScalaComment (line) || line.isEmpty())
            continue;

        const auto cents = readScalaPitch (line);

        // A line that is no pitch at all would shift every later degree by one if skipped.
        if (! cents.has_value())
        {
            contents.pitches.clear();
            contents.problem = "line " + juce::String (lineIndex + 1) + " is not a ratio, cents value or whole number: \""
                               + line + "\"";
            return contents;
        }

        // Negative cents values are left out without counting, as before.
        if (*cents < 0.0)
            continue;

        contents.pitches.push_back (*cents);

        if ((int) contents.pitches.size() >= noteCount)
            break;
    }

    if (noteCount > 0 && (int) contents.pitches.size() < noteCount)
    {
        contents.problem = "it declares " + juce::String (noteCount) + " pitches but holds "
                           + juce::String ((int) contents.pitches.size());
        contents.pitches.clear();
    }

    return contents;
}

namespace
{
/** A mapping entry: a whole number, or "x" for an unmapped key (-1); nothing for anything else. */
std::optional<int> readMappingEntry (const juce::String& line)
{
    const auto token = scalaValueToken (line);

    if (token.equalsIgnoreCase ("x"))
        return -1;

    auto digits = token.getCharPointer();

    if (*digits == '+' || *digits == '-')
        ++digits;

    if (digits.isEmpty() || ! juce::String (digits).containsOnly ("0123456789"))
        return std::nullopt;

    return readIntegerField (token);
}
}

KbmFileContents parseKbmLines (const juce::StringArray& trimmedLines)
{
    KbmFileContents contents;
    constexpr int numHeaderLines = 7;
    juce::StringArray lines;
    std::vector<int> lineNumbers;

    // Comments are left out wherever they stand, and so are empty lines in the header. Among the
    // mapping entries an empty line stays in the list: each entry is one key, and a line skipped
    // there would move every later entry one key down.
    for (int i = 0; i < trimmedLines.size(); ++i)
    {
        if (isScalaComment (trimmedLines[i]) || (trimmedLines[i].isEmpty() && lines.size() < numHeaderLines))
            continue;

        lines.add (trimmedLines[i]);
        lineNumbers.push_back (i + 1);
    }

    if (lines.size() < numHeaderLines)
    {
        contents.problem = "it has " + juce::String (lines.size()) + " of the 7 header lines";
        return contents;
    }

    const int mapSize = readIntegerField (lines[0]);

    if (mapSize < 0 || mapSize > maxKeyboardMapSize)
    {
        contents.problem = "its map size " + juce::String (mapSize) + " lies outside 0 to " + juce::String (maxKeyboardMapSize);
        return contents;
    }

    auto midiNote = [&] (int index)
    { return juce::jlimit (0, 127, readIntegerField (lines[index])); };

    auto& mapping = contents.mapping;
    mapping.mapSize = mapSize;
    mapping.firstNote = midiNote (1);
    mapping.lastNote = midiNote (2);
    mapping.middleNote = midiNote (3);
    mapping.referenceNote = midiNote (4);

    // A reference frequency that is no positive number leaves the reference note at the
    // reference pitch, as the engine's own linear mapping has it.
    const auto referenceFrequency = readRealField (lines[5]);
    mapping.referenceFrequency = referenceFrequency > 0.0 ? referenceFrequency : defaultReferenceFrequency;
    mapping.octaveDegree = std::max (0, readIntegerField (lines[6]));
    mapping.loaded = true;
    mapping.mapping.clear();

    // Map size 0 is a linear mapping: it has no entries, and lines after the header are not read.
    mapping.mapping.reserve ((size_t) mapSize);

    // Empty lines ahead of the first entry or after the last one shift nothing, so only one
    // between two entries is refused.
    int firstEmptyLine = -1;

    for (int i = numHeaderLines; i < lines.size() && (int) mapping.mapping.size() < mapSize; ++i)
    {
        if (lines[i].isEmpty())
        {
            if (firstEmptyLine < 0 && ! mapping.mapping.empty())
                firstEmptyLine = i;

            continue;
        }

        if (firstEmptyLine >= 0)
        {
            contents.problem = "line " + juce::String (lineNumbers[(size_t) firstEmptyLine]) + " among its mapping entries is empty";
            return contents;
        }

        const auto entry = readMappingEntry (lines[i]);

        if (! entry.has_value())
        {
            contents.problem = "line " + juce::String (lineNumbers[(size_t) i]) + " is neither a scale degree nor \"x\": \""
                               + lines[i] + "\"";
            return contents;
        }

        mapping.mapping.push_back (*entry);
    }

    // Keys left out at the end of the list are unmapped.
    mapping.mapping.resize ((size_t) mapSize, -1);
    contents.problem = keyboardMappingProblem (mapping);
    return contents;
}

juce::String keyboardMappingProblem (const KeyboardMapping& mapping)
{
    if (mapping.mapSize < 0 || mapping.mapSize > maxKeyboardMapSize)
        return "its map size " + juce::String (mapping.mapSize) + " lies outside 0 to " + juce::String (maxKeyboardMapSize);

    if ((int) mapping.mapping.size() != mapping.mapSize)
        return "it holds " + juce::String ((int) mapping.mapping.size()) + " entries for a map size of "
               + juce::String (mapping.mapSize);

    auto isMidiNote = [] (int note)
    { return note >= 0 && note <= 127; };

    if (! isMidiNote (mapping.firstNote) || ! isMidiNote (mapping.lastNote) || ! isMidiNote (mapping.middleNote)
        || ! isMidiNote (mapping.referenceNote))
        return "a note number lies outside 0 to 127";

    if (! std::isfinite (mapping.referenceFrequency) || mapping.referenceFrequency <= 0.0)
        return "its reference frequency is not a positive number";

    if (mapping.octaveDegree < 0)
        return "its octave degree is negative";

    if (mapping.mapSize > 0)
    {
        const auto referenceKey = juce::negativeAwareModulo (mapping.referenceNote - mapping.middleNote, mapping.mapSize);

        if (mapping.mapping[(size_t) referenceKey] < 0)
            return "its reference note " + juce::String (mapping.referenceNote) + " lies on an unmapped key";
    }

    return {};
}

bool isLinearStandardMapping (const KeyboardMapping& mapping)
{
    return mapping.mapSize == 0 && mapping.firstNote == 0 && mapping.lastNote == 127 && mapping.middleNote == 60
           && mapping.referenceNote == 69 && juce::exactlyEqual (mapping.referenceFrequency, defaultReferenceFrequency);
}

juce::String scaleNameFromFileName (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto nameStart = path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const auto lastDot = path.lastIndexOfChar ('.');

    return lastDot >= nameStart ? path.substring (nameStart, lastDot) : path.substring (nameStart);
}

juce::String formatSixDecimals (double value)
{
    // to_chars is exact and locale-independent, and unlike juce::String (double, 6) has no
    // length limit, so even absurd scale values are written in full.
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 6);

    if (result.ec != std::errc())
        return juce::String (value, 6);

    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String writeSclText (const juce::String& scaleName, int noteCount, const ScaleIntervals& scale)
{
    // juce::String grows only by what each append needs, so a long scale would be copied once
    // per line; room for the usual line length keeps writing linear.
    juce::String text;
    text.preallocateBytes (128 + 2 * scaleName.getNumBytesAsUTF8() + 24 * scale.size());
    text << "! " << scaleName << ".scl\n"
         << "!\n"
         << scaleName << "\n"
         << noteCount << "\n";

    for (size_t i = 1; i < scale.size(); ++i)
        text << formatSixDecimals (scale[i]) << "\n";

    return text;
}

juce::String writeKbmText (const juce::String& scaleName, const KeyboardMapping& mapping,
                           double referencePitch, int scaleDegreeCount)
{
    const int mapSize = mapping.loaded ? mapping.mapSize : (int) mapping.mapping.size();
    const int octaveDegree = mapping.loaded ? mapping.octaveDegree : scaleDegreeCount;

    // Room for every entry line ("-2147483648\n" at most) up front: a mapping file may hold
    // tens of thousands of keys, and growing line by line would copy the text each time.
    juce::String text;
    text.preallocateBytes (256 + scaleName.getNumBytesAsUTF8() + 12 * mapping.mapping.size());
    text << "! Keyboard mapping for " << scaleName << "\n"
         << "! Generated by quorvex module\n"
         << mapSize << "\n"
         << mapping.firstNote << "\n"
         << mapping.lastNote << "\n"
         << mapping.middleNote << "\n"
         << mapping.referenceNote << "\n"
         << formatSixDecimals (referencePitch) << "\n"
         << octaveDegree << "\n";

    for (const auto entry : mapping.mapping)
    {
        if (entry < 0)
            text << "x\n";
        else
            text << entry << "\n";
    }

    return text;
}

} // namespace zelvane
