#include "core/PluginProcessor.h"

#include "core/WickGlobalSettings.h"
#include "engine/LfoWaveNames.h"
#include "engine/SyncTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Raw = sw::RawParameters;

constexpr int kLastMethod = 3;
constexpr int kLastFilterType = 3;
constexpr int kLastKeyTrack = 2;
constexpr float kKeyTrackStep = 0.5f; // key tracking per key-track index
constexpr int kMaxUnison = 8;
constexpr int kLastSyncLength = static_cast<int>(sw::movesync::kLengths.size()) - 1;
constexpr int kLastEvenLength = static_cast<int>(sw::movesync::kEven.size()) - 1;
constexpr int kLastLfoWave = static_cast<int>(sw::kLfoWaveNames.size()) - 1;
constexpr int kLastBeatDivision = static_cast<int>(sw::kBeatDivisions.size()) - 1;
constexpr double kQuartersInWhole = 4.0;

// The whole part of a finite value, dropping the fraction. Saturates at the int32 range instead of
// overflowing, so a stray huge raw value converts without undefined behaviour; every value inside that
// range converts exactly as a plain cast would.
int32_t wholePart(float value) noexcept
{
    constexpr float kTwoTo31 = 2147483648.0f;
    if (value >= kTwoTo31)
        return std::numeric_limits<int32_t>::max();
    if (value < -kTwoTo31)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A choice index: hosts store whole indexes, so the fraction is dropped rather than rounded.
int32_t choice(float value, int last) noexcept
{
    return std::clamp(wholePart(value), 0, last);
}

// A count a host may have written with a fraction: nearest whole number, halves away from zero.
int32_t roundedCount(float value, int first, int last) noexcept
{
    return std::clamp(wholePart(std::round(value)), first, last);
}

bool isOn(float value) noexcept
{
    return value > 0.5f;
}

float percent(float value) noexcept
{
    return value / 100.0f;
}
} // namespace

sw::EngineSettings SorrelwickProcessor::readSettings() const noexcept
{
    // One relaxed load per value: the record need not be consistent across values a host changes while
    // it is read.
    const auto& p = rawParameters;
    sw::EngineSettings s;

    s.method = choice(p[Raw::method], kLastMethod);
    s.speed = std::exp2(static_cast<double>(p[Raw::speed]));
    s.phase = percent(p[Raw::phase]);
    s.onset = percent(p[Raw::onset]);
    s.steady = percent(p[Raw::steady]);
    s.coarse = p[Raw::coarse];
    s.fine = p[Raw::fine];
    s.snap = isOn(p[Raw::snap]);
    s.rootAuto = isOn(p[Raw::rootAuto]);
    s.rootNote = wholePart(p[Raw::rootNote]);
    s.attack = p[Raw::attack];
    s.release = p[Raw::release];
    s.decay = p[Raw::decay];
    s.sustain = percent(p[Raw::sustain]);
    s.velocity = static_cast<double>(p[Raw::velocity]) / 100.0;
    s.volume = p[Raw::volume];
    s.pan = std::clamp(percent(p[Raw::pan]), -1.0f, 1.0f);
    s.spread = std::clamp(percent(p[Raw::spread]), 0.0f, 1.0f);
    s.analog = std::clamp(percent(p[Raw::analog]), 0.0f, 1.0f);
    s.fluctuations = std::clamp(percent(p[Raw::fluctuations]), 0.0f, 1.0f);
    s.voices = roundedCount(p[Raw::voices], 1, sw::LoopEngine::kMaxVoices);
    s.unison = roundedCount(p[Raw::unison], 1, kMaxUnison);

    s.filterOn = isOn(p[Raw::filterOn]);
    s.filterType = choice(p[Raw::filterType], kLastFilterType);
    s.filterSlope24 = isOn(p[Raw::filterSlope]);
    s.cutoff = p[Raw::cutoff];
    s.resonance = percent(p[Raw::resonance]);
    s.envAmount = percent(p[Raw::envAmount]);
    s.filterVelocity = percent(p[Raw::filterVelocity]);
    s.keyTrack = static_cast<float>(choice(p[Raw::keyTrack], kLastKeyTrack)) * kKeyTrackStep;
    s.fAttack = p[Raw::fAttack];
    s.fDecay = p[Raw::fDecay];
    s.fRelease = p[Raw::fRelease];
    s.fSustain = percent(p[Raw::fSustain]);

    s.sync = isOn(p[Raw::sync]);
    s.syncLength = choice(p[Raw::syncLength], kLastSyncLength);
    s.syncEven = isOn(p[Raw::syncEven]);
    s.syncEvenLength = choice(p[Raw::syncEvenLength], kLastEvenLength);
    // From here on the engine needs only syncLength.
    if (s.syncEven)
        s.syncLength = sw::movesync::kEven[static_cast<size_t>(s.syncEvenLength)];

    for (int n = 0; n < sw::EngineSettings::kNumLfos; ++n)
    {
        const auto at = [n](Raw::Id first) { return static_cast<Raw::Id>(first + n * Raw::kLfoStride); };
        auto& lfo = s.lfos[static_cast<size_t>(n)];
        lfo.wave = choice(p[at(Raw::lfo1Wave)], kLastLfoWave);
        lfo.rate = p[at(Raw::lfo1Rate)];
        lfo.smooth = p[at(Raw::lfo1Smooth)];
        lfo.fade = p[at(Raw::lfo1Fade)];
        lfo.retrig = isOn(p[at(Raw::lfo1Retrig)]);
        lfo.sync = isOn(p[at(Raw::lfo1Sync)]);
        lfo.div = choice(p[at(Raw::lfo1Div)], kLastBeatDivision);
    }

    s.hostBpm = hostBpm.load(std::memory_order_relaxed);
    s.barQuarters = hostBarQuarters.load(std::memory_order_relaxed);
    s.beatQuarters = kQuartersInWhole / std::max(1, hostTimeSigDenominator.load(std::memory_order_relaxed));
    s.nameRootNote = nameRootNote.load(std::memory_order_relaxed);
    return s;
}

void SorrelwickProcessor::applyMaxVoices()
{
    auto* voices = parameters.getParameter(Raw::kIds[Raw::voices]);
    if (voices == nullptr)
        return;
    const int maxVoices = sw::WickGlobalSettings::instance().maxVoices.load();
    voices->setValueNotifyingHost(voices->convertTo0to1(static_cast<float>(maxVoices)));
}
