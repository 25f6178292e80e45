/*
 * Decodes raw bytes into a juce::String by choosing one encoding. A UTF-16 byte-order mark selects
 * UTF-16 in the marked byte order. Otherwise an optional UTF-8 mark is skipped, and the bytes are
 * read as UTF-8 only when isWellFormedUtf8 accepts them, else as one Windows-1252 character per
 * byte. Every path stops at the first zero character, and loadTextFile feeds a whole file's bytes
 * through decodeTextBytes.
 */
#include "TextDecoding.h"

#include <vector>

namespace zelvane
{

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

bool isContinuation (std::uint8_t byte) noexcept { return (byte & 0xc0) == 0x80; }

juce::String stringFromCodePoints (std::vector<juce::juce_wchar>& codePoints)
{
    // The appended zero is what tells CharPointer_UTF32 where the text ends, so the vector passed
    // in is changed.
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

juce::String decodeUtf16 (const std::uint8_t* bytes, std::size_t size, bool bigEndian)
{
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (size / 2);

    auto unitAt = [&] (std::size_t index) -> std::uint32_t
    {
        const auto first = bytes[index * 2], second = bytes[index * 2 + 1];
        // For example, bytes 0x3D 0xD8 give unit 0xD83D when little-endian and 0x3DD8 when
        // big-endian.
        return bigEndian ? (std::uint32_t) ((first << 8) | second) : (std::uint32_t) ((second << 8) | first);
    };

    // An odd final byte is dropped, since only whole two-byte units are counted.
    const auto numUnits = size / 2;

    for (std::size_t i = 0; i < numUnits; ++i)
    {
        const auto unit = unitAt (i);

        if (unit == 0)
            break;

        // A pair is joined only when a unit follows: 0xD83D then 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < numUnits)
        {
            const auto next = unitAt (i + 1);

            if (next >= 0xdc00 && next <= 0xdfff)
            {
                codePoints.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00)));
                ++i;
                continue;
            }
        }

        // A surrogate reaching here had no partner, so it becomes U+FFFD.
        codePoints.push_back (unit >= 0xd800 && unit <= 0xdfff ? replacementCharacter : (juce::juce_wchar) unit);
    }

    return stringFromCodePoints (codePoints);
}

juce::String decodeWindows1252 (const std::uint8_t* bytes, std::size_t size)
{
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (size);

    for (std::size_t i = 0; i < size && bytes[i] != 0; ++i)
        codePoints.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]));

    return stringFromCodePoints (codePoints);
}
} // namespace

bool isWellFormedUtf8 (const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    for (std::size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t codePoint = 0, smallest = 0;

        // Lead bytes 0xC0 and 0xC1 fall through to the rejection because they can only start
        // overlong forms; leads above 0xF4 would pass U+10FFFF.
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
            return false;

        // The lead needs extra bytes after it. A three-byte lead with only two bytes left gives
        // size - i = 2 <= 2, so it is rejected.
        if (size - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if (! isContinuation (bytes[i + k]))
                return false;

            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        // For example, 0xE0 0x80 0x80 decodes to 0, below 0x800, so it is an overlong form; 0xED
        // 0xA0 0x80 decodes to surrogate 0xD800.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

juce::String decodeTextBytes (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (bytes == nullptr || size == 0)
        return {};

    // FE FF means big-endian and FF FE little-endian; the two mark bytes are not decoded.
    if (size >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return decodeUtf16 (bytes + 2, size - 2, bytes[0] == 0xfe);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    if (isWellFormedUtf8 (bytes, size))
    {
        std::size_t length = 0;

        // The length stops at the first zero, the same range isWellFormedUtf8 checked.
        while (length < size && bytes[length] != 0)
            ++length;

        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) length);
    }

    return decodeWindows1252 (bytes, size);
}

juce::String loadTextFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    return decodeTextBytes (bytes.getData(), bytes.getSize());
}

} // namespace zelvane
