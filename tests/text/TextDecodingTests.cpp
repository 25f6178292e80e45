// Text that arrives from outside (scale and mapping files, preset files, state blocks) is
// decoded without trusting its bytes: JUCE 8's own UTF-8 check passes some malformed
// sequences, and the strings made from them read past their end.

#include "text/TextDecoding.h"
#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane
{

namespace
{
struct DecodingCase
{
    const char* what;
    std::string bytes;
    bool wellFormedUtf8;
    std::u32string text;
};

juce::String fromCodePoints (const std::u32string& text)
{
    std::vector<juce::juce_wchar> codePoints (text.begin(), text.end());
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

const std::vector<DecodingCase> decodingCases {
    { "plain ASCII", "12/7", true, U"12/7" },
    { "well-formed UTF-8", "Gr\xc3\xbc\xc3\x9f"
                           "e \xf0\x9f\x94\x94",
      true, U"Gr\u00fc\u00dfe \U0001F514" },
    { "UTF-8 byte-order mark is skipped", "\xef\xbb\xbfScale", true, U"Scale" },
    { "two-byte lead followed by a lead byte", "\xca\xfb\xde\x64", false, U"\u00ca\u00fb\u00de"
                                                                          "d" },
    { "overlong encoding of zero", "a\xc0\x80"
                                   "b",
      false, U"a\u00c0\u20ac"
             "b" },
    { "encoded surrogate", "\xed\xa0\x80", false, U"\u00ed\u00a0\u20ac" },
    { "code point above U+10FFFF", "\xf4\x90\x80\x80", false, U"\u00f4\u0007\u20ac\u20ac" },
    { "sequence cut off by the end", "x\xe2\x82", false, U"x\u00e2\u201a" },
    { "text ends at a zero byte", std::string ("ab\0\xff", 4), true, U"ab" },
    { "UTF-16 little endian", std::string ("\xff\xfe"
                                           "A\0"
                                           "B\0",
                                           6),
      false, U"AB" },
    { "UTF-16 big endian with a pair", std::string ("\xfe\xff\xd8\x3d\xdd\x14", 6), false, U"\U0001F514" },
    { "UTF-16 unpaired surrogate", std::string ("\xff\xfe\x00\xd8"
                                                "A\0",
                                                6),
      false, U"\ufffd"
             "A" },
    { "UTF-16 with an odd trailing byte", std::string ("\xff\xfe"
                                                       "A\0"
                                                       "B",
                                                       5),
      false, U"A" },
};
} // namespace

TEST (OutsideText, DecodesOnlyWellFormedUtf8AsUtf8)
{
    for (const auto& c : decodingCases)
    {
        SCOPED_TRACE (c.what);

        if (! c.bytes.empty() && c.bytes[0] != '\xff' && c.bytes[0] != '\xfe')
        {
            EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormedUtf8);
        }

        const auto decoded = decodeTextBytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (decoded, fromCodePoints (c.text));
        // The decoded string is safe to walk: this read past its end before.
        EXPECT_EQ (decoded.trim(), fromCodePoints (c.text).trim());
    }
}

TEST (OutsideText, ScaleFileWithMalformedUtf8LoadsItsPitches)
{
    const juce::TemporaryFile temporary (".scl");
    const std::string bytes = "\xca\xfb\xde\x64\n1\n3/2\n";
    ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.data(), bytes.size()));

    TuningEngine engine;
    ASSERT_TRUE (engine.loadSclFile (temporary.getFile()));

    const auto scale = engine.getScaleIntervals();
    ASSERT_EQ (scale.size(), 2u);
    EXPECT_NEAR (scale[1], 701.955, 0.001);
    EXPECT_EQ (engine.getScaleName(), fromCodePoints (U"\u00ca\u00fb\u00de"
                                                      "d"));
}

TEST (OutsideText, KeyboardMappingWithMalformedUtf8IsReadLineByLine)
{
    const juce::TemporaryFile temporary (".kbm");
    const std::string bytes = "! \xca\xfb\n1\n0\n127\n60\n69\n432\n1\n0\n";
    ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.data(), bytes.size()));

    TuningEngine engine;
    ASSERT_TRUE (engine.loadKbmFile (temporary.getFile()));
    EXPECT_DOUBLE_EQ (engine.getKeyboardMapping().referenceFrequency, 432.0);
}

} // namespace zelvane
