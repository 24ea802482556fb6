/*
 * Reads XML text byte by byte and lets the framework's parser have it only if it fits a strict
 * subset. The public functions meet in check, which first demands strict UTF-8 and then runs a
 * Checker over the same bytes; that order lets the Checker step over non-ASCII bytes without
 * decoding them. The Checker's methods share one forward-moving cursor, and a false from any of
 * them ends the whole reading. The reason stays the general "not well-formed" sentence unless one
 * of the bounds was passed.
 */
#include "persistence/XmlGate.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sw::xmlgate
{
namespace
{
    constexpr std::uint32_t kMaxCodePoint = 0x10ffff;
    // The digit limits keep a reference's value far inside 32 bits while it is summed: at most
    // 9999999 in decimal and 0xffffff in hexadecimal. Leading zeros count as digits, so
    // "&#00000065;" is refused for its length.
    constexpr int kMaxDecimalDigits = 7; // 1114111
    constexpr int kMaxHexDigits = 6;     // 10ffff

    constexpr const char* kNotUtf8 = "The text is not valid UTF-8.";
    constexpr const char* kNotWellFormed = "The text is not well-formed XML of the kind Sorrelwick writes.";
    constexpr const char* kTooDeep = "The text nests its elements deeper than a stored document ever does.";
    constexpr const char* kTooManyReferences =
        "The text holds more character references inside attribute values than a stored document ever does.";
    constexpr const char* kTooManyNames = "The text uses more attribute names than a stored document ever does.";
    constexpr const char* kTooManyAttributes =
        "An element of the text carries more attributes than a stored document ever does.";

    bool isSpace(unsigned char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool isNameStart(unsigned char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }

    bool isNameChar(unsigned char c) noexcept
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    int hexValue(unsigned char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A recursive-descent reading of the accepted subset, without recursion: open elements are kept on
    // a stack of names, so the depth is counted on exactly the text the parser will see.
    class Checker
    {
    public:
        Checker(const char* text, size_t numBytes) noexcept
            : p(reinterpret_cast<const unsigned char*>(text)), n(numBytes)
        {
        }

        bool document()
        {
            // The byte after "<?xml" must be white space or '?', so a longer target such as
            // "<?xml-stylesheet" is not taken for a declaration. It then fails as an element,
            // because '?' cannot start a name.
            if (startsWith("<?xml") && i + 5 < n && (isSpace(p[i + 5]) || p[i + 5] == '?'))
                if (!skipPast("?>"))
                    return false;
            if (!misc() || i >= n || p[i] != '<' || !element())
                return false;
            // After the root only white space and comments may follow. A second root element
            // leaves the cursor short of the end and is refused.
            return misc() && i == n;
        }

        // Why document() returned false.
        const char* why = kNotWellFormed;

    private:
        // Unsigned bytes keep values from 0x80 up positive, so the range tests on characters and
        // the digit arithmetic need no casts.
        const unsigned char* p;
        size_t n;
        // The cursor does not pass n; startsWith relies on this, since n - i would wrap round to a
        // huge number otherwise.
        size_t i = 0;
        // Names of the elements not yet closed, innermost last. The views point into the checked
        // text, which must outlive the Checker.
        std::vector<std::string_view> open;
        // Gathered over the whole document, not per element, so a name used again costs nothing
        // against the bound.
        std::unordered_set<std::string_view> attributeNames;
        // Also summed over the whole document: many middling values can reach the bound together.
        std::uint64_t referenceWork = 0;

        // Returns false so that a caller can record the sentence and fail in one return
        // expression.
        bool refuse(const char* sentence) noexcept
        {
            why = sentence;
            return false;
        }

        bool startsWith(const char* s) const noexcept
        {
            const auto length = std::strlen(s);
            return length <= n - i && std::memcmp(p + i, s, length) == 0;
        }

        // Leaves the cursor where it was when the end is not found. That failure ends the whole
        // reading, so no stretch of text is searched over and over.
        bool skipPast(const char* end) noexcept
        {
            const auto length = std::strlen(end);
            for (size_t j = i; j + length <= n; ++j)
                if (std::memcmp(p + j, end, length) == 0)
                {
                    i = j + length;
                    return true;
                }
            return false;
        }

        void skipSpace() noexcept
        {
            while (i < n && isSpace(p[i]))
                ++i;
        }

        // White space and comments between top-level constructs.
        bool misc() noexcept
        {
            for (;;)
            {
                skipSpace();
                if (!startsWith("<!--"))
                    return true;
                // Stepping over the opening first keeps its own dashes from serving as the end: in
                // "<!-->" only ">" is left to search, so the comment counts as unclosed.
                i += 4;
                if (!skipPast("-->"))
                    return false;
            }
        }

        bool name(std::string_view& out) noexcept
        {
            const auto start = i;
            if (i >= n || !isNameStart(p[i]))
                return false;
            while (i < n && isNameChar(p[i]))
                ++i;
            out = std::string_view(reinterpret_cast<const char*>(p + start), i - start);
            return true;
        }

        // At '&': one of the five predefined entities or a numeric reference to a character.
        bool reference() noexcept
        {
            ++i;
            // The semicolon is part of each entry, so "&amp" without one matches nothing here and
            // then fails for want of a '#'.
            for (const char* entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
                if (startsWith(entity))
                {
                    i += std::strlen(entity);
                    return true;
                }
            if (i >= n || p[i] != '#')
                return false;
            ++i;
            const bool hex = i < n && p[i] == 'x';
            if (hex)
                ++i;
            std::uint32_t value = 0;
            int digits = 0;
            for (; i < n && p[i] != ';'; ++i, ++digits)
            {
                const int digit = hex ? hexValue(p[i]) : (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : -1);
                // The count is tested before the digit is added, so the value cannot outgrow its
                // type however long the run of digits is.
                if (digit < 0 || digits == (hex ? kMaxHexDigits : kMaxDecimalDigits))
                    return false;
                // For "&#x41;" the value goes from 4 to 4 * 16 + 1 = 65.
                value = value * (hex ? 16u : 10u) + std::uint32_t(digit);
            }
            // Refuses a reference that runs to the end of the text and one with no digits, such as
            // "&#;" or "&#x;".
            if (i >= n || digits == 0)
                return false;
            ++i;
            return value >= 1 && value <= kMaxCodePoint && !(value >= 0xd800 && value <= 0xdfff);
        }

        // At '<' of a start tag: its name and attributes; pushes the element unless it closes itself.
        bool startTag()
        {
            ++i;
            std::string_view tag;
            if (!name(tag))
                return false;
            for (int attributes = 0;; ++attributes)
            {
                const auto before = i;
                skipSpace();
                // A self-closing element is not pushed. When it is the root, the stack stays empty
                // and element() finishes at once.
                if (startsWith("/>"))
                {
                    i += 2;
                    return true;
                }
                if (i < n && p[i] == '>')
                {
                    ++i;
                    // Counted after the push: with a limit of 64, the 64th open element passes and
                    // the 65th is refused.
                    open.push_back(tag);
                    return (int) open.size() <= kMaxDepth || refuse(kTooDeep);
                }
                std::string_view attribute;
                // White space must stand before an attribute, though not before the tag's end: in
                // <a x="1"y="2"> the cursor has not moved since the closing quote, so y is
                // refused.
                if (i == before || !name(attribute))
                    return false;
                // The counter holds the attributes already read, so 256 are accepted and the name
                // of a 257th is what triggers the refusal.
                if (attributes == kMaxAttributesPerElement)
                    return refuse(kTooManyAttributes);
                attributeNames.insert(attribute);
                if ((int) attributeNames.size() > kMaxAttributeNames)
                    return refuse(kTooManyNames);
                skipSpace();
                if (i >= n || p[i] != '=')
                    return false;
                ++i;
                skipSpace();
                if (i >= n || (p[i] != '"' && p[i] != '\''))
                    return false;
                // Only the same kind of quote ends the value; the other kind may stand inside it.
                const auto quote = p[i++];
                const auto valueStart = i;
                std::uint64_t references = 0;
                while (i < n && p[i] != quote)
                {
                    if (p[i] == '<')
                        return false;
                    if (p[i] == '&')
                    {
                        // reference() leaves the cursor after the semicolon, which is why this
                        // branch does not advance it again.
                        if (!reference())
                            return false;
                        ++references;
                    }
                    else
                        ++i;
                }
                if (i >= n)
                    return false;
                // The cursor is on the closing quote, so the length is that of the value as
                // written, references included: "&lt;&lt;" is 2 references times 8 bytes, or 16. A
                // value without references adds nothing.
                referenceWork += references * (std::uint64_t)(i - valueStart);
                if (referenceWork > kMaxReferenceWork)
                    return refuse(kTooManyReferences);
                ++i;
            }
        }

        // At '<' of the root element: the whole element with everything inside it.
        bool element()
        {
            if (!startTag())
                return false;
            // Each pass takes one byte of text or one whole construct. The stack stands in for
            // recursion, so deep nesting uses heap and not call stack.
            while (!open.empty())
            {
                if (i >= n)
                    return false;
                if (p[i] == '&')
                {
                    if (!reference())
                        return false;
                    continue;
                }
                if (p[i] != '<')
                {
                    ++i;
                    continue;
                }
                // Comments and CDATA sections are tested before the general "<!" branch, which
                // refuses whatever else starts that way, document type declarations among it.
                if (startsWith("<!--"))
                {
                    i += 4;
                    if (!skipPast("-->"))
                        return false;
                }
                else if (startsWith("<![CDATA["))
                {
                    i += 9;
                    if (!skipPast("]]>"))
                        return false;
                }
                else if (startsWith("</"))
                {
                    i += 2;
                    std::string_view tag;
                    // The loop runs only while an element is open, so back() has a name to
                    // compare. Popping the root's name ends the loop.
                    if (!name(tag) || tag != open.back())
                        return false;
                    skipSpace();
                    if (i >= n || p[i] != '>')
                        return false;
                    ++i;
                    open.pop_back();
                }
                else if (startsWith("<!") || startsWith("<?"))
                    return false;
                else if (!startTag())
                    return false;
            }
            return true;
        }
    };
} // namespace

bool isStrictUtf8(const char* text, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < numBytes)
    {
        const unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow, and lowest is the smallest code
        // point that needs that many. A stray continuation byte or a lead from 0xf8 up matches no
        // pattern.
        size_t extra = 0;
        std::uint32_t value = 0, lowest = 0;
        if ((c & 0xe0) == 0xc0)
            extra = 1, value = c & 0x1fu, lowest = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, value = c & 0x0fu, lowest = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, value = c & 0x07u, lowest = 0x10000;
        else
            return false;
        // Tested before the following bytes are read, so a sequence cut off by the end of the text
        // is refused without reading past it.
        if (extra > numBytes - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: e2 82 ac gives 2, then 2 * 64 + 2 = 130, then
            // 130 * 64 + 44 = 8364, which is U+20AC.
            value = (value << 6) | (p[i + k] & 0x3fu);
        }
        // The first test refuses overlong forms: c0 80 decodes to 0, which is below the 0x80 that
        // two bytes must reach.
        if (value < lowest || value > kMaxCodePoint || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace
{
    // Null when the text passes, else the sentence saying why not.
    const char* check(const char* text, size_t numBytes) noexcept
    {
        if (text == nullptr || numBytes == 0)
            return kNotWellFormed;
        if (!isStrictUtf8(text, numBytes))
            return kNotUtf8;
        // The Checker's stack and name set allocate. As check is noexcept, an escaping bad_alloc
        // would end the program, so it becomes a refusal.
        try
        {
            Checker checker(text, numBytes);
            // The reason points to a constant string, so it stays valid after the Checker is gone.
            return checker.document() ? nullptr : checker.why;
        }
        catch (const std::bad_alloc&)
        {
            return kNotWellFormed;
        }
    }
} // namespace

bool isSafe(const char* text, size_t numBytes) noexcept
{
    return check(text, numBytes) == nullptr;
}

juce::String refusal(const char* text, size_t numBytes)
{
    const char* why = check(text, numBytes);
    return why != nullptr ? juce::String(why) : juce::String();
}

std::unique_ptr<juce::XmlElement> parse(const char* text, size_t numBytes)
{
    if (!isSafe(text, numBytes))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, (int) numBytes));
}
} // namespace sw::xmlgate
