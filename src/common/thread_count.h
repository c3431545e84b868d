// How many threads a run may take.
#pragma once

#include <optional>
#include <string_view>

namespace morvel {

// The most threads a run may ask for: far beyond any machine's cores, and small enough that
// per-thread storage stays small.
inline constexpr int kMostThreads = 256;

// The threads a run takes when its caller leaves the choice to the library: MORVEL_THREADS when
// it holds a whole number from 1 up, otherwise the processors the process may run on (its CPU
// affinity), or fewer when its cgroup's CPU quota grants fewer. Read once per process. The
// Windows DLL starts no threads: 1 there.
int DefaultThreads() noexcept;

// `requested` threads (at most kMostThreads), or DefaultThreads() for 0. A negative count is
// refused with a morvel::Error.
int RunThreads(int requested);

// A whole number from 1 up, as MORVEL_THREADS holds it; nothing for anything else.
std::optional<int> ParseThreadCount(std::string_view text) noexcept;

// The processors a cgroup's CPU quota grants, rounded up, from its cgroup v2 "cpu.max" line
// ("150000 100000" grants 2); nothing without a quota ("max 100000") or for anything unreadable.
std::optional<int> QuotaProcessors(std::string_view cpuMax) noexcept;

}  // namespace morvel
