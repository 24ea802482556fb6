#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace sw
{
// The voice filter of one voice, two channels: Low-pass, Band-pass, High-pass or Notch at 12 dB (a
// saturating state-variable filter) or 24 dB (a saturating ladder), run at twice the host rate through a
// 32-tap half-band filter. Each channel carries small analogue differences drawn at voice start and a
// slow random cutoff drift. Owned by its voice; prepare() runs while no block renders, everything else on
// the task that renders the voice (audio thread or a real-time worker). Assumes flush-to-zero from the
// caller; allocates nothing.
class WickVoiceFilter
{
public:
    enum Type : int
    {
        lowPass = 0,
        bandPass = 1,
        highPass = 2,
        notch = 3,
    };

    static constexpr int kNumTaps = 32;   // half-band filter taps
    static constexpr int kCentreTap = 15; // the line entry the half-band filter is centred on
    static constexpr double kTapsKaiserBeta = 8.0;
    static constexpr int kTapsBesselTerms = 39;
    static constexpr double kDefaultHostRate = 44100.0;
    static constexpr double kMinCutoff = 16.0;           // Hz
    static constexpr double kMaxCutoffRatio = 0.45;      // of the filter rate (twice the host rate)
    static constexpr float kMaxG = 7.0f;                 // integrator gain limit
    static constexpr float kSelfOscillationStart = 0.9f; // resonance above which the cutoff is raised
    static constexpr float kMaxLadderFeedback = 5.5f;    // at resonance 1
    static constexpr float kDrawnFeedbackLimit = 3.85f;  // the drawn curve stays readable near 1
    static constexpr float kNoiseAmplitude = 1.0e-5f;
    static constexpr float kInputScale = 0.7f;      // level into the 12 dB form and the Notch saturator
    static constexpr int kDriftInterval = 32;       // host samples between cutoff drift updates
    static constexpr double kDriftRateTimesF = 8.0; // drift phase per sample = 8 / F (a target every 0.25 s)
    static constexpr float kDriftDepth = 0.0015f;   // octaves
    static constexpr float kDriftFollow = 6.4e-4f;  // fraction of the distance moved per update
    static constexpr float kMinResponse = 1.0e-6f;  // floor of responseDb's magnitude (-120 dB)
    static constexpr double kMinResponseRatio = 1.0e-4;

    struct Channel
    {
        std::array<float, 2 * kNumTaps> input{};             // newest first from inputIndex, each entry written twice
        std::array<float, 2 * kNumTaps> second{};            // filtered second sub-samples, same form
        std::array<float, 2 * kNumTaps> first{};             // filtered first sub-samples, same form
        std::array<float, 4> ladder{};                       // the four ladder stage states
        float svf1 = 0.0f, svf2 = 0.0f, lastHighPass = 0.0f; // state-variable states
        float baseCutoffFactor = 1.0f, resonanceFactor = 1.0f, inputOffset = 0.0f; // drawn at voice start
        float cutoffFactor = 1.0f;
        float drift = 0.0f, driftTarget = 0.0f, driftPhase = 0.0f; // octaves, octaves, 0..1
        int32_t inputIndex = 0, outputIndex = 0;
    };

    // Any thread: the half-band taps, built once on first call under the static guard, summing to 0.5.
    static const std::array<float, kNumTaps>& taps();

    // Only while no block renders: sets the filter rate to twice hostRate (44100 when not above 0), the
    // drift rate to 8 / F and clears both channels.
    void prepare(double hostRate) noexcept;

    // Voice task, at voice start: clears the running state of both channels and draws their analogue
    // factors from the generator seeded by the voice index; the generator's final value becomes the
    // filter's random state.
    void startVoice(int voiceIndex) noexcept;

    // Voice task: filters n host samples of both channels in place. cutoffHz and resonance give each
    // sample's cutoff (Hz) and resonance (0..1); both are clamped, a NaN taking the lower bound.
    void process(float* ch0, float* ch1, const float* cutoffHz, const float* resonance, int n, Type type,
                 bool slope24) noexcept;

    // Voice task: process() of two voices' filters at once, giving each exactly the samples process() gives
    // it (each voice's state stays in its own filter). Both filters must have been prepared for the same
    // rate; ch holds voice a's channels 0 and 1 then voice b's, cutoffHz and resonance a's then b's arrays.
    static void processPair(WickVoiceFilter& a, WickVoiceFilter& b, float* const ch[4], const float* const cutoffHz[2],
                            const float* const resonance[2], int n, Type type, bool slope24) noexcept;
    // Voice task: processPair() of four voices' filters at once (f[0] and f[1] as one pair, f[2] and f[3]
    // as another, run side by side); ch holds each voice's channels 0 and 1, voice by voice.
    static void processQuad(WickVoiceFilter* const f[4], float* const ch[8], const float* const cutoffHz[4],
                            const float* const resonance[4], int n, Type type, bool slope24) noexcept;

    // Voice task: one 24 dB step of a channel at the filter rate (g the integrator gain, q 0..1).
    float ladder(Channel& ch, float x, float g, float q, Type type) noexcept;
    // Voice task: one 12 dB step of a channel at the filter rate.
    float stateVariable(Channel& ch, float x, float g, float q, Type type) noexcept;

    // Any thread: y[i] = tan(x[i]) for x[i] in 0..0.45 pi (the warped cutoff), four at a time, within a few
    // float ulp of the true value; x and y may be the same array.
    static void tangents(const float* x, float* y, int n) noexcept;

    // The per-sample loop has copies for wider instruction sets, all giving the same samples: 0 four-float
    // registers only, 1 eight-float (AVX2), 2 eight-float with the 32 registers of AVX-512. process() uses
    // the widest the processor has (none but 0 where the wide vectors are off, see WideVectors.h), at most
    // the limit. Any thread while no voice renders: sets the limit (2 by default; tests compare the copies).
    static void limitCopy(int widest) noexcept;
    // Any thread: the copy process() uses now.
    static int copyInUse() noexcept;

    // Any thread: the magnitude in dB that the editor draws, at frequency / cutoff = ratio.
    static float responseDb(Type type, bool slope24, float resonance, double ratio) noexcept;

    // Any thread: the clamps process() applies (a NaN takes the lower bound).
    static double clampCutoff(double hz, double filterRate) noexcept;
    static float clampResonance(float q) noexcept;
    // Any thread: ladder feedback for resonance q: 0..4 up to 0.98, then steeply up to 5.5 at 1.
    static float ladderFeedback(float q) noexcept;
    // Any thread: x s(x) approximates tanh(x) (rational, reaches +-1 at +-3 and stays there).
    static float saturation(float x) noexcept
    {
        // One division on either side of +-3, chosen without a branch.
        const float x2 = x * x;
        const bool inner = x2 < 9.0f;
        return (inner ? x2 + 27.0f : 1.0f) / (inner ? 9.0f * x2 + 27.0f : std::abs(x));
    }

    double filterRate = 2.0 * kDefaultHostRate; // F, Hz
    // Resonance the Notch coefficients were made for: the filter's clamped resonance before the channels'
    // small resonance factors, so both channels share one set and it is not remade twice per sample.
    float notchResonance = -1.0f;
    float notchDepth = 1.0f, notchDamping = 1.0f, notchFeedback = 0.0f;      // h, v, e3
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;                        // Notch weights of the four stage outputs
    float driftRate = (float) (kDriftRateTimesF / (2.0 * kDefaultHostRate)); // per host sample
    int32_t sampleCounter = 0;
    uint32_t random = 1; // linear congruential state shared by both channels
    std::array<Channel, 2> channels{};

private:
    void updateNotch(float q) noexcept;
    float noise() noexcept;
    // Channels' delay lines, interleaved lane by lane, while process() (two lanes: the channels) or
    // processPair() (four: a's channels, then b's) runs; processQuad() keeps one set of four per pair.
    template <int lanes>
    struct Lines;
    using PairLines = Lines<2>;
    using QuadLines = Lines<4>;
    // Loads the lanes' lines, calls step(copy, slope24, type, lines, start, m) with compile-time copy,
    // slope24 and type (an unknown type as Low-pass) for each block of m <= kBlock host samples from start,
    // then stores the lines back. Up to four lanes share one Lines; more come as an array of four-lane ones.
    template <int lanes, class Step>
    static void runBlocks(Channel* const (&lane)[lanes], int n, Type type, bool slope24, Step&& step) noexcept;
    // The per-sample loop, compiled once per copy (see limitCopy()).
    template <int copy>
    struct Kernel;
};
} // namespace sw
