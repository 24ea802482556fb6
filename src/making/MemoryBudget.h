#pragma once

#include <cstdint>

namespace sw::memorybudget
{
// The memory MAKE runs and rebuilds of stored sounds may take at once, all instances of the process
// together: half the physical memory. Any thread.
std::uint64_t limit();

// A claim on the process's budget for the life of one MAKE run or rebuild. Granted when the bytes fit
// beside every claim still held; a refused claim holds nothing. Any thread but the audio thread.
class Claim
{
public:
    Claim() = default;
    explicit Claim(std::uint64_t bytes);
    ~Claim();
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    bool granted() const { return ok; }
    // Gives the bytes back early (the destructor does otherwise).
    void release();

private:
    std::uint64_t held = 0;
    bool ok = false;
};

namespace detail
{
    // Test seam: the limit limit() gives; 0 restores half the physical memory. Set only while no MAKE
    // or rebuild runs.
    void setLimit(std::uint64_t bytes);
    // Bytes claimed now, all instances together.
    std::uint64_t claimed();
} // namespace detail
} // namespace sw::memorybudget
