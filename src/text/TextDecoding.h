#pragma once

// Turning the bytes of a file or a state block into text without trusting them.
//
//     auto text = loadTextFile (file);                  // UTF-16 with a byte-order mark, UTF-8, or Windows-1252
//     if (isWellFormedUtf8 (data, size)) { ... }        // safe to hand to juce::String::fromUTF8
//
// JUCE 8's own UTF-8 check (CharPointer_UTF8::isValidString) compares whole byte groups by
// value and so accepts some malformed sequences (for example 0xCA 0xFB); a juce::String made
// from them then reads past its end in trim(), the JSON parser or the XML parser. Everything
// that reads outside text goes through these functions instead.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zelvane
{

/** True when the bytes, up to the first zero byte or the end, are well-formed UTF-8: no stray
    continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8 (const void* data, std::size_t size) noexcept;

/** The text that the bytes hold: UTF-16 when a byte-order mark says so (unpaired surrogates
    become U+FFFD), else UTF-8 (a UTF-8 byte-order mark is skipped) when well-formed, else one
    Windows-1252 character per byte, as JUCE means to read such text. Stops at a zero character. */
juce::String decodeTextBytes (const void* data, std::size_t size);

/** The whole file as text by decodeTextBytes; empty when it cannot be read. */
juce::String loadTextFile (const juce::File& file);

} // namespace zelvane
