#pragma once

// Counts the heap calls of the calling thread, for tests that prove a real-time path allocates and frees
// nothing. The test binary replaces malloc, calloc, realloc and free once (HeapCounter.cpp); operator new
// and delete reach them through the C library. Sanitizer builds bring their own allocator: there the
// counter is absent and `available` is false, so the tests that need it skip.

namespace sw::test
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SW_TEST_NO_HEAP_COUNTER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SW_TEST_NO_HEAP_COUNTER 1
#endif

#if !defined(SW_TEST_NO_HEAP_COUNTER) && defined(__GLIBC__)
inline constexpr bool kHeapCounterAvailable = true;
#else
inline constexpr bool kHeapCounterAvailable = false;
#endif

// Counts while alive, on the thread that made it; scopes do not nest.
class HeapCounter
{
public:
    HeapCounter() noexcept;
    ~HeapCounter();
    HeapCounter(const HeapCounter&) = delete;
    HeapCounter& operator=(const HeapCounter&) = delete;

    static constexpr bool available = kHeapCounterAvailable;

    // malloc, calloc and realloc calls (operator new included) since the scope began.
    int allocations() const noexcept;
    // free calls with a non-null pointer (operator delete included) since the scope began.
    int frees() const noexcept;
    int total() const noexcept { return allocations() + frees(); }
};
} // namespace sw::test
