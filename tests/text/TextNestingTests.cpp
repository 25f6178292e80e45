// The checks that run before JUCE's JSON parser and XML reader see outside text. Nesting is
// counted where the readers recurse and nowhere else: brackets inside strings, comments, CDATA
// sections and quoted attribute values do not nest, while markup that only looks hidden (a
// comment opener swallowed by a character reference) does.

#include "../robustness/OutsideInputSupport.h"
#include "text/TextNesting.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane
{

namespace
{
juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

constexpr int deep = 100000;
} // namespace

TEST (OutsideTextNesting, JsonNestingCountsBracketsOutsideStringsOnly)
{
    struct Case
    {
        const char* what;
        std::string json;
        bool accepted;
    };

    const Case cases[] {
        { "arrays 100,000 deep", repeat ("[", deep), false },
        { "objects 100,000 deep", "{" + repeat ("\"a\": {", deep) + "}", false },
        { "a preset whose intervals nest 100,000 deep",
          "{\"parameters\": {\"damping\": 0.25}, \"customState\": {\"intervals\": " + repeat ("[", deep) + "}}", false },
        { "brackets inside a string", "[\"" + repeat ("[{", deep) + "\"]", true },
        { "brackets after escaped quotes inside a string", "[\"" + repeat ("\\\"[", deep) + "\"]", true },
        { "brackets inside a single-quoted string", "['" + repeat ("[\\'", deep) + "']", true },
        { "an escaped backslash ends the string before the brackets", "[\"\\\\\"," + repeat ("[", deep), false },
        { "closed arrays one after another", repeat ("[[1]],", deep), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (jsonNestsWithinLimit (text (c.json)), c.accepted);
    }
}

TEST (OutsideTextNesting, EverythingZelvaneWritesIsAccepted)
{
    // The deepest text it writes: a preset whose tuning carries a loaded keyboard mapping.
    ZelvaneAudioProcessor processor;
    processor.getTuningEngine().setScale ({ 0.0, 203.9, 386.3, 498.0, 701.96, 884.4, 1088.3, 1200.0 }, "Just \"major\" [7]");
    const juce::TemporaryFile mappingFile (".kbm");
    ASSERT_TRUE (mappingFile.getFile().replaceWithText ("! mapping\n7\n0\n127\n60\n69\n440\n7\n0\n1\n2\n3\n4\n5\nx\n"));
    ASSERT_TRUE (processor.getTuningEngine().loadKbmFile (mappingFile.getFile()));
    ASSERT_TRUE (processor.getCustomState().hasProperty ("keyboardMapping"));

    const auto preset = juce::JSON::toString (processor.getPresetManager().createPresetJSON(), true, 15);
    EXPECT_TRUE (jsonNestsWithinLimit (preset));
    EXPECT_TRUE (jsonNestsWithinLimit (juce::JSON::toString (processor.getCustomState(), false, 15)));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xmlText = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    EXPECT_EQ (checkXmlReading (xmlText), XmlReading::safe);
}

TEST (OutsideTextNesting, XmlReadingFollowsTheReadersOwnPath)
{
    struct Case
    {
        const char* what;
        std::string xml;
        XmlReading reading;
    };

    const Case cases[] {
        { "elements 100,000 deep", "<r>" + repeat ("<a>", deep) + repeat ("</a>", deep) + "</r>", XmlReading::tooDeep },
        { "elements 100,000 deep through an entity reference", "<r>&" + repeat ("<a>", deep) + ";</r>", XmlReading::tooDeep },
        { "elements one after another", "<r>" + repeat ("<a><b/></a>", deep) + "</r>", XmlReading::safe },
        { "markup inside a comment", "<r><!--" + repeat ("<a>", deep) + "--></r>", XmlReading::safe },
        { "markup inside a CDATA section", "<r><![CDATA[" + repeat ("<a>", deep) + "]]></r>", XmlReading::safe },
        { "markup inside quoted attribute values", "<r x=\"" + repeat ("<a>", deep) + "\" y='" + repeat ("<a>", deep) + "'/>",
          XmlReading::safe },
        { "empty-tag ends inside a quoted value close nothing",
          "<r x=\"" + repeat ("/>", deep) + "\">" + repeat ("<a>", deep), XmlReading::tooDeep },
        { "a character reference swallows the '<' of a comment opener",
          "<r>&#x<!--" + repeat ("<a>", deep) + "--></r>", XmlReading::tooDeep },
        { "a decimal reference swallows a quote, so the value ends later",
          "<r x=\"&#1\"/>" + repeat ("<a>", 20) + "\"></r>", XmlReading::safe },
        { "an instruction followed by text", "<r><?pi?>text</r>", XmlReading::neverEnds },
        { "text, an instruction, text", "<r>text<?pi?>more</r>", XmlReading::neverEnds },
        { "an instruction, white space and a comment before text", "<r><?pi?> <!--c-->text</r>", XmlReading::neverEnds },
        { "an instruction before a reference", "<r><?pi?>&amp;</r>", XmlReading::neverEnds },
        { "an instruction followed by text inside an entity", "<r>&<a><?pi?>t;</r>", XmlReading::neverEnds },
        { "an instruction before an element", "<r><?pi?> <a/></r>", XmlReading::safe },
        { "an instruction at the end of an element", "<r><a/><?pi?></r>", XmlReading::safe },
        { "text then an instruction then an element", "<r>text<?pi?><a/></r>", XmlReading::safe },
        { "instructions around the root", "<?xml version=\"1.0\"?><?pi?><r/><?pi?>text", XmlReading::safe },
        { "an instruction inside a quoted value", "<r x=\"<?pi?>t\"/>", XmlReading::safe },
        { "a document type", "<!DOCTYPE r [<!ENTITY e \"&xe;\">]><r>&e;</r>", XmlReading::documentType },
        { "a hexadecimal reference cut off by the end", "<r>&#x", XmlReading::pastTheEnd },
        { "a hexadecimal reference cut off inside a value", "<r a=\"&#x", XmlReading::pastTheEnd },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xml = text (c.xml);
        EXPECT_EQ (checkXmlReading (xml), c.reading);

        // What is safe really is: the reader returns, and where it parses, nothing nests deeper than the limit.
        if (c.reading == XmlReading::safe)
            juce::parseXML (xml);
    }
}

TEST (OutsideTextNesting, XmlReadingMeasuresNamesAndReferencesAndLineEndsReadAsCharacters)
{
    // Line ends and tabs in values become literal; other references in values cost the bytes of
    // the value before them; references in character data cost nothing here.
    const auto xml = text ("<?xml version=\"1.0\"?> <r a=\"x&#10;y&#13;&#9;z\" b='ab&quot;c&amp;'><e f=\"&#10;\">t&#10;</e></r>");

    XmlReadingLoad load;
    ASSERT_EQ (checkXmlReading (xml, &load), XmlReading::safe);
    EXPECT_EQ (load.names, 5); // r, a, b, e, f
    EXPECT_EQ (load.referenceBytes, 2.0 + 9.0);
    ASSERT_EQ (load.literalReferences.size(), 4u);
    EXPECT_EQ (load.literalReferences[0].character, '\n');
    EXPECT_EQ (load.literalReferences[1].character, '\r');
    EXPECT_EQ (load.literalReferences[2].character, '\t');
    EXPECT_EQ (load.literalReferences[3].character, '\n');

    const auto literal = withLiteralReferences (xml, load.literalReferences);
    EXPECT_FALSE (literal.substring (0, literal.indexOf ("t&#10;")).contains ("&#"));

    const auto original = juce::parseXML (xml);
    const auto rewritten = juce::parseXML (literal);
    ASSERT_NE (original, nullptr);
    ASSERT_NE (rewritten, nullptr);
    EXPECT_TRUE (rewritten->isEquivalentTo (original.get(), false));
    EXPECT_EQ (rewritten->getStringAttribute ("a"), "x\ny\r\tz");
}

} // namespace zelvane
