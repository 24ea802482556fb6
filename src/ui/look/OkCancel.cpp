/*
 * Gathers the icon, texts and parent component into one options value and shows nothing itself;
 * button 1 is added before button 2, so the caller can tell the two apart by that order.
 */
#include "ui/look/OkCancel.h"

namespace sw::look
{
juce::MessageBoxOptions makeOptionsOkCancel(juce::MessageBoxIconType iconType, const juce::String& title,
                                            const juce::String& message, const juce::String& button1Text,
                                            const juce::String& button2Text, juce::Component* associatedComponent)
{
    return juce::MessageBoxOptions()
        .withIconType(iconType)
        .withTitle(title)
        .withMessage(message)
        .withButton(button1Text.isEmpty() ? TRANS("OK") : button1Text)
        .withButton(button2Text.isEmpty() ? TRANS("Cancel") : button2Text)
        .withAssociatedComponent(associatedComponent);
}
} // namespace sw::look
