#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace sw
{
// What the made-loop views know of the 32 voice slots: one key per slot, rewritten by the engine after
// every rendered chunk. A plain value; the editor keeps its own copy.
struct VoiceSnapshot
{
    static constexpr int kNumKeys = 32;

    struct Key
    {
        int32_t state = 0;          // 0 silent; 1 sounding, key held, not fading; 2 any other sounding voice
        int32_t method = 0;         // the voice's method
        int32_t note = 60;          // MIDI note
        float onsetSeconds = -1.0f; // seconds into the onset, -1 once past it or without one
        float cyclePhase = 0.0f;    // 0..1 in the movement cycle
        int32_t cycles = 0;         // movement cycles completed
        float ageSeconds = 0.0f;    // since the voice started
        float loopSeconds = 0.0f;   // played in the loop part, 0 during the onset
        float loopPosition = 0.0f;  // play position as a fraction of the loop length

        // Bit for bit: the engine only asks whether a key changed since it was last published, and a
        // byte compare of nine 4-byte fields costs a few vector instructions where float compares branch.
        friend bool operator==(const Key& a, const Key& b) noexcept { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
    };
    static_assert(sizeof(Key) == 9 * 4, "Key must stay free of padding for its byte compare");

    std::array<Key, kNumKeys> keys{};

    bool anyPlaying() const noexcept
    {
        for (const auto& k : keys)
            if (k.state != 0)
                return true;
        return false;
    }
};

// The engine's published snapshot, handed from the audio thread to the editor through a sequence lock:
// the writer never waits, the reader retries a few times and otherwise keeps the copy it has. Every field
// is a relaxed atomic, so a torn read is detected, never undefined.
class VoiceSnapshotSlot
{
public:
    static constexpr int kReadTries = 4;

    // Audio thread only (one writer).
    void publish(const VoiceSnapshot& s) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        const uint32_t seq = sequence.load(relaxed);
        sequence.store(seq + 1, relaxed); // odd: a write is under way
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto& k = s.keys[i];
            auto& a = keys[i];
            a.state.store(k.state, relaxed);
            a.method.store(k.method, relaxed);
            a.note.store(k.note, relaxed);
            a.onsetSeconds.store(k.onsetSeconds, relaxed);
            a.cyclePhase.store(k.cyclePhase, relaxed);
            a.cycles.store(k.cycles, relaxed);
            a.ageSeconds.store(k.ageSeconds, relaxed);
            a.loopSeconds.store(k.loopSeconds, relaxed);
            a.loopPosition.store(k.loopPosition, relaxed);
        }
        sequence.store(seq + 2, std::memory_order_release);
    }

    // Any thread but the audio thread: copies a consistent snapshot into `into` and returns true, or
    // leaves `into` unchanged and returns false when every try met a write under way.
    bool read(VoiceSnapshot& into) const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        for (int attempt = 0; attempt < kReadTries; ++attempt)
        {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            VoiceSnapshot copy;
            for (size_t i = 0; i < keys.size(); ++i)
            {
                const auto& a = keys[i];
                auto& k = copy.keys[i];
                k.state = a.state.load(relaxed);
                k.method = a.method.load(relaxed);
                k.note = a.note.load(relaxed);
                k.onsetSeconds = a.onsetSeconds.load(relaxed);
                k.cyclePhase = a.cyclePhase.load(relaxed);
                k.cycles = a.cycles.load(relaxed);
                k.ageSeconds = a.ageSeconds.load(relaxed);
                k.loopSeconds = a.loopSeconds.load(relaxed);
                k.loopPosition = a.loopPosition.load(relaxed);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(relaxed) == before)
            {
                into = copy;
                return true;
            }
        }
        return false;
    }

private:
    struct AtomicKey
    {
        std::atomic<int32_t> state{0}, method{0}, note{60};
        std::atomic<float> onsetSeconds{-1.0f}, cyclePhase{0.0f};
        std::atomic<int32_t> cycles{0};
        std::atomic<float> ageSeconds{0.0f}, loopSeconds{0.0f}, loopPosition{0.0f};
    };

    std::array<AtomicKey, VoiceSnapshot::kNumKeys> keys{};
    std::atomic<uint32_t> sequence{0};
};

// The lead voice's band gains as the editor draws them: written by the task that renders the lead voice,
// read by the editor without a lock, each value on its own (relaxed).
struct LiveBandGains
{
    static constexpr int kMaxBands = 48;

    std::atomic<int32_t> count{0}; // bands written, 0..48
    std::array<std::atomic<float>, kMaxBands> left{}, right{};
    std::atomic<bool> fresh{false};         // written in the chunk being rendered
    std::atomic<bool> freshPrevious{false}; // written in the last finished chunk: what the editor tests
};

// The lead voice's last filter values, shared the same way.
struct LiveFilter
{
    std::atomic<float> cutoffHz{0.0f};
    std::atomic<float> resonance{0.0f}; // clamped to 0..1
    std::atomic<bool> fresh{false};
    std::atomic<bool> freshPrevious{false};
};
} // namespace sw
