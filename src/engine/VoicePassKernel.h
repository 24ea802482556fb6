// Per-sample passes of a voice's output (VoiceSignalPath.cpp) over one vector type. This file is included
// inside a namespace of VoiceSignalPath.cpp once per vector type, after KernelVector.h, with the processor
// target of the wide copy set around it, so that every function here is compiled for that target. Lane by
// lane the arithmetic is that of the four-float forms in VectorMath.h, in the same order, so both copies
// give the same samples. No include guard, on purpose.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using PassMask = decltype(Vector{} == Vector{});

// x in every lane (x - 0 keeps the sign of a zero).
[[gnu::always_inline]] inline Vector passSplat(float x) noexcept
{
    return x - Vector{};
}

[[gnu::always_inline]] inline Vector passSelect(PassMask mask, Vector a, Vector b) noexcept
{
    return (Vector) ((mask & (PassMask) a) | (~mask & (PassMask) b));
}

// simd::sinQuarterTurn lane by lane.
[[gnu::always_inline]] inline Vector passSinQuarterTurn(Vector u) noexcept
{
    const Vector a = u * passSplat((float) simd::kHalfPi);
    const Vector z = a * a;
    Vector p = passSplat(1.0f);
    for (int k = 14; k >= 2; k -= 2)
        p = passSplat(1.0f) - z * p * passSplat(1.0f / (float) (k * (k + 1)));
    return a * p;
}

// The equal-power pan of applyPan over the whole vectors of n samples; returns the samples done.
inline int panVectors(float* out0, float* out1, const float* pan, int n) noexcept
{
    const Vector one = passSplat(1.0f), zero = passSplat(0.0f), root2 = passSplat((float) kSqrt2);
    int j = 0;
    for (; j + kVectorWidth <= n; j += kVectorWidth)
    {
        const Vector p = loadVector(pan + j);
        const Vector u = (p + one) * passSplat(0.5f); // 0..1 across the field
        const PassMask centre = p == zero;
        const Vector g0 = passSelect(centre, one, passSinQuarterTurn(one - u) * root2);
        const Vector g1 = passSelect(centre, one, passSinQuarterTurn(u) * root2);
        storeVector(out0 + j, loadVector(out0 + j) * g0);
        storeVector(out1 + j, loadVector(out1 + j) * g1);
    }
    return j;
}

// Whether any lane of a mask is set.
[[gnu::always_inline]] inline bool passAny(PassMask m) noexcept
{
    int any = 0;
    for (int k = 0; k < kVectorWidth; ++k)
        any |= m[k];
    return any != 0;
}

// The lanes' offsets 0, 1, 2, ... as floats.
[[gnu::always_inline]] inline Vector passOffsets() noexcept
{
    Vector x;
    for (int k = 0; k < kVectorWidth; ++k)
        x[k] = (float) k;
    return x;
}

// The voice's control passes over whole vectors of the samples j..count; each returns where it stopped
// (the caller finishes the rest). Level: volume x envelope (x fade, when given) x start gain.
inline int levelVectors(float* amplitude, const float* volume, const float* level, const float* fade, float startGain,
                        int j, int count) noexcept
{
    const Vector gain = passSplat(startGain);
    if (fade == nullptr)
        for (; j + kVectorWidth <= count; j += kVectorWidth)
            storeVector(amplitude + j, loadVector(volume + j) * loadVector(level + j) * gain);
    else
        for (; j + kVectorWidth <= count; j += kVectorWidth)
            storeVector(amplitude + j, loadVector(volume + j) * loadVector(level + j) * loadVector(fade + j) * gain);
    return j;
}

// Pan: the pan lane, moved by the spread position and clamped to -1..1 where the spread is above 0; sets
// anyPan when a value is not 0.
inline int panLaneVectors(float* panOut, const float* panLane, const float* spreadLane, float position, int j,
                          int count, bool& anyPan) noexcept
{
    const Vector position4 = passSplat(position), one = passSplat(1.0f), minusOne = passSplat(-1.0f);
    const Vector zero = passSplat(0.0f);
    PassMask any = zero != zero;
    for (; j + kVectorWidth <= count; j += kVectorWidth)
    {
        const Vector p = loadVector(panLane + j), spread = loadVector(spreadLane + j);
        Vector t = p + position4 * spread;
        t = passSelect(t < minusOne, minusOne, t); // as std::clamp: a NaN stays
        t = passSelect(one < t, one, t);
        const Vector pan = passSelect(spread > zero, t, p);
        storeVector(panOut + j, pan);
        any |= pan != zero;
    }
    anyPan = anyPan || passAny(any);
    return j;
}

