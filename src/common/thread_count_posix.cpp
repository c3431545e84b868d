// The default thread count on Linux: what the process may really run on, so that a run in a
// container or under `taskset` does not start threads that only wait for a processor.
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/thread_count.h"

namespace morvel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cgroup of the process for a controller: "/" and the path after the second colon of the
// line of /proc/self/cgroup whose controller list holds `controller` ("" for cgroup v2).
std::optional<std::string> CgroupPath(const std::string& controller) {
  std::istringstream lines(ReadFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match =
        controller.empty()
            ? controllers.empty()
            : ("," + controllers + ",").find("," + controller + ",") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The smallest quota of the cgroup and of its parents up to `root`; inside a container the
// process's own path may not exist under `root`, and the parents still apply.
template <class ReadQuota>
std::optional<int> SmallestQuota(const std::string& root, std::string path, ReadQuota readQuota) {
  std::optional<int> smallest;
  for (;;) {
    const std::optional<int> quota = readQuota(root + path);
    if (quota && (!smallest || *quota < *smallest)) smallest = quota;
    if (path.empty() || path == "/") return smallest;
    path.erase(path.find_last_of('/') == 0 ? 1 : path.find_last_of('/'));
  }
}

std::optional<int> CgroupProcessors() {
  if (const auto path = CgroupPath("")) {
    const auto quota = SmallestQuota("/sys/fs/cgroup", *path, [](const std::string& dir) {
      return QuotaProcessors(ReadFile(dir + "/cpu.max"));
    });
    if (quota) return quota;
  }
  if (const auto path = CgroupPath("cpu")) {
    return SmallestQuota("/sys/fs/cgroup/cpu", *path, [](const std::string& dir) {
      std::string quota = ReadFile(dir + "/cpu.cfs_quota_us");
      while (!quota.empty() && quota.back() == '\n') quota.pop_back();
      return QuotaProcessors(quota + " " + ReadFile(dir + "/cpu.cfs_period_us"));
    });
  }
  return std::nullopt;
}

int AffinityProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : count;
}

int ComputeDefaultThreads() {
  if (const char* text = std::getenv("MORVEL_THREADS")) {
    if (const auto threads = ParseThreadCount(text)) return *threads;
  }
  int threads = AffinityProcessors();
  if (const auto quota = CgroupProcessors(); quota && *quota < threads) threads = *quota;
  return threads < kMostThreads ? threads : kMostThreads;
}

}  // namespace

int DefaultThreads() noexcept {
  static const int threads = [] {
    try {
      return ComputeDefaultThreads();
    } catch (...) {
      return 1;  // an unreadable system leaves one thread, which always works
    }
  }();
  return threads;
}

}  // namespace morvel
