#include "making/LoopLayers.h"

#include "making/SpectralFunctions.h"
#include "platform/LargeAudioBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace sw
{
namespace
{
    // In the recipe's block each channel of each version starts one cache line (16 floats) after the end
    // of the one before. The lengths are multiples of 4 KiB, so without the line between them every
    // channel would start at the same place within a 4 KiB page (and, in huge pages, within the
    // second-level cache's span): the voices read all of a sound's bands at the same position at once,
    // and those reads would all fall into the same few cache sets and evict one another.
    constexpr size_t kStaggerFloats = 16;

    size_t channelFloats(int length)
    {
        return (size_t) length + kStaggerFloats;
    }

    // The lengths of band b's versions: halving from the loop's length, none after the first shorter
    // than kMinVersionSamples.
    std::vector<int> versionLengths(const LayerRecipe& r, int b)
    {
        std::vector<int> lengths;
        for (int v = 0; v < r.versions[(size_t) b] && v < made::kMaxVersions; ++v)
        {
            const int x = r.length >> v;
            if (v >= 1 && x < made::kMinVersionSamples)
                break;
            lengths.push_back(x);
        }
        return lengths;
    }

    // Floats of band b's versions of `channels` channels in the recipe's block.
    size_t bandFloats(const LayerRecipe& r, int b, int channels)
    {
        size_t floats = 0;
        for (const int x : versionLengths(r, b))
            floats += (size_t) channels * channelFloats(x);
        return floats;
    }

    // Mean square of n samples, taken as the square of the single-precision RMS.
    double meanSquare(const float* x, int n)
    {
        if (n <= 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        const auto rms = (float) std::sqrt(sum / n);
        return (double) rms * rms;
    }

    // One task: the versions of one band from the recipe's pair (mid, side), each buffer of two channels,
    // or of one where the channels are equal (`channels`, 1 where the band's side is silent). Returns
    // whether a power-one band was silent. `storage`: bandFloats() floats of the recipe's block for this
    // band's versions, or null for buffers that hold their own samples.
    bool buildBand(const LayerRecipe& r, const Spectrum& mid, const Spectrum& side, int b, int channels,
                   LoopLayer& layer, RealFFT& fft, float* storage)
    {
        const int n = r.length;
        const int from = r.firstBin[(size_t) b];
        const int to = r.firstBin[(size_t) b + 1];
        std::vector<juce::AudioBuffer<float>> buffers;
        const auto lengths = versionLengths(r, b);
        for (int v = 0; v < (int) lengths.size(); ++v)
        {
            const int x = lengths[(size_t) v];
            juce::AudioBuffer<float> buffer;
            if (storage != nullptr)
            {
                float* const channelStarts[2] = { storage, storage + channelFloats(x) };
                buffer = juce::AudioBuffer<float>(channelStarts, channels, x);
                storage += (size_t) channels * channelFloats(x);
            }
            else
                buffer = juce::AudioBuffer<float>(channels, x);
            const int top = x / 2; // the version's Nyquist bin
            const auto scale = (float) x / (float) n;
            const int first = std::max(from, 0);
            const int end = std::min(to, v >= 1 ? top : top + 1); // bin x/2 of a later version is 0
            for (int channel = 0; channel < channels; ++channel)
            {
                // Only the band's bins are non-zero: write them straight into the work buffer.
                auto* bins = reinterpret_cast<std::complex<float>*>(fft.workBuffer(x));
                std::fill(bins, bins + top + 1, std::complex<float>());
                const float sign = channel == 0 ? 1.0f : -1.0f;
                for (int k = first; k < end; ++k)
                    bins[k] = mid[(size_t) k] + sign * side[(size_t) k];
                const float* samples = fft.inverseInPlace(x);
                juce::FloatVectorOperations::multiply(buffer.getWritePointer(channel), samples, scale, x);
            }
            buffers.push_back(std::move(buffer));
        }

        bool silent = false;
        if (r.powerOne && ! buffers.empty())
        {
            const auto& first = buffers.front();
            const double left = meanSquare(first.getReadPointer(0), n);
            const double power = (left + (channels == 2 ? meanSquare(first.getReadPointer(1), n) : left)) / 2.0;
            if (power > 1e-20)
            {
                const auto factor = (float) (1.0 / std::sqrt(power));
                for (auto& buffer : buffers)
                    buffer.applyGain(factor);
            }
            else
            {
                for (auto& buffer : buffers)
                    buffer.clear();
                silent = true;
            }
        }
        layer.buffers = std::move(buffers);
        return silent;
    }

    // What tells a recipe's bytes apart without keeping a copy of its spectra: the layout (length, power
    // flag, band starts and versions) whole, the four spectra by their sizes and two independent 64-bit
    // digests of their bytes. Equal layouts make equal-sized layers whatever the digests say.
    struct RecipeKey
    {
        int length = 0;
        bool powerOne = false;
        std::vector<int> versions, firstBin;
        std::array<size_t, 4> bins {};
        std::array<std::uint64_t, 2> digest {};

        bool operator==(const RecipeKey&) const = default;
    };

    void digestBytes(std::array<std::uint64_t, 2>& h, const Spectrum& spectrum)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(spectrum.data());
        const size_t count = spectrum.size() * sizeof(std::complex<float>); // a whole number of words
        for (size_t i = 0; i + 8 <= count; i += 8)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h[0] = (h[0] ^ word) * 0x9e3779b97f4a7c15ull;
            h[0] ^= h[0] >> 29;
            h[1] = (h[1] + word) * 0xff51afd7ed558ccdull;
            h[1] ^= h[1] >> 33;
        }
        h[0] = (h[0] ^ count) * 0x9e3779b97f4a7c15ull;
        h[1] = (h[1] + count) * 0xc4ceb9fe1a85ec53ull;
    }

    RecipeKey keyOf(const LayerRecipe& r)
    {
        RecipeKey key;
        key.length = r.length;
        key.powerOne = r.powerOne;
        key.versions = r.versions;
        key.firstBin = r.firstBin;
        key.digest = { 0xcbf29ce484222325ull, 0x84222325cbf29ce4ull };
        const Spectrum* spectra[4] = { &r.mid, &r.side, &r.phaseMid, &r.phaseSide };
        for (size_t i = 0; i < 4; ++i)
        {
            key.bins[i] = spectra[i]->size();
            digestBytes(key.digest, *spectra[i]);
        }
        return key;
    }

    // The layers of one recipe, built once and shared by every sound built from the same recipe bytes
    // (the same preset in two instances). `owned` holds the samples; `views` are two-channel buffers
    // referring to them, channel 1 naming channel 0's samples where the layer kept one copy.
    struct BuiltRecipe
    {
        RecipeKey key;
        // Every band's versions, main and phase, one after another; null where the block could not be had
        // and each buffer of `owned` holds its own samples.
        std::shared_ptr<float> samples;
        std::vector<LoopLayer> owned, ownedPhase, views, phaseViews;
        std::vector<int> silentBands; // of a power-one recipe
    };

    std::vector<LoopLayer> viewsOf(std::vector<LoopLayer>& owned)
    {
        std::vector<LoopLayer> views(owned.size());
        for (size_t b = 0; b < owned.size(); ++b)
            for (auto& buffer : owned[b].buffers)
            {
                float* channels[2] = { buffer.getWritePointer(0),
                                       buffer.getWritePointer(buffer.getNumChannels() - 1) };
                views[b].buffers.emplace_back(channels, 2, buffer.getNumSamples());
            }
        return views;
    }

    // Built recipes by their hash, held weakly: an entry lives while a sound uses its layers, and its
    // samples are freed wherever the last such sound is freed (never on the audio thread, which frees
    // no sound). Any thread but the audio thread; the lock is held for look-ups only, never while building.
    class RecipeCache
    {
    public:
        static RecipeCache& instance()
        {
            static RecipeCache cache;
            return cache;
        }

        std::shared_ptr<const BuiltRecipe> find(const RecipeKey& key)
        {
            const std::lock_guard<std::mutex> hold(mutex);
            return findLocked(key);
        }

        // Keeps `built` unless an equal recipe was built meanwhile, which is then returned instead.
        std::shared_ptr<const BuiltRecipe> keep(std::shared_ptr<const BuiltRecipe> built)
        {
            const std::lock_guard<std::mutex> hold(mutex);
            if (auto earlier = findLocked(built->key))
                return earlier;
            for (auto it = entries.begin(); it != entries.end();)
                it = it->second.expired() ? entries.erase(it) : std::next(it);
            entries.emplace(built->key.digest[0], built);
            return built;
        }

    private:
        std::shared_ptr<const BuiltRecipe> findLocked(const RecipeKey& key)
        {
            const auto [first, last] = entries.equal_range(key.digest[0]);
            for (auto it = first; it != last; ++it)
                if (auto live = it->second.lock(); live != nullptr && live->key == key)
                    return live;
            return nullptr;
        }

        std::mutex mutex;
        std::unordered_multimap<std::uint64_t, std::weak_ptr<const BuiltRecipe>> entries;
    };

    std::shared_ptr<const BuiltRecipe> build(const LayerRecipe& r, RecipeKey key, MakeWorkers& workers)
    {
        auto built = std::make_shared<BuiltRecipe>();
        built->key = std::move(key);
        const int bands = r.numBands();
        const bool pair = r.hasPhasePair();
        built->owned.resize((size_t) bands);
        if (pair)
            built->ownedPhase.resize((size_t) bands);
        // The layers are hundreds of megabytes that every voice reads. Each in an allocation of its own
        // (about a megabyte), none can take a 2 MiB page, and the process maps them 4 KiB at a time: tens
        // of thousands of page-table entries, which some virtual machines handle again whenever they switch
        // into the process (there an idle instance holding a sound cost clearly more than a fresh one).
        // One block advised for huge pages (Linux) maps them in a hundred or so, and takes its fresh pages
        // with far fewer faults while the bands are written.
        // Each task's channels are settled here once, for its place in the block and for its buffers.
        const int tasks = pair ? 2 * bands : bands;
        std::vector<int> channels((size_t) tasks);
        std::vector<size_t> offsets((size_t) tasks + 1, 0);
        for (int task = 0; task < tasks; ++task)
        {
            const int b = task % bands;
            channels[(size_t) task] = bandSideSilent(r, task < bands ? r.side : r.phaseSide, b) ? 1 : 2;
            offsets[(size_t) task + 1] = offsets[(size_t) task] + bandFloats(r, b, channels[(size_t) task]);
        }
        built->samples = platform::makeLargeSamples(offsets.back());
        std::vector<char> silent((size_t) bands, 0);
        workers.forEach(tasks, [&](int task, RealFFT& fft)
        {
            const int b = task % bands;
            const int c = channels[(size_t) task];
            float* const storage = built->samples != nullptr ? built->samples.get() + offsets[(size_t) task] : nullptr;
            if (task < bands)
                silent[(size_t) b] |= buildBand(r, r.mid, r.side, b, c, built->owned[(size_t) b], fft, storage) ? 1 : 0;
            else
                buildBand(r, r.phaseMid, r.phaseSide, b, c, built->ownedPhase[(size_t) b], fft, storage);
        });
        for (int b = 0; b < bands; ++b)
            if (silent[(size_t) b] != 0)
                built->silentBands.push_back(b);
        built->views = viewsOf(built->owned);
        built->phaseViews = viewsOf(built->ownedPhase);
        return built;
    }

    std::vector<LoopLayer> heldBy(const std::vector<LoopLayer>& views, const std::shared_ptr<const void>& owner)
    {
        auto layers = views;
        for (auto& layer : layers)
            layer.samples = owner;
        return layers;
    }

    double rootMeanSquare(const juce::AudioBuffer<float>& buffer)
    {
        const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer(c);
            for (int i = 0; i < samples; ++i)
                sum += (double) x[i] * x[i];
        }
        return std::sqrt(sum / std::max(1.0, (double) channels * samples));
    }
} // namespace