// The movement speed factor, fluct::speedFactor where the fluctuations are above 0, else 1.
inline int speedFactorVectors(float* factor, const float* fluctLane, const float* curve, int j, int count) noexcept
{
    const Vector depth = passSplat(fluct::kSpeedDepth), one = passSplat(1.0f), zero = passSplat(0.0f);
    for (; j + kVectorWidth <= count; j += kVectorWidth)
    {
        const Vector fl = loadVector(fluctLane + j);
        const Vector me = one + depth * fl * fl * loadVector(curve + j);
        storeVector(factor + j, passSelect(fl > zero, me, one));
    }
    return j;
}

// The drift's pitch in cents of sample j of n, AnalogDrift::pitchCents with Span::a (detune is 40 x the
// voice's pitch detune), 0 where ANALOG is not above 0; sets far when one lies outside +-kCentsNear0.
inline int driftCentsVectors(float* cents, const float* analogLane, float detune, float aStart, float aEnd, int n, int j,
                             int count, bool& far) noexcept
{
    const Vector detune4 = passSplat(detune), driftScale = passSplat(AnalogDrift::kDriftCents);
    const Vector start = passSplat(aStart), change = passSplat(aEnd - aStart), nF = passSplat((float) n);
    const Vector nearRange = passSplat(kCentsNear0), zero = passSplat(0.0f), offsets = passOffsets();
    PassMask outside = zero != zero;
    for (; j + kVectorWidth <= count; j += kVectorWidth)
    {
        const Vector analog = loadVector(analogLane + j);
        const Vector jp1 = passSplat((float) (j + 1)) + offsets; // whole numbers, exact
        const Vector a = start + change * jp1 / nF;
        const Vector c = passSelect(analog > zero, analog * analog * (detune4 + driftScale * a), zero);
        storeVector(cents + j, c);
        const Vector magnitude = (Vector) ((PassMask) c & (0x7fffffff - PassMask{}));
        outside |= ~(magnitude <= nearRange);
    }
    far = far || passAny(outside);
    return j;
}

// The cutoff in log2 Hz: the base lane plus the octaves of filter velocity, key tracking (with the
// transpose), the filter envelope, the routed offset and, where ANALOG is above 0, AnalogDrift::cutoffOctaves
// with Span::b of sample j of n.
inline int cutoffVectors(float* cutoffOut, const CutoffLanes& in, int n, int j, int count) noexcept
{
    const Vector four = passSplat(4.0f), velocity = passSplat(in.velocity), noteOffset = passSplat(in.noteOffset);
    const Vector twelve = passSplat(12.0f), ten = passSplat(10.0f), zero = passSplat(0.0f);
    const Vector detune = passSplat(AnalogDrift::kDetuneOctaves * in.cutoffDetune);
    const Vector driftScale = passSplat(AnalogDrift::kDriftOctaves);
    const Vector start = passSplat(in.bStart), change = passSplat(in.bEnd - in.bStart), nF = passSplat((float) n);
    const Vector offsets = passOffsets();
    for (; j + kVectorWidth <= count; j += kVectorWidth)
    {
        Vector octaves = four * loadVector(in.filterVelocity + j) * velocity +
                             (noteOffset + loadVector(in.transpose + j)) * loadVector(in.keyTrack + j) / twelve +
                             loadVector(in.envAmount + j) * ten * loadVector(in.filterLevel + j) +
                             loadVector(in.cutoffOffset + j);
        const Vector analog = loadVector(in.analog + j);
        const Vector jp1 = passSplat((float) (j + 1)) + offsets; // whole numbers, exact
        const Vector b = start + change * jp1 / nF;
        octaves = passSelect(analog > zero, octaves + analog * analog * (detune + driftScale * b), octaves);
        storeVector(cutoffOut + j, loadVector(in.cutoffBase + j) + octaves);
    }
    return j;
}

