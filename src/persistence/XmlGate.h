#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The one way untrusted XML text (a preset, a project, an older host state) reaches the framework's
// parser. The parser trusts its input: it reads past the end of malformed UTF-8 and of an unterminated
// character reference, expands document type entities recursively, loops for ever on a processing
// instruction followed by text, and recurses once per nesting level. The gate accepts only the XML
// this program writes and reads back: a strict, well-formed subset, checked byte by byte before the
// parser sees a character of it.
namespace sw::xmlgate
{
// Elements nested deeper than this are refused (the parser recurses once per level; a stored
// document nests four deep).
inline constexpr int kMaxDepth = 64;

// Any thread: true when `numBytes` bytes at `text` are strict UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF and no NUL.
bool isStrictUtf8(const char* text, size_t numBytes) noexcept;

// Any thread: true when the text is one well-formed element, at most kMaxDepth deep, in strict UTF-8,
// optionally preceded by an XML declaration at its very first byte, with white space and comments
// around it; no document type declaration, no other processing instruction, no entity but the five
// predefined ones and numeric references to characters (U+0001 to U+10FFFF, surrogates excluded);
// names are ASCII, attribute values quoted, end tags match their start tags.
bool isSafe(const char* text, size_t numBytes) noexcept;

// Any thread: the parsed document when the text passes isSafe, else null.
std::unique_ptr<juce::XmlElement> parse(const char* text, size_t numBytes);
} // namespace sw::xmlgate