int bandVersions(double lowHz, double sr, int n)
{
    const double q = sr / 2.0;
    int allowed = 1;
    while (allowed < made::kMaxVersions && lowHz < q / std::ldexp(1.0, allowed))
        ++allowed;
    for (int v = allowed; v > 1; --v)
        if ((n >> (v - 1)) >= made::kMinVersionSamples)
            return v;
    return 1;
}

bool recipeIsSound(const LayerRecipe& r)
{
    const int n = r.length;
    if (n < made::kMinRecipeLength || n > made::kMaxRecipeLength || ! juce::isPowerOfTwo(n))
        return false;
    const size_t bins = (size_t) n / 2 + 1;
    if (r.mid.size() != bins || r.side.size() != bins)
        return false;
    const bool noPair = r.phaseMid.empty() && r.phaseSide.empty();
    const bool wholePair = r.phaseMid.size() == bins && r.phaseSide.size() == bins;
    if (! noPair && ! wholePair)
        return false;
    const size_t bands = r.versions.size();
    if (bands < 1 || bands > (size_t) made::kMaxBands || r.firstBin.size() != bands + 1)
        return false;
    for (size_t b = 0; b < bands; ++b)
        if (r.versions[b] < 1 || r.versions[b] > made::kMaxVersions || r.firstBin[b] < 0
            || r.firstBin[b + 1] < r.firstBin[b])
            return false;
    return r.firstBin.back() <= (int) bins;
}

