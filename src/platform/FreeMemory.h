#pragma once

namespace sw::platform
{
// Any thread but the audio thread (it may take milliseconds): hands the memory the allocator holds free
// back to the system. After a large free (a MAKE's or a rebuild's working memory, a replaced sound) the
// allocator keeps much of it mapped for reuse, which shows as resident memory the process does not use.
// On Linux with glibc this trims every arena; elsewhere it does nothing.
void returnFreeMemory() noexcept;
} // namespace sw::platform
