#pragma once

#include "ui/views/MadeViewBase.h"

#include <array>
#include <vector>

namespace sw
{
// The flat picture of the made sound: one lane per band showing how its level moves through the onset and
// two movement cycles against its average, the method's spectrum panel on the right, and while keys sound
// the lead key's real loop waveforms, a live spectrum column and a playhead per key. Message thread only.
class MadeLanesView : public MadeViewBase
{
public:
    static constexpr int kMaxLiveBands = LiveBandGains::kMaxBands;

    explicit MadeLanesView(WickLook& look);
    ~MadeLanesView() override;

    // The display voice's live gain per band (count clamped to 0..48); no repaint by itself: the editor
    // calls setVoices next.
    void setLiveBands(int count, const float* left, const float* right);
    void setLiveBands(int count, const std::array<float, kMaxLiveBands>& left,
                      const std::array<float, kMaxLiveBands>& right)
    {
        setLiveBands(count, left.data(), right.data());
    }
    int getLiveCount() const noexcept { return liveBandCount; }

    const std::vector<float>& getBandPeaks() const noexcept { return bandPeaks; }

    void paint(juce::Graphics& g) override;

    // The view's measures for its size and the shown sound.
    struct Layout
    {
        float L = 0, Hl = 0, R = 0;
        float onsetLeft = 14, loopLeft = 14;
        bool onsetPart = false;
        float r = 0;         // row height
        float x0 = 0, P = 0; // panel left and width
        bool panel = false;
        float c = 0, h = 0; // panel spectrum centre and half-width
        float lane(int k) const noexcept { return Hl + 60.0f - r * (float(k) + 0.5f); }
    };
    Layout layout() const noexcept;

private:
    int liveBandCount = 0;
    std::array<float, kMaxLiveBands> liveLeft{}, liveRight{};
    std::vector<float> bandPeaks;
    const MethodLoops* peaksFor = nullptr;
    juce::Image liveImage; // the live waveforms of the last paint

    void renderBackground(const MethodLoops& m) override;
    void measurePeaks(const MethodLoops& m);
    void drawLiveWaveforms(juce::Graphics& g, const MethodLoops& m, const Key& q, const Layout& lay);
    void drawLiveColumn(juce::Graphics& g, const MethodLoops& m, const Layout& lay);
    void drawMarkers(juce::Graphics& g, const MethodLoops& m, const Layout& lay);
    void drawSpectrum(juce::Graphics& g, const MethodLoops& m, const Layout& lay, const float* left, const float* right,
                      int liveCount, juce::uint8 alpha);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MadeLanesView)
};
} // namespace sw