bool bandSideSilent(const LayerRecipe& r, const Spectrum& side, int b)
{
    const int last = (int) side.size();
    const int from = std::clamp(r.firstBin[(size_t) b], 0, last);
    const int to = std::clamp(r.firstBin[(size_t) b + 1], from, last);
    return std::all_of(side.begin() + from, side.begin() + to,
                       [](std::complex<float> bin) { return bin.real() == 0.0f && bin.imag() == 0.0f; });
}

namespace
{
    void hand(const std::shared_ptr<const BuiltRecipe>& built, const LayerRecipe& r, std::vector<LoopLayer>& layers,
              std::vector<LoopLayer>& phaseLayers, std::vector<float>* gains)
    {
        layers = heldBy(built->views, built);
        phaseLayers = heldBy(built->phaseViews, built);

        const size_t bands = r.versions.size();
        if (gains != nullptr && gains->size() >= bands)
            for (const int b : built->silentBands)
                for (size_t f = 0; f < gains->size() / bands; ++f)
                    (*gains)[f * bands + (size_t) b] = 0.0f;
    }
} // namespace

void buildFromRecipe(const LayerRecipe& r, std::vector<LoopLayer>& layers, std::vector<LoopLayer>& phaseLayers,
                     MakeWorkers& workers, std::vector<float>* gains)
{
    jassert(recipeIsSound(r));
    auto& cache = RecipeCache::instance();
    auto key = keyOf(r);
    auto built = cache.find(key);
    if (built == nullptr)
        built = cache.keep(build(r, std::move(key), workers));
    hand(built, r, layers, phaseLayers, gains);
}

