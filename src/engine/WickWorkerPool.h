#pragma once

namespace sw
{
// The real-time worker threads that render voices beside the audio thread. Until they exist the engine
// renders every voice on the calling thread.
class WickWorkerPool
{
public:
    int numWorkers() const noexcept { return 0; }
};
} // namespace sw
