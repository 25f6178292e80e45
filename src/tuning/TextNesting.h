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

/** Follows the XML reader's own path through the text, without building anything, and says
    whether handing the text to it is safe. */
XmlReading checkXmlReading (const juce::String& text);
