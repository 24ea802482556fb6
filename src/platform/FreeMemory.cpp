/*
 * Asks glibc to give its unused heap memory back to the system.
 */
#include "platform/FreeMemory.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sw::platform
{
void returnFreeMemory() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace sw::platform
