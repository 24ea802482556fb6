#include "ui/look/Typefaces.h"

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace sw::look
{
namespace
{
    // True when the bytes open as a named font face with a character map. The framework's Linux loader reads
    // the face FreeType failed to open (and its first character map) without checking, so bytes that are no
    // font would crash it: FreeType is asked first. Elsewhere the platform's loader returns null itself.
    bool opensAsNamedFace(const void* data, size_t size)
    {
#if JUCE_LINUX || JUCE_BSD
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return false;
        FT_Face face = nullptr;
        bool named = false;
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), FT_Long(size), 0, &face) == 0)
        {
            named = face->family_name != nullptr && face->family_name[0] != 0 && face->num_charmaps > 0;
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return named;
#else
        juce::ignoreUnused(data, size);
        return true;
#endif
    }
} // namespace

juce::Typeface::Ptr typefaceFromData(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || !opensAsNamedFace(data, size))
        return nullptr;
    auto face = juce::Typeface::createSystemTypefaceFor(data, size);
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;
    return face;
}

juce::Typeface::Ptr defaultSansFace()
{
    return juce::Font::getDefaultTypefaceForFont(
        juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain));
}

juce::Typeface::Ptr typefaceOrDefault(const void* data, size_t size)
{
    if (auto face = typefaceFromData(data, size))
        return face;
    return defaultSansFace();
}
} // namespace sw::look
