#pragma once

#include "ui/views/SnippetWaveView.h"
#include "ui/views/StandInPainting.h"

#include <memory>
#include <vector>

#include <functional>

namespace sw
{
class WickLook;

// The 3D spectrum landscape of the SOURCE and SNIPPET stages. This stand-in keeps the reload slot, the
// empty text and the mode that the editor sets; the analysis and picture come with the view's own work.
class SpectrumLandscapeView : public juce::Component
{
public:
    enum Mode
    {
        Source = 0, // the whole source
        Snippet = 1 // the selection only
    };

    explicit SpectrumLandscapeView(WickLook& look) : wickLook(look) {}

    std::function<void()> onReload;

    void setEmptyText(const juce::String& text)
    {
        emptyText = text;
        repaint();
    }
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    void setMode(Mode newMode) { mode = newMode; }

    // What the editor feeds the view; this stand-in only keeps it (it holds the shared audio, so a
    // replaced source set never leaves it pointing into freed memory).
    void setSource(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate)
    {
        buffer = std::move(audio);
        sampleRate = rate > 0.0 ? rate : 44100.0;
    }
    void setSelection(double a, double b)
    {
        selectionStart = std::min(a, b);
        selectionEnd = std::max(a, b);
    }
    void setAnalysis(bool isAnalysed, double attackLength)
    {
        analysed = isAnalysed;
        attackSeconds = attackLength;
    }
    void setPlayhead(bool visible, double seconds)
    {
        playheadVisible = visible;
        playheadSeconds = seconds;
    }
    void setVoiceMarks(std::vector<SnippetWaveView::VoiceMark> marks) { voiceMarks = std::move(marks); }

    const std::shared_ptr<const juce::AudioBuffer<float>>& getBuffer() const noexcept { return buffer; }
    double getSelectionStart() const noexcept { return selectionStart; }
    double getSelectionEnd() const noexcept { return selectionEnd; }
    Mode getMode() const noexcept { return mode; }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), emptyText); }

private:
    WickLook& wickLook;
    juce::String emptyText;
    Mode mode = Source;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    double sampleRate = 44100.0;
    double selectionStart = 0.0, selectionEnd = 0.0;
    bool analysed = false;
    double attackSeconds = 0.0;
    bool playheadVisible = false;
    double playheadSeconds = 0.0;
    std::vector<SnippetWaveView::VoiceMark> voiceMarks;
};
} // namespace sw
