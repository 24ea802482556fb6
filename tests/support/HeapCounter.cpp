/*
 * Puts counting versions of the C allocation functions in front of glibc's and passes each call on
 * to it. A HeapCounter clears the counts and raises a flag while it lives; the functions read that
 * flag on their own thread, so the work of other threads is not counted.
 */
#include "HeapCounter.h"

#include <cstddef>

namespace
{
// Constant-initialised, so no constructor has to run when malloc first reads them on a thread.
thread_local bool counting = false;
thread_local int allocationCalls = 0;
thread_local int freeCalls = 0;
} // namespace

#if !defined(SW_TEST_NO_HEAP_COUNTER) && defined(__GLIBC__)
extern "C"
{
void* __libc_malloc(std::size_t) noexcept;
void* __libc_calloc(std::size_t, std::size_t) noexcept;
void* __libc_realloc(void*, std::size_t) noexcept;
void __libc_free(void*) noexcept;

void* malloc(std::size_t size) noexcept
{
    if (counting)
        ++allocationCalls;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (counting)
        ++allocationCalls;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    if (counting)
        ++allocationCalls;
    return __libc_realloc(p, size);
}
void free(void* p) noexcept
{
    if (counting && p != nullptr)
        ++freeCalls;
    __libc_free(p);
}
}
#endif

namespace sw::test
{
HeapCounter::HeapCounter() noexcept
{
    allocationCalls = 0;
    freeCalls = 0;
    counting = true;
}

HeapCounter::~HeapCounter()
{
    counting = false;
}

int HeapCounter::allocations() const noexcept
{
    return allocationCalls;
}

int HeapCounter::frees() const noexcept
{
    return freeCalls;
}
} // namespace sw::test
