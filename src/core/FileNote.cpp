/*
 * Looks for a musical note in a file name by cutting the name into tokens and reading each as a
 * note name with an optional key word and octave digit. Whole tokens are tried before tails inside
 * tokens, and both passes rely on readPart, whose pitch class of -1 means no match.
 */
#include "core/FileNote.h"

#include <cstring>

namespace sw::filenote
{
FromName readPart(const juce::String& token)
{
    if (token.isEmpty() || token.length() > kMaxTokenLength)
        return {};

    juce::String rest = token;
    int octave = -1;
    // The length test keeps a lone digit from being cut to nothing. A 9 stays on, so "C9" matches
    // no name.
    if (const auto last = rest.getLastCharacter(); rest.length() > 1 && last >= '0' && last <= '8')
    {
        octave = int(last - '0');
        rest = rest.dropLastCharacters(1);
    }

    // Major and minor are not kept: only the root matters.
    bool droppedWord = false;
    for (const char* word : {"minor", "min", "major", "maj"})
    {
        if (rest.endsWithIgnoreCase(word))
        {
            rest = rest.dropLastCharacters(int(std::strlen(word)));
            droppedWord = true;
            break;
        }
    }
    // Only a small m counts as minor here: "Am" becomes "A", while "AM" keeps its M and matches
    // nothing.
    if (!droppedWord && rest.length() >= 2 && rest.getLastCharacter() == 'm')
        rest = rest.dropLastCharacters(1);

    for (size_t i = 0; i < kNoteNames.size(); ++i)
        if (rest.equalsIgnoreCase(kNoteNames[i]))
            return {noteMidi[i], octave};

    return {};
}

FromName fromFileName(const juce::String& name)
{
    juce::StringArray tokens;
    tokens.addTokens(name, "_- .,()[]{}", "");
    tokens.removeEmptyStrings(true);

    for (const auto& token : tokens)
        if (const auto note = readPart(token); note.pitchClass >= 0)
            return note;

    for (const auto& token : tokens)
    {
        for (int j = 1; j < token.length(); ++j)
        {
            const auto c = token[j];
            const auto before = token[j - 1];
            // In "violinG3" the G follows a small n, so the tail "G3" is read as pitch class 7,
            // octave 3.
            const bool camel =
                c >= 'A' && c <= 'G' && ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9'));
            if (!camel)
                continue;
            if (const auto note = readPart(token.substring(j)); note.pitchClass >= 0)
                return note;
        }
    }
    return {};
}
} // namespace sw::filenote
