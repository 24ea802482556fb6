#pragma once

#include <memory>

namespace sw::platform
{
// The host's audio workgroup: real-time threads that join it are scheduled together with the host's
// audio thread. Hosts on Linux offer none, so a default handle is empty and joining it does nothing.
class AudioWorkgroup
{
public:
    AudioWorkgroup() = default;

    bool isValid() const noexcept { return handle != nullptr; }
    bool operator==(const AudioWorkgroup& other) const noexcept { return handle == other.handle; }

    // Opaque native handle; null for none.
    const void* nativeHandle() const noexcept { return handle.get(); }

private:
    std::shared_ptr<const void> handle;
};

// What a thread keeps while it is a member of a workgroup; leaving clears it. A membership belongs to the
// thread that joined, so a token is neither copied nor moved: each worker owns its own.
class WorkgroupToken
{
public:
    WorkgroupToken() = default;
    WorkgroupToken(const WorkgroupToken&) = delete;
    WorkgroupToken& operator=(const WorkgroupToken&) = delete;

    bool isJoined() const noexcept { return joined != nullptr; }

private:
    friend bool joinWorkgroup(const AudioWorkgroup&, WorkgroupToken&) noexcept;
    friend void leaveWorkgroup(WorkgroupToken&) noexcept;
    const void* joined = nullptr;
};

// Real-time thread: joins the calling thread to `group`; false (and nothing joined) for an empty handle.
bool joinWorkgroup(const AudioWorkgroup& group, WorkgroupToken& token) noexcept;
// Real-time thread: leaves the workgroup the token holds, if any.
void leaveWorkgroup(WorkgroupToken& token) noexcept;
} // namespace sw::platform
