#pragma once

#include "ui/views/MadeViewBase.h"

#include <functional>
#include <vector>

namespace sw
{
// The ring picture of the made sound: one closed ring per band on a tilted plane, one trip round being one
// movement cycle, lifted where the band is louder; the onset as a spiral winding in from outside; sounding
// keys as comets and markers, and a ripple for each new press. Message thread only.
class MadeRingView : public MadeViewBase
{
public:
    static constexpr int kMaxRipples = 12;
    static constexpr double kRippleSeconds = 1.1;
    static constexpr float kTiltMin = 0.12f, kTiltMax = 0.95f, kTiltReset = 0.4f;
    static constexpr float kZoomMin = 0.5f, kZoomMax = 3.0f;

    explicit MadeRingView(WickLook& look);
    ~MadeRingView() override;

    // Seconds on a steady clock; the ripples age by it (tests set their own).
    std::function<double()> clock;

    void notePressed(const Key& key) override;
    bool stillMoving() const override { return !pressTimes.empty(); }

    float getTilt() const noexcept { return tilt; }
    float getZoom() const noexcept { return zoom; }
    size_t getRippleCount() const noexcept { return pressTimes.size(); }
    float getRadiusX() const noexcept { return radiusX; }
    float getRadiusY() const noexcept { return radiusY; }
    juce::Point<float> getCentre() const noexcept { return {centreX, centreY}; }
    // The point at radius factor d and angle theta (clockwise on screen from the right).
    juce::Point<float> pointAt(float d, float theta) const noexcept;
    // Progress 0..1 along the onset spiral to its point.
    juce::Point<float> spiralPoint(float progress) const noexcept;

    // One ring per band, lifted by the envelope, blended into `target` (segments per ring).
    void drawRings(juce::Image& target, const MethodLoops& m, const Key* key, int segments);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

private:
    float zoom = 1.0f;
    float tilt = kTiltReset, tiltAtDrag = kTiltReset;
    float centreX = 0, centreY = 0, radiusX = 0, radiusY = 0;
    std::vector<double> pressTimes;
    juce::Image ringsImage;
    juce::Image liveImage; // the live rings and comets of the last paint

    double now() const;
    void geometry();
    void renderBackground(const MethodLoops& m) override;
    void drawSpiral(juce::Graphics& g, const MethodLoops& m);
    void drawComets(juce::Image& target, const MethodLoops& m);
    void drawRipples(juce::Graphics& g);
    void drawMarkers(juce::Graphics& g, const MethodLoops& m);
    void zoomTo(float z);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MadeRingView)
};
} // namespace sw
