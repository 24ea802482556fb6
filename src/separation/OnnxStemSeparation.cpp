// OnnxStemSeparator::separate: the recording cut into overlapping chunks, each chunk through the
// model, the stems joined again by weighted overlap-add.
#include "separation/OnnxStemSeparator.h"
#include "separation/SpectrogramCodec.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace sw
{
namespace
{
    constexpr const char* kCancelled = "cancelled";
    constexpr const char* kDoesNotFit = "the audio or the model description does not fit together";
    // Chunks of at least this many samples fade in and out over a tenth of their length.
    constexpr int kMinRampedChunk = 20;
    constexpr double kMinWeightSum = 1e-8;
    // Bins (rows of a chunk's spectrum) packed or masked between two cancel checks: a few milliseconds of
    // memory-bound work at the default size (1025 bins of 1101 frames) kept to about one.
    constexpr int kRowsPerCancelCheck = 256;

    bool cancelRequested(const std::atomic<bool>* cancel)
    {
        return cancel != nullptr && cancel->load();
    }

    // Fresh memory costs its first touch (page faults), which for the buffers of a long recording adds up
    // to a noticeable time. Big buffers are therefore made without being filled and first touched a slice
    // at a time, with a cancel check between slices.
    constexpr std::size_t kTouchSlice = std::size_t{1} << 18; // elements

    // Raw storage rather than make_unique_for_overwrite: that still runs std::complex's zeroing default
    // constructor over every element, tens of megabytes touched in one go without a cancel check.
    struct RawDelete
    {
        void operator()(void* p) const noexcept { ::operator delete(p); }
    };
    template <typename T> using Untouched = std::unique_ptr<T[], RawDelete>;

    template <typename T> Untouched<T> untouched(std::size_t count)
    {
        // Implicit-lifetime element types only: operator new's storage then holds them without a constructor.
        static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
        return Untouched<T>(static_cast<T*>(::operator new(std::max<std::size_t>(count, 1) * sizeof(T))));
    }

    // Zeroes [from, to) of `data` slice by slice; false when a cancel arrived in between.
    template <typename T> bool zeroInSlices(T* data, std::size_t from, std::size_t to, const std::atomic<bool>* cancel)
    {
        for (auto at = from; at < to; at += kTouchSlice)
        {
            if (cancelRequested(cancel))
                return false;
            std::memset(static_cast<void*>(data + at), 0, std::min(kTouchSlice, to - at) * sizeof(T));
        }
        return true;
    }

    // Sets the first `count` elements of `data` to `value` slice by slice; false when a cancel arrived.
    template <typename T> bool fillInSlices(T* data, std::size_t count, T value, const std::atomic<bool>* cancel)
    {
        for (std::size_t at = 0; at < count; at += kTouchSlice)
        {
            if (cancelRequested(cancel))
                return false;
            std::fill_n(data + at, std::min(kTouchSlice, count - at), value);
        }
        return true;
    }
} // namespace

bool OnnxStemSeparator::runChunk(const float* input, float* output, std::string& error)
{
    const OrtApi* api = runtime->api;
    const std::int64_t rows = std::int64_t{layout.channels} * layout.bins();
    const std::int64_t frames = layout.frames();
    const auto stemCount = static_cast<std::int64_t>(layout.stems.size());
    const std::int64_t inputShape[] = {1, rows, frames, 2};
    const std::int64_t outputShape[] = {1, stemCount, rows, frames, 2};
    const auto inputBytes = static_cast<size_t>(rows * frames * 2) * sizeof(float);

    OrtValue* inputValue = nullptr;
    OrtValue* outputValue = nullptr;
    OrtStatus* status =
        api->CreateTensorWithDataAsOrtValue(memoryInfo, const_cast<float*>(input), inputBytes, inputShape, 4,
                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputValue);
    if (status == nullptr)
        status = api->CreateTensorWithDataAsOrtValue(memoryInfo, output, inputBytes * static_cast<size_t>(stemCount),
                                                     outputShape, 5, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &outputValue);
    if (status == nullptr)
    {
        const char* inputNames[] = {inputName.c_str()};
        const char* outputNames[] = {outputName.c_str()};
        const OrtValue* inputs[] = {inputValue};
        std::lock_guard<std::mutex> lock(runMutex);
        status = api->Run(session, runOptions, inputNames, inputs, 1, outputNames, 1, &outputValue);
    }
    if (inputValue != nullptr)
        api->ReleaseValue(inputValue);
    if (outputValue != nullptr)
        api->ReleaseValue(outputValue);
    if (status == nullptr)
        return true;
    error = "The stem model failed while running: " + runtime->takeError(status);
    return false;
}

bool OnnxStemSeparator::separate(const std::vector<std::vector<float>>& audio,
                                 std::vector<std::vector<std::vector<float>>>& stems,
                                 const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                                 std::string& error)
{
    runtime->takeError(runtime->api->RunOptionsUnsetTerminate(runOptions));
    if (cancelRequested(cancel))
    {
        error = kCancelled;
        return false;
    }

    const int C = layout.channels;
    const int L = layout.chunkSamples;
    const int H = layout.hop;
    const auto S = layout.stems.size();
    const bool channelsFit =
        static_cast<int>(audio.size()) == C &&
        std::all_of(audio.begin(), audio.end(), [&](const auto& channel) { return channel.size() == audio[0].size(); });
    if (!channelsFit || S == 0 || H < 1 || L % H != 0 || layout.overlap < 1 || layout.overlap > L)
    {
        error = kDoesNotFit;
        return false;
    }

    const auto n = static_cast<std::int64_t>(audio[0].size());
    const std::int64_t step = L / layout.overlap;
    const std::int64_t pad = L - step;

    // The channels, extended at both ends by reflection when there is enough signal for it.
    const bool padded = pad > 0 && 2 * pad < n;
    const std::int64_t P = padded ? n + 2 * pad : n;
    const std::int64_t offset = padded ? pad : 0;
    std::vector<Untouched<float>> source;
    std::vector<const float*> channels;
    for (int c = 0; c < C; ++c)
    {
        const auto& x = audio[static_cast<size_t>(c)];
        if (!padded)
        {
            channels.push_back(x.data());
            continue;
        }
        source.push_back(untouched<float>(static_cast<size_t>(P)));
        float* y = source.back().get();
        for (std::int64_t k = 0; k < pad; ++k)
            y[k] = x[static_cast<size_t>(pad - k)];
        for (std::int64_t at = 0; at < n; at += static_cast<std::int64_t>(kTouchSlice))
        {
            if (cancelRequested(cancel))
            {
                error = kCancelled;
                return false;
            }
            const auto end = std::min(n, at + static_cast<std::int64_t>(kTouchSlice));
            std::copy(x.begin() + at, x.begin() + end, y + pad + at);
        }
        for (std::int64_t k = 0; k < pad; ++k)
            y[pad + n + k] = x[static_cast<size_t>(n - 2 - k)];
        channels.push_back(y);
    }

    // Chunk weights: a linear fade over a tenth of the chunk at each end, so that overlapping chunks
    // cross-fade. Chunks that do not overlap are not faded (a fade there would zero the joints).
    const int r = L / 10;
    const bool ramped = L >= kMinRampedChunk && layout.overlap > 1;
    // The chunk-sized buffers below are first touched in slices too: under memory pressure the first touch
    // of a few megabytes alone has taken most of a 50 ms cancel budget.
    auto weights = untouched<float>(static_cast<size_t>(L));
    if (!fillInSlices(weights.get(), static_cast<size_t>(L), 1.0f, cancel))
    {
        error = kCancelled;
        return false;
    }
    if (ramped)
        for (int i = 0; i < r; ++i)
        {
            const float w = static_cast<float>(i) / static_cast<float>(r - 1);
            weights[static_cast<size_t>(i)] = w;
            weights[static_cast<size_t>(L - 1 - i)] = w;
        }

    SpectrogramCodec codec(layout.nFft, H);
    const int F = layout.bins();
    const int T = layout.frames();
    const auto spectrumSize = static_cast<size_t>(F) * static_cast<size_t>(T);
    const auto chunkFloats = static_cast<size_t>(C) * spectrumSize * 2;

    auto chunk = untouched<float>(static_cast<size_t>(L));
    auto inverse = untouched<float>(static_cast<size_t>(L));
    auto chunkWeights = untouched<float>(static_cast<size_t>(L));
    // Every element of these is written before it is read: by the forward transform, the packing, the
    // model and the mask product of each chunk.
    std::vector<Untouched<std::complex<float>>> mixture;
    for (int c = 0; c < C; ++c)
        mixture.push_back(untouched<std::complex<float>>(spectrumSize));
    auto stemSpectrum = untouched<std::complex<float>>(spectrumSize);
    auto inputTensor = untouched<float>(chunkFloats);
    auto outputTensor = untouched<float>(chunkFloats * S);
    bool touched = zeroInSlices(chunk.get(), 0, static_cast<size_t>(L), cancel) &&
                   zeroInSlices(inverse.get(), 0, static_cast<size_t>(L), cancel) &&
                   zeroInSlices(chunkWeights.get(), 0, static_cast<size_t>(L), cancel) &&
                   zeroInSlices(outputTensor.get(), 0, chunkFloats * S, cancel) &&
                   zeroInSlices(inputTensor.get(), 0, chunkFloats, cancel) &&
                   zeroInSlices(stemSpectrum.get(), 0, spectrumSize, cancel);
    for (auto& spectrum : mixture)
        touched = touched && zeroInSlices(spectrum.get(), 0, spectrumSize, cancel);
    if (!touched)
    {
        error = kCancelled;
        return false;
    }
    // Overlap-add accumulators for the samples [pos, pos + L) of the current chunk. Samples before the
    // next chunk's start receive nothing more, so they are finished into the result after each chunk
    // and the rest moves down by one step: L doubles per stem and channel instead of the whole length.
    const auto accumulators = S * static_cast<size_t>(C);
    const auto window = static_cast<size_t>(L);
    std::vector<Untouched<double>> sums;
    for (size_t a = 0; a < accumulators; ++a)
    {
        sums.push_back(untouched<double>(window));
        if (!zeroInSlices(sums.back().get(), 0, window, cancel))
        {
            error = kCancelled;
            return false;
        }
    }
    auto weightSum = untouched<double>(window);
    if (!zeroInSlices(weightSum.get(), 0, window, cancel))
    {
        error = kCancelled;
        return false;
    }

    // Filled in order as samples are finished, so that no untouched page is filled in one go.
    std::vector<std::vector<std::vector<float>>> result(S, std::vector<std::vector<float>>(static_cast<size_t>(C)));
    for (auto& stem : result)
        for (auto& channel : stem)
            channel.reserve(static_cast<size_t>(n));

    const std::int64_t K = P >= 1 ? (P + step - 1) / step : 0;
    std::int64_t j = 0;
    for (std::int64_t pos = 0; pos < P; pos += step, ++j)
    {
        if (cancelRequested(cancel))
        {
            error = kCancelled;
            return false;
        }

        const auto m = static_cast<int>(std::min<std::int64_t>(P - pos, L));
        for (int c = 0; c < C; ++c)
        {
            // A transform or model call of a default chunk takes tens of milliseconds: a cancel is honoured
            // before each of them, and inside the transforms every few frames.
            if (c > 0 && cancelRequested(cancel))
            {
                error = kCancelled;
                return false;
            }
            const float* from = channels[static_cast<size_t>(c)] + pos;
            std::copy(from, from + m, chunk.get());
            if (m < L)
            {
                if (m > L / 2)
                    for (int k = 0; m + k < L; ++k)
                        chunk[static_cast<size_t>(m + k)] = chunk[static_cast<size_t>(m - 2 - k)];
                else
                    std::fill(chunk.get() + m, chunk.get() + L, 0.0f);
            }
            auto* spectrum = mixture[static_cast<size_t>(c)].get();
            if (!codec.forward(chunk.get(), L, spectrum, cancel))
            {
                error = kCancelled;
                return false;
            }
            for (int f = 0; f < F; ++f)
            {
                if (f % kRowsPerCancelCheck == kRowsPerCancelCheck - 1 && cancelRequested(cancel))
                {
                    error = kCancelled;
                    return false;
                }
                float* row = inputTensor.get() + (static_cast<size_t>(f) * C + c) * T * 2;
                const auto* bins = spectrum + static_cast<size_t>(f) * T;
                for (int t = 0; t < T; ++t)
                {
                    row[2 * t] = bins[t].real();
                    row[2 * t + 1] = bins[t].imag();
                }
            }
        }

        if (cancelRequested(cancel))
        {
            error = kCancelled;
            return false;
        }
        if (!runChunk(inputTensor.get(), outputTensor.get(), error))
            return false;

        std::copy(weights.get(), weights.get() + m, chunkWeights.get());
        if (ramped && pos == 0)
            std::fill(chunkWeights.get(), chunkWeights.get() + std::min(m, r), 1.0f);
        if (ramped && pos + step >= P)
            for (int i = std::max(L - r, 0); i < m; ++i)
                chunkWeights[static_cast<size_t>(i)] = 1.0f;

        for (size_t s = 0; s < S; ++s)
        {
            const float* masks = outputTensor.get() + s * chunkFloats;
            for (int c = 0; c < C; ++c)
            {
                if (cancelRequested(cancel))
                {
                    error = kCancelled;
                    return false;
                }
                const auto* spectrum = mixture[static_cast<size_t>(c)].get();
                for (int f = 0; f < F; ++f)
                {
                    const float* row = masks + (static_cast<size_t>(f) * C + c) * T * 2;
                    const auto base = static_cast<size_t>(f) * T;
                    if (f % kRowsPerCancelCheck == kRowsPerCancelCheck - 1 && cancelRequested(cancel))
                    {
                        error = kCancelled;
                        return false;
                    }
                    if (f == 0 && layout.zeroLowestBin)
                    {
                        std::fill(stemSpectrum.get(), stemSpectrum.get() + T, std::complex<float>());
                        continue;
                    }
                    for (int t = 0; t < T; ++t)
                    {
                        const auto x = spectrum[base + static_cast<size_t>(t)];
                        const float mr = row[2 * t];
                        const float mi = row[2 * t + 1];
                        stemSpectrum[base + static_cast<size_t>(t)] = {x.real() * mr - x.imag() * mi,
                                                                       x.real() * mi + x.imag() * mr};
                    }
                }
                if (!codec.inverse(stemSpectrum.get(), T, L, inverse.get(), cancel))
                {
                    error = kCancelled;
                    return false;
                }
                double* sum = sums[s * static_cast<size_t>(C) + static_cast<size_t>(c)].get();
                for (int i = 0; i < m; ++i)
                    sum[i] +=
                        static_cast<double>(inverse[static_cast<size_t>(i)]) * chunkWeights[static_cast<size_t>(i)];
            }
        }
        for (int i = 0; i < m; ++i)
            weightSum[static_cast<size_t>(i)] += chunkWeights[static_cast<size_t>(i)];

        const std::int64_t finished = std::min(step, P - pos);
        for (size_t a = 0; a < accumulators; ++a)
        {
            if (cancelRequested(cancel))
            {
                error = kCancelled;
                return false;
            }
            double* sum = sums[a].get();
            auto& out = result[a / static_cast<size_t>(C)][a % static_cast<size_t>(C)];
            for (std::int64_t i = 0; i < finished; ++i)
            {
                const std::int64_t at = pos + i - offset;
                if (at < 0 || at >= n)
                    continue;
                const double w = weightSum[static_cast<size_t>(i)];
                out.push_back(w > kMinWeightSum ? static_cast<float>(sum[i] / w) : 0.0f);
            }
            std::copy(sum + step, sum + L, sum);
            std::fill(sum + (L - step), sum + L, 0.0);
        }
        std::copy(weightSum.get() + step, weightSum.get() + L, weightSum.get());
        std::fill(weightSum.get() + (L - step), weightSum.get() + L, 0.0);

        if (progress)
            progress(static_cast<double>(j + 1) / static_cast<double>(K));
    }

    stems = std::move(result);
    return true;
}
} // namespace sw