// The filtered voice at a settled filter mix: amplitude x (dry + mix x (filtered - dry)) per channel.
inline int filterMixVectors(float* final0, float* final1, const float* amplitude, const float* dry0, const float* dry1,
                            const float* filtered0, const float* filtered1, float mix, int j, int count) noexcept
{
    const Vector m = passSplat(mix);
    for (; j + kVectorWidth <= count; j += kVectorWidth)
    {
        const Vector a = loadVector(amplitude + j), d0 = loadVector(dry0 + j), d1 = loadVector(dry1 + j);
        storeVector(final0 + j, a * (d0 + m * (loadVector(filtered0 + j) - d0)));
        storeVector(final1 + j, a * (d1 + m * (loadVector(filtered1 + j) - d1)));
    }
    return j;
}

// x = 2^x over the whole vectors of n values, simd::exp2 lane by lane.
inline int exp2Vectors(float* x, int n) noexcept
{
    const Vector lo = passSplat(-simd::kMaxExp2Argument), hi = passSplat(simd::kMaxExp2Argument);
    const Vector one = passSplat(1.0f), ln2 = passSplat((float) simd::kLn2);
    int j = 0;
    for (; j + kVectorWidth <= n; j += kVectorWidth)
    {
        Vector v = loadVector(x + j);
        v = passSelect(v > lo, v, lo); // a NaN fails the test and takes the lower bound
        v = passSelect(v < hi, v, hi);
        PassMask i = __builtin_convertvector(v, PassMask); // truncates toward 0
        const Vector truncated = __builtin_convertvector(i, Vector);
        i -= (PassMask) (truncated > v) & 1; // floor for negative non-integers
        const Vector y = (v - __builtin_convertvector(i, Vector)) * ln2;
        Vector p = one;
        for (int k = 9; k >= 1; --k)
            p = one + y * p * passSplat(1.0f / (float) k);
        storeVector(x + j, p * (Vector) ((i + 127) << 23));
    }
    return j;
}

// Half a vector of floats, and as many doubles in a whole vector.
typedef float PassHalf __attribute__((vector_size(sizeof(Vector) / 2)));
typedef double PassDouble __attribute__((vector_size(sizeof(Vector))));
typedef long long PassDoubleMask __attribute__((vector_size(sizeof(Vector))));
constexpr int kPassDoubles = kVectorWidth / 2;

// The position advance of each sample, its step (steady, or previousStep + stepDelta x (j + 1)/n) times
// simd::exp2Series of its drift cents / 1200, 0 where that is not finite; for cents all within
// +-kCentsNear0.
inline int advanceVectors(double* advanceLane, const float* cents, bool steady, double peak, double previousStep,
                          float stepDelta, float inverseN, int j, int count) noexcept
{
    constexpr double c1 = simd::kLn2, c2 = c1 * simd::kLn2 / 2.0, c3 = c2 * simd::kLn2 / 3.0;
    constexpr double c4 = c3 * simd::kLn2 / 4.0, c5 = c4 * simd::kLn2 / 5.0;
    const auto d = [](double v) { return v - PassDouble{}; };
    PassHalf offsets;
    for (int k = 0; k < kPassDoubles; ++k)
        offsets[k] = (float) k;
    const PassHalf inv = inverseN - PassHalf{}, delta = stepDelta - PassHalf{};
    const PassDouble peakD = d(peak), fromD = d(previousStep), zero = d(0.0);
    for (; j + kPassDoubles <= count; j += kPassDoubles)
    {
        PassDouble step = peakD;
        if (!steady)
        {
            const PassHalf f = (((float) (j + 1) - PassHalf{}) + offsets) * inv;
            step = fromD + __builtin_convertvector(delta * f, PassDouble);
        }
        PassHalf c;
        std::memcpy(&c, cents + j, sizeof c);
        const PassDouble x = __builtin_convertvector(c, PassDouble) / d(1200.0);
        const PassDouble x2 = x * x;
        const PassDouble factor = ((d(1.0) + d(c1) * x) + (d(c2) + d(c3) * x) * x2) + (d(c4) + d(c5) * x) * (x2 * x2);
        PassDouble advance = step * factor;
        advance = (PassDouble) ((PassDoubleMask) advance & ((advance - advance) == zero)); // not finite: 0
        std::memcpy(advanceLane + j, &advance, sizeof advance);
    }
    return j;
}

#pragma GCC diagnostic pop
