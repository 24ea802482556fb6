#pragma once

// A thread's cancellation by force (pthread_cancel) unwinds its stack like an exception that must not
// be swallowed, and ends the process when it meets a noexcept frame or a std::thread still joinable.
// Hosts do cancel: a JACK client's process thread is cancelled when the client deactivates, even while
// its callback is still inside the plug-in. These helpers keep such an unwinding safe.

#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// After a standard header, so that the library's own macros are known here.
#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace sw::platform
{
#if defined(__GLIBCXX__) && !defined(_WIN32)
// What a cancelled thread unwinds with: a handler that catches everything must rethrow this one.
using ThreadCancellation = abi::__forced_unwind;
#else
struct ThreadCancellation // never thrown where cancellation does not unwind the stack
{
};
#endif

// While alive, the calling thread acts on no cancellation request; one that arrived meanwhile is acted
// upon when the scope ends, once all its work is done. Cheap enough for the audio thread: no system
// call, no lock, no allocation. JACK cancels a client's process thread asynchronously, at whatever
// instruction it is on, when the client deactivates; inside a noexcept frame that ends the process. A
// block held in this scope is cancelled, if at all, at its very end: the destructor may unwind for that
// reason (hence noexcept(false)), so declare the scope first in a function that is not noexcept.
class ScopedNoCancellation
{
public:
    // Not noexcept either: a request that lands while the constructor is still turning cancellation off
    // unwinds from here, and in a noexcept frame that unwinding would end the process.
    //
    // The type goes to deferred as well as the state to disabled. An asynchronous request sends the thread
    // a signal, and the C library (glibc 2.36) acts on that signal by the type alone: one sent just before
    // the state was disabled would otherwise end the thread in the middle of the block. Deferred, it is
    // only recorded, and acted upon when the destructor puts the type back.
    ScopedNoCancellation()
    {
#if !defined(_WIN32)
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previousType);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
#endif
    }
    ~ScopedNoCancellation() noexcept(false)
    {
#if !defined(_WIN32)
        pthread_setcancelstate(previous, nullptr);
        pthread_setcanceltype(previousType, nullptr);
#endif
    }
    ScopedNoCancellation(const ScopedNoCancellation&) = delete;
    ScopedNoCancellation& operator=(const ScopedNoCancellation&) = delete;

private:
    int previous = 0, previousType = 0;
};

// Threads started for one piece of work, joined on every way out of the scope that owns them: a
// std::thread destroyed while joinable ends the process, so the group is joined even when the work
// unwinds (an exception, or the owning thread cancelled while it waits for the group). `stop` is called
// first on such an unwinding, so the threads take no further work.
class JoinedThreads
{
public:
    explicit JoinedThreads(std::function<void()> stopOnUnwind) : stop(std::move(stopOnUnwind)) {}

    ~JoinedThreads()
    {
        if (!anyJoinable())
            return;
        // A destructor is noexcept: joining here must not act on a cancellation request. (Unwinding
        // from a cancellation already, the thread acts on no further one anyway.)
#if !defined(_WIN32)
        int state = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
#endif
        if (stop != nullptr)
            stop();
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
#if !defined(_WIN32)
        // The job threads cancel only at cancellation points (deferred): restoring acts on nothing here.
        pthread_setcancelstate(state, nullptr);
#endif
    }

    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;

    void reserve(size_t n) { threads.reserve(n); }

    // Starts `fn` on a new thread; false (and nothing started) when the system has no thread to give.
    template <typename Fn> bool start(Fn&& fn)
    {
        try
        {
            threads.emplace_back(std::forward<Fn>(fn));
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }

    // Waits for every thread. A cancellation point: a cancelled caller unwinds from here, and the
    // destructor then stops and joins the rest.
    void join()
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    size_t size() const noexcept { return threads.size(); }

private:
    bool anyJoinable() const noexcept
    {
        for (const auto& thread : threads)
            if (thread.joinable())
                return true;
        return false;
    }

    std::function<void()> stop;
    std::vector<std::thread> threads;
};
} // namespace sw::platform
