#pragma once

// Checking outside text before JUCE 8.0.12's JSON parser and XML reader see it.
//
//     if (! jsonNestsWithinLimit (text))
//         return {};                                    // as if the text did not parse
//     if (checkXmlReading (text) != XmlReading::safe)
//         return;                                       // likewise
//
// Both readers recurse once per level of nesting with no limit of their own: a preset file of
// 100,000 "[" or a state of 100,000 nested elements overflows the stack and takes the host down
// with it, and a 1 MB thread stack (as Windows gives) already overflows at a few thousand levels.
// Nothing Zelvane writes nests deeper than four levels (a preset object holds "customState",
// which holds "keyboardMapping", which holds the "mapping" array), so text that nests deeper than
// maxTextNesting is refused the way text that does not parse is. Both checks walk the text once,
// without recursion.

#include <juce_core/juce_core.h>

#include <vector>

namespace zelvane
{

/** The deepest nesting accepted in outside text: JSON arrays and objects, XML elements. Well
    above the four levels of anything Zelvane writes, far below what any thread stack holds. */
constexpr int maxTextNesting = 16;

/** True when the JSON text's arrays and objects nest at most maxTextNesting deep. Brackets inside
    strings do not count; strings are read as JUCE's parser reads them (either quote, and the
    character after a backslash belongs to the string). */
bool jsonNestsWithinLimit (const juce::String& text);

/** What JUCE 8.0.12's XML reader (juce::parseXML, which getXmlFromBinary uses) would meet in the text. */
enum class XmlReading
{
    safe,         ///< the reader returns, whether the text parses or not
    tooDeep,      ///< elements nest deeper than maxTextNesting
    neverEnds,    ///< the reader loops for ever (a processing instruction followed by text in an element)
    documentType, ///< a document type declaration, whose entities the reader expands recursively without limit
    pastTheEnd    ///< a hexadecimal character reference cut off by the end, which the reader steps past
};

/** A reference to a tab, line feed or carriage return ("&#9;", "&#10;", "&#13;") in an attribute
    value, which the XML writer puts for each of them: its place in the text's UTF-8 bytes, and
    the character it stands for. */
struct LiteralReference
{
    juce::uint32 offset = 0;
    juce::uint8 length = 0;
    char character = 0;
};

/** The work of JUCE 8.0.12's XML reader that does not grow in step with the text's length.
    Every element and attribute name goes into JUCE's global string pool, a sorted array in which
    each new name moves every later one. Every reference in an attribute value ("&quot;", "&#10;")
    makes the reader measure and copy the value read so far again. The reader takes a tab, line
    feed or carriage return in a quoted value as it stands, so the references to them can be
    written literally instead (withLiteralReferences); the rest are counted. */
struct XmlReadingLoad
{
    int names = 0;                                   ///< element and attribute names read
    double referenceBytes = 0.0;                     ///< over the other references in attribute values, the value's bytes before each
    std::vector<LiteralReference> literalReferences; ///< in the order of the text
};

/** The text with each of the given references replaced by the character it stands for; the
    reader then builds the same elements from it, in time that grows with the text's length. */
juce::String withLiteralReferences (const juce::String& text, const std::vector<LiteralReference>& references);

/** Follows the XML reader's own path through the text, without building anything, and says
    whether handing the text to it is safe. When load is given, it receives the work found on the
    way (up to the point where the walk stopped). */
XmlReading checkXmlReading (const juce::String& text, XmlReadingLoad* load = nullptr);

} // namespace zelvane