bool takeBuiltLayers(const LayerRecipe& r, std::vector<LoopLayer>& layers, std::vector<LoopLayer>& phaseLayers,
                     std::vector<float>* gains)
{
    if (!recipeIsSound(r))
        return false;
    const auto built = RecipeCache::instance().find(keyOf(r));
    if (built == nullptr)
        return false;
    hand(built, r, layers, phaseLayers, gains);
    return true;
}

void splitBands(MethodLoops& loops, const Spectrum& mid, const Spectrum& side, int n, double sr,
                const std::vector<double>& edges, MakeWorkers& workers, const juce::AudioBuffer<float>& source,
                const Spectrum* phaseMid, const Spectrum* phaseSide)
{
    loops.phaseLayers.clear();
    loops.layers.clear();
    loops.banded = true;
    loops.length = n;
    loops.sampleRate = sr;
    loops.bandLowHz.clear();

    LayerRecipe recipe;
    recipe.length = n;
    recipe.mid = mid;
    recipe.side = side;
    if (phaseMid != nullptr && phaseSide != nullptr)
    {
        recipe.phaseMid = *phaseMid;
        recipe.phaseSide = *phaseSide;
    }
    recipe.firstBin = bandStarts((int) mid.size(), 0, n, sr, edges);
    const int bands = std::max(0, (int) edges.size() - 1);
    for (int b = 0; b < bands; ++b)
    {
        recipe.versions.push_back(bandVersions(edges[(size_t) b], sr, n));
        loops.bandLowHz.push_back((float) edges[(size_t) b]);
    }
    loops.recipe = std::move(recipe);

    buildFromRecipe(loops.recipe, loops.layers, loops.phaseLayers, workers);

    std::vector<float> mixL((size_t) n, 0.0f), mixR((size_t) n, 0.0f);
    for (const auto& layer : loops.layers)
    {
        if (layer.buffers.empty() || layer.buffers.front().getNumSamples() < n)
            continue;
        juce::FloatVectorOperations::add(mixL.data(), layer.buffers.front().getReadPointer(0), n);
        juce::FloatVectorOperations::add(mixR.data(), layer.buffers.front().getReadPointer(1), n);
    }
    double mixSum = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        mixSum += (double) mixL[(size_t) i] * mixL[(size_t) i] + (double) mixR[(size_t) i] * mixR[(size_t) i];
        peak = std::max({ peak, std::abs(mixL[(size_t) i]), std::abs(mixR[(size_t) i]) });
    }
    const double sourceLevel = rootMeanSquare(source);
    const double loopLevel = std::sqrt(mixSum / std::max(1.0, 2.0 * n));
    double g = sourceLevel / (loopLevel + 1e-12);
    if (g * peak > layers::kPeakCeiling)
        g = layers::kPeakCeiling / peak;
    loops.gain = (float) g;

    loops.numFrames = 1;
    loops.frameSeconds = made::kMethodFrameSeconds;
    loops.envelope.assign((size_t) bands, 1.0f);
    loops.envelopeLeft.clear();
    loops.envelopeRight.clear();
    loops.pitchCents.clear();
    loops.wobbleCents = 0.0f;
    loops.available = true;
}

