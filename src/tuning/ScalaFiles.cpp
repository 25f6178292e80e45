#include "ScalaFiles.h"
#include "TextDecoding.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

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

double readRealField (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    size_t i = 0;

    while (i < utf8.size() && isAsciiSpace (utf8[i]))
        ++i;

    bool negative = false;

    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        negative = utf8[i++] == '-';

    const auto numberStart = i;
    size_t mantissaDigits = 0;

    for (; i < utf8.size() && isAsciiDigit (utf8[i]); ++i)
        ++mantissaDigits;

    if (i < utf8.size() && utf8[i] == '.')
        for (++i; i < utf8.size() && isAsciiDigit (utf8[i]); ++i)
            ++mantissaDigits;

    if (mantissaDigits == 0)
        return 0.0;

    // An exponent counts only when digits follow it: "2e" reads as 2.
    bool positiveExponent = true;

    if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
    {
        auto j = i + 1;

        if (j < utf8.size() && (utf8[j] == '+' || utf8[j] == '-'))
            positiveExponent = utf8[j++] == '+';

        if (j < utf8.size() && isAsciiDigit (utf8[j]))
        {
            while (j < utf8.size() && isAsciiDigit (utf8[j]))
                ++j;

            i = j;
        }
        else
        {
            positiveExponent = true;
        }
    }

    double magnitude = 0.0;
    const auto result = std::from_chars (utf8.data() + numberStart, utf8.data() + i, magnitude,
                                         std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
        magnitude = positiveExponent ? std::numeric_limits<double>::infinity() : 0.0;

    return negative ? -magnitude : magnitude;
}

double parseScalaPitchLine (const juce::String& line)
{
    const auto trimmed = line.trim();

    if (trimmed.isEmpty())
        return -1.0;

    double cents = -1.0;

    if (trimmed.containsChar ('/'))
    {
        const auto numerator = readRealField (trimmed.upToFirstOccurrenceOf ("/", false, false));
        const auto denominator = readRealField (trimmed.fromFirstOccurrenceOf ("/", false, false));

        if (numerator > 0.0 && denominator > 0.0)
            cents = 1200.0 * std::log2 (numerator / denominator);
    }
    else if (trimmed.containsChar ('.'))
    {
        cents = readRealField (trimmed);
    }
    else
    {
        const auto ratio = readRealField (trimmed);

        if (ratio > 0.0)
            cents = 1200.0 * std::log2 (ratio);
    }

    // An overflowing number ("1e999") would put an infinite pitch into the frequency table.
    return std::isfinite (cents) ? cents : -1.0;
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

    for (; lineIndex < numLines; ++lineIndex)
    {
        const auto& line = trimmedLines[lineIndex];

        if (isScalaComment (line))
            continue;

        const auto cents = parseScalaPitchLine (line);

        if (cents < 0.0)
            continue;

        contents.pitches.push_back (cents);

        if ((int) contents.pitches.size() >= noteCount)
            break;
    }

    return contents;
}

std::optional<KbmFileContents> parseKbmLines (const juce::StringArray& trimmedLines)
{
    juce::StringArray lines;

    for (const auto& line : trimmedLines)
        if (line.isNotEmpty() && ! isScalaComment (line))
            lines.add (line);

    if (lines.size() < 7)
        return std::nullopt;

    const int mapSize = readIntegerField (lines[0]);

    if (mapSize > maxKeyboardMapSize)
        return std::nullopt;

    auto midiNote = [&] (int index) { return juce::jlimit (0, 127, readIntegerField (lines[index])); };

    KbmFileContents contents;
    auto& mapping = contents.mapping;
    mapping.mapSize = mapSize;
    mapping.firstNote = midiNote (1);
    mapping.lastNote = midiNote (2);
    mapping.middleNote = midiNote (3);
    mapping.referenceNote = midiNote (4);
    contents.referenceFrequency = readRealField (lines[5]);
    mapping.octaveDegree = readIntegerField (lines[6]);
    mapping.loaded = true;

    const int entriesWanted = mapSize >= 1 ? mapSize : 12;
    mapping.mapping.clear();
    mapping.mapping.reserve ((size_t) entriesWanted);

    for (int i = 7; i < lines.size() && (int) mapping.mapping.size() < entriesWanted; ++i)
        mapping.mapping.push_back (lines[i].toLowerCase() == "x" ? -1 : readIntegerField (lines[i]));

    // A short file maps each remaining key to the degree of its own index.
    while ((int) mapping.mapping.size() < entriesWanted)
        mapping.mapping.push_back ((int) mapping.mapping.size());

    return contents;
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
