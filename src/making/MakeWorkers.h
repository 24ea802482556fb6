#pragma once

#include "making/RealFFT.h"

#include <functional>
#include <memory>
#include <vector>

namespace sw
{
// The fan-out of MAKE's heavy stages (and of a stored sound's rebuild) over standard threads. Threads
// live only during one forEach; the set owns one RealFFT per thread that may take part, cache 0 being
// the calling thread's. Used from one thread at a time (the MAKE or rebuild job's thread).
class MakeWorkers
{
public:
    using Task = std::function<void(int task, RealFFT& fft)>;

    // count = min(logical processors, n > 0 ? n : (processors > 2 ? processors - 1 : 1)).
    explicit MakeWorkers(int n);
    MakeWorkers(int n, int logicalProcessors);
    ~MakeWorkers();

    static int countFor(int n, int logicalProcessors);

    // Threads one forEach may use, the calling thread included; at least 1.
    int count() const { return (int) caches.size(); }

    // The FFT cache of thread w (0 = the calling thread).
    RealFFT& fft(int w) { return *caches[(size_t) w]; }

    // Calls fn(t, cache) once for each t in 0..n-1 on min(n, count) threads (T - 1 new ones and the
    // caller) and returns when all calls have returned. Every task must write only its own outputs.
    // When a task throws, no further task is started, the threads are joined and the first exception
    // is rethrown here.
    void forEach(int n, const Task& fn);

private:
    std::vector<std::unique_ptr<RealFFT>> caches;
};
} // namespace sw