void makeBands(MethodLoops& loops, Spectrum mid, Spectrum side, double sr, const std::vector<double>& edges,
               const Movement& movement, MakeWorkers& workers, const juce::AudioBuffer<float>& source,
               Spectrum* phaseMid, Spectrum* phaseSide)
{
    constexpr int n = layers::kMovingLoopLength;
    const bool pair = phaseMid != nullptr && phaseSide != nullptr;
    matchBandLevels(mid, side, n, sr, edges, movement.movingBandGains);
    if (pair)
        matchBandLevels(*phaseMid, *phaseSide, n, sr, edges, movement.movingBandGains);

    splitBands(loops, mid, side, n, sr, edges, workers, source, pair ? phaseMid : nullptr, pair ? phaseSide : nullptr);

    loops.numFrames = movement.numFrames;
    loops.frameSeconds = movement.frameSeconds;
    loops.envelope = movement.envelope;
    loops.pitchCents = movement.pitchCents;
    float wobble = 0.0f;
    for (float cents : loops.pitchCents)
        wobble = std::max(wobble, std::abs(cents));
    loops.wobbleCents = wobble;
    loops.envelopeLeft.clear();
    loops.envelopeRight.clear();

    const auto bands = loops.layers.size();
    const size_t cells = bands * (size_t) std::max(0, loops.numFrames);
    const auto& share = movement.leftShare;
    if (share.empty() || share.size() != cells || loops.envelope.size() != cells)
        return;

    auto left = loops.envelope, right = loops.envelope;
    bool changed = false;
    for (size_t b = 0; b < bands; ++b)
    {
        const auto& buffers = loops.layers[b].buffers;
        if (buffers.empty() || buffers.front().getNumChannels() < 2 || buffers.front().getNumSamples() < 1)
            continue;
        const auto& first = buffers.front();
        const int samples = first.getNumSamples();
        const double pl = meanSquare(first.getReadPointer(0), samples);
        const double pr = meanSquare(first.getReadPointer(1), samples);
        if (! (pl + pr > 0.0))
            continue;
        const double m = std::clamp(pl / (pl + pr), 1e-6, 0.999999);
        for (size_t f = 0; f < (size_t) loops.numFrames; ++f)
        {
            const size_t cell = f * bands + b;
            const double s = share[cell];
            if (s < 0.0)
                continue;
            const double gl = std::min(std::sqrt(s / m), (double) layers::kMaxChannelGain);
            const double gr = std::min(std::sqrt((1.0 - s) / (1.0 - m)), (double) layers::kMaxChannelGain);
            left[cell] = (float) (gl * loops.envelope[cell]);
            right[cell] = (float) (gr * loops.envelope[cell]);
            if (std::abs(gl - 1.0) > 1e-4 || std::abs(gr - 1.0) > 1e-4)
                changed = true;
        }
    }
    if (changed)
    {
        loops.envelopeLeft = std::move(left);
        loops.envelopeRight = std::move(right);
    }
}
} // namespace sw
