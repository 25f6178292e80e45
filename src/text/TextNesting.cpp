#include "TextNesting.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zelvane
{

bool jsonNestsWithinLimit (const juce::String& text)
{
    int depth = 0;

    // The text is walked by characters as JUCE's parser walks it, so that a byte sequence which
    // decodes to a bracket or a quote counts as one here too.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"' || c == '\'')
        {
            // Where the parser does not take a quote as the start of a string it stops with an
            // error, so nothing after it can nest any deeper.
            for (;;)
            {
                if (p.isEmpty())
                    return true;

                const auto inString = p.getAndAdvance();

                if (inString == c)
                    break;

                if (inString == '\\')
                {
                    if (p.isEmpty())
                        return true;

                    p.getAndAdvance();
                }
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxTextNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            depth = std::max (0, depth - 1);
        }
    }

    return true;
}

namespace
{
/** A walk along the path that juce::XmlDocument (JUCE 8.0.12, juce_XmlDocument.cpp) takes through
    a text: the same steps on the same characters, in the same order, but with an explicit stack
    in place of the reader's recursion and nothing built. Where the reader would recurse too
    deep, loop for ever or read past the end, the walk stops and says so. Each step below names
    the reader's function it follows; keep them in step when JUCE changes.
*/
class XmlReaderWalk
{
public:
    explicit XmlReaderWalk (const juce::String& textToRead)
        : text (textToRead), input (text.getCharPointer()), textStart (text.toRawUTF8()), textBytes (text.getNumBytesAsUTF8())
    {
    }

    XmlReading run()
    {
        // parseDocumentElement
        if (input.isEmpty())
            return XmlReading::safe;

        // parseHeader
        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return XmlReading::safe;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        // parseDTD: Zelvane never writes one, and the entities it may declare are expanded by
        // a recursion that nothing bounds (an entity that names itself never ends).
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return XmlReading::documentType;

        frames.reserve (maxTextNesting + 2);
        frames.push_back ({ Frame::document });

        while (verdict == XmlReading::safe && ! frames.empty())
        {
            switch (frames.back().kind)
            {
                case Frame::document: stepDocument(); break;
                case Frame::entity: stepEntity(); break;
                case Frame::children: stepChildren(); break;
            }
        }

        return verdict;
    }

    XmlReadingLoad load;

private:
    /** One call of the reader that is still running: the document element, an element's
        children (readChildElements), or the elements an entity reference expanded to. */
    struct Frame
    {
        enum Kind
        {
            document,
            children,
            entity
        } kind;
        bool started = false;     // document: its element has been read
        bool inTextBlock = false; // children: inside a block of character data
        juce::String::CharPointerType textBlockStart { nullptr };
        juce::String entityText {}; // entity: the text being read, and where to go on after it
        juce::String::CharPointerType resumeInput { nullptr };
        bool resumeOutOfData = false;
    };

    enum class Head
    {
        none,
        complete,
        withChildren
    };

    //==============================================================================
    void stepDocument()
    {
        auto& frame = frames.back();

        if (frame.started)
        {
            frames.pop_back();
            return;
        }

        frame.started = true;

        if (readElementHead() != Head::withChildren)
            frames.pop_back();
    }

    // The loop of readChildElements that reads the elements an entity expanded to.
    void stepEntity()
    {
        if (readElementHead() == Head::none)
        {
            input = frames.back().resumeInput;
            outOfData = frames.back().resumeOutOfData;
            frames.pop_back();
        }
    }

    // readChildElements: one turn of its loop, or the rest of a block of character data.
    void stepChildren()
    {
        if (! frames.back().inTextBlock)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return endChildren();

            if (*input == '<')
            {
                const auto c1 = input[1];

                if (c1 == '/')
                {
                    const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return endChildren();
                }

                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;

                    for (;;)
                    {
                        const auto c0 = *input;

                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }

                        ++input;
                    }

                    return;
                }

                if (readElementHead() == Head::none)
                    endChildren();

                return;
            }

            input = preWhitespaceInput;
            frames.back().inTextBlock = true;
            frames.back().textBlockStart = input;
        }

        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        return endChildren();
                    }

                    input += closeComment + 3;
                    continue;
                }

                // The reader started this block where its loop found no element after skipping
                // a processing instruction. When the block ends where it began, at that very
                // instruction, the next turn of the loop is this one again, for ever.
                if (input == frames.back().textBlockStart)
                {
                    verdict = XmlReading::neverEnds;
                    return;
                }

                frames.back().inTextBlock = false;
                return;
            }

            if (c == 0)
            {
                outOfData = true;
                return endChildren();
            }

            if (c == '&')
            {
                const auto entity = readEntity();

                if (verdict != XmlReading::safe)
                    return;

                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    Frame expansion { Frame::entity };
                    expansion.entityText = entity;
                    expansion.resumeInput = input;
                    expansion.resumeOutOfData = outOfData;
                    frames.push_back (expansion);
                    input = frames.back().entityText.getCharPointer();
                    outOfData = false;
                    return;
                }
            }
            else
            {
                for (;; ++input)
                {
                    auto nextChar = *input;

                    if (nextChar == '\r')
                    {
                        nextChar = '\n';

                        if (input[1] == '\n')
                            continue;
                    }

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return endChildren();
                    }
                }
            }
        }
    }

    void endChildren()
    {
        frames.pop_back();
        --depth;
    }

    /** readNextElement up to its children: none when no element starts here, complete for an
        element that is over (empty tag or an error), withChildren after a '>' (a frame for the
        children is pushed). */
    Head readElementHead()
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return Head::none;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return Head::none;
        }

        if (depth + 1 > maxTextNesting)
        {
            verdict = XmlReading::tooDeep;
            return Head::none;
        }

        ++load.names;
        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Head::complete;
            }

            if (c == '>')
            {
                ++input;
                ++depth;
                frames.push_back ({ Frame::children });
                return Head::withChildren;
            }

            if (isIdentifierChar (c))
            {
                input = findEndOfToken (input);
                skipNextWhiteSpace();

                if (readNextChar() != '=')
                    return Head::complete;

                skipNextWhiteSpace();
                const auto nextChar = *input;

                if (nextChar == '"' || nextChar == '\'')
                {
                    ++load.names;
                    readQuotedString();

                    if (verdict != XmlReading::safe)
                        return Head::none;

                    continue;
                }
            }

            return Head::complete;
        }
    }

    // readQuotedString
    void readQuotedString()
    {
        const auto quote = readNextChar();
        const auto* valueStart = input.getAddress();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                // The reader appends each reference's character to the value read so far, which
                // it measures (and, growing it, copies) anew; that part is at most this long.
                if (! noteLiteralReference())
                    load.referenceBytes += (double) (input.getAddress() - valueStart);

                readEntity();

                if (verdict != XmlReading::safe)
                    return;
            }
            else
            {
                for (;;)
                {
                    const auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        return;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }
            }
        }
    }

    /** Notes a reference at input to a tab, line feed or carriage return in the text itself (not
        in an entity's expansion); false for any other. */
    bool noteLiteralReference()
    {
        const auto* at = input.getAddress();

        if (at < textStart || at >= textStart + textBytes)
            return false;

        for (const auto& [spelling, character] : { std::pair { "&#9;", '\t' }, std::pair { "&#10;", '\n' }, std::pair { "&#13;", '\r' } })
        {
            const auto length = std::strlen (spelling);

            if (std::strncmp (at, spelling, length) == 0)
            {
                load.literalReferences.push_back ({ (juce::uint32) (at - textStart), (juce::uint8) length, character });
                return true;
            }
        }

        return false;
    }

    /** readEntity: moves past the reference as the reader does. Returns what the reader would
        put in place of an unknown named entity (its name: without a document type, nothing
        declares one); the other references become single characters, which are never read as
        elements and so are not returned. */
    juce::String readEntity()
    {
        ++input;

        for (const auto* predefined : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (predefined);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (predefined), length) == 0)
            {
                input += length;
                return {};
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;

                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;

                    ++input;
                }

                // The reader steps over the character that ended the digits, even when that is
                // the end of the text.
                if (input[0] == 0)
                {
                    verdict = XmlReading::pastTheEnd;
                    return {};
                }

                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;

                for (;;)
                {
                    const auto firstChar = input[0];

                    if (firstChar == 0)
                        return {};

                    if (firstChar == ';' || ++numChars > 12)
                        break;

                    ++input;
                }

                ++input;
            }

            return {};
        }

        const auto entityNameStart = input;
        const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

        if (closingSemiColon < 0)
        {
            outOfData = true;
            return {};
        }

        input += closingSemiColon + 1;
        return juce::String (entityNameStart, (size_t) closingSemiColon);
    }

    // skipNextWhiteSpace: white space, comments and processing instructions.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeComment + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeBracket + 2;
                    continue;
                }
            }

            break;
        }
    }

    juce::juce_wchar readNextChar()
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    // XmlIdentifierChars
    static bool isIdentifierChar (juce::juce_wchar c)
    {
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';

        // The reader's table holds no character from 128 to 159; above that it asks about letters.
        return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    static juce::String::CharPointerType findEndOfToken (juce::String::CharPointerType p)
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    const juce::String text;
    juce::String::CharPointerType input;
    const char* const textStart;
    const size_t textBytes;
    bool outOfData = false;
    int depth = 0;
    std::vector<Frame> frames;
    XmlReading verdict = XmlReading::safe;
};
} // namespace

juce::String withLiteralReferences (const juce::String& text, const std::vector<LiteralReference>& references)
{
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    std::string result;
    result.reserve (numBytes);
    size_t copied = 0;

    for (const auto& reference : references)
    {
        if (reference.offset < copied || reference.offset + reference.length > numBytes)
            continue;

        result.append (bytes + copied, reference.offset - copied);
        result += reference.character;
        copied = reference.offset + reference.length;
    }

    result.append (bytes + copied, numBytes - copied);
    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

XmlReading checkXmlReading (const juce::String& text, XmlReadingLoad* load)
{
    XmlReaderWalk walk (text);
    const auto reading = walk.run();

    if (load != nullptr)
        *load = walk.load;

    return reading;
}

} // namespace zelvane
