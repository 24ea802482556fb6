/*
 * Keeps one process-wide count of claimed bytes under a limit. A Claim adds its bytes by
 * compare-and-exchange, without a mutex, and takes them off when it is released or destroyed.
 * Moving a Claim empties the source, so the bytes are given back once.
 */
#include "making/MemoryBudget.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace sw::memorybudget
{
namespace
{
    std::atomic<std::uint64_t> limitForTests{0};
    std::atomic<std::uint64_t> claimedBytes{0};
} // namespace

std::uint64_t limit()
{
    if (const auto set = limitForTests.load(); set > 0)
        return set;
    return (std::uint64_t) std::max(0, juce::SystemStats::getMemorySizeInMegabytes()) * (1024u * 1024u) / 2u;
}

Claim::Claim(std::uint64_t bytes)
{
    const auto most = limit();
    auto now = claimedBytes.load();
    do
    {
        // Subtracting from most cannot wrap, as now + bytes could: with a limit of 100 and 70
        // claimed, 40 is refused because 70 > 60. A failed exchange reloads now, so the test
        // repeats.
        if (bytes > most || now > most - bytes)
            return;
    } while (!claimedBytes.compare_exchange_weak(now, now + bytes));
    held = bytes;
    ok = true;
}

Claim::~Claim()
{
    release();
}

Claim::Claim(Claim&& other) noexcept : held(std::exchange(other.held, 0)), ok(std::exchange(other.ok, false)) {}

Claim& Claim::operator=(Claim&& other) noexcept
{
    if (this != &other)
    {
        release();
        held = std::exchange(other.held, 0);
        ok = std::exchange(other.ok, false);
    }
    return *this;
}

void Claim::release()
{
    if (held > 0)
        claimedBytes.fetch_sub(std::exchange(held, 0));
}

namespace detail
{
    void setLimit(std::uint64_t bytes)
    {
        limitForTests.store(bytes);
    }
    std::uint64_t claimed()
    {
        return claimedBytes.load();
    }
} // namespace detail
} // namespace sw::memorybudget
