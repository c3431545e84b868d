// The memory a process may still take on Linux. Everything here reads small files into buffers
// on the stack: it runs when memory may already be short and must not throw.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/memory_limit.h"

namespace morvel {
namespace {

constexpr std::uint64_t kUnlimited = UINT64_MAX;

// The start of the file at `path`, NUL-terminated; false when it cannot be read.
bool ReadFileStart(const char* path, char* buffer, std::size_t size) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  std::size_t filled = 0;
  while (filled + 1 < size) {
    const ssize_t got = ::read(fd, buffer + filled, size - 1 - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  buffer[filled] = '\0';
  return filled > 0;
}

// The decimal number at the start of `text`; false for anything else ("max", say).
bool ParseCount(const char* text, std::uint64_t& value) noexcept {
  if (*text < '0' || *text > '9') return false;
  value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = SaturatingSum(SaturatingProduct(value, 10), static_cast<std::uint64_t>(*text - '0'));
  }
  return true;
}

bool ReadCount(const char* path, std::uint64_t& value) noexcept {
  char text[64];
  return ReadFileStart(path, text, sizeof text) && ParseCount(text, value);
}

// The headroom under the limits of a control group and of every group above it. A container
// sees only part of the group's path, so levels whose files are missing are skipped.
std::uint64_t GroupHeadroom(const char* mount, const char* group, const char* limitFile,
                            const char* usageFile) noexcept {
  char path[4096];
  const int length = std::snprintf(path, sizeof path, "%s%s", mount, group);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return kUnlimited;
  std::size_t end = static_cast<std::size_t>(length);
  while (end > 0 && path[end - 1] == '/') --end;
  const std::size_t mountEnd = std::strlen(mount);
  std::uint64_t headroom = kUnlimited;
  while (true) {
    char file[4200];
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    std::snprintf(file, sizeof file, "%.*s/%s", static_cast<int>(end), path, limitFile);
    if (ReadCount(file, limit)) {
      std::snprintf(file, sizeof file, "%.*s/%s", static_cast<int>(end), path, usageFile);
      if (!ReadCount(file, usage)) usage = 0;
      headroom = std::min(headroom, limit > usage ? limit - usage : 0);
    }
    if (end <= mountEnd) break;
    while (end > mountEnd && path[end - 1] != '/') --end;
    while (end > mountEnd && path[end - 1] == '/') --end;
  }
  return headroom;
}

// The memory control groups of the process, from /proc/self/cgroup: "0::/path" for cgroup v2,
// "N:...memory...:/path" for v1.
std::uint64_t ControlGroupHeadroom() noexcept {
  char lines[8192];
  if (!ReadFileStart("/proc/self/cgroup", lines, sizeof lines)) return kUnlimited;
  std::uint64_t headroom = kUnlimited;
  for (char* line = lines; *line != '\0';) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next = '\0';
    char* controllers = std::strchr(line, ':');
    char* group = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
    if (group != nullptr) {
      *group++ = '\0';
      ++controllers;
      if (std::strcmp(line, "0") == 0 && *controllers == '\0') {
        headroom = std::min(headroom, GroupHeadroom("/sys/fs/cgroup", group, "memory.max",
                                                    "memory.current"));
      } else if (std::strstr(controllers, "memory") != nullptr) {
        headroom = std::min(headroom,
                            GroupHeadroom("/sys/fs/cgroup/memory", group,
                                          "memory.limit_in_bytes", "memory.usage_in_bytes"));
      }
    }
    if (next == nullptr) break;
    line = next + 1;
  }
  return headroom;
}

// MemAvailable of /proc/meminfo, or the physical memory where the kernel does not report it.
std::uint64_t SystemAvailable() noexcept {
  char text[8192];
  if (ReadFileStart("/proc/meminfo", text, sizeof text)) {
    const char* field = std::strstr(text, "MemAvailable:");
    std::uint64_t kilobytes = 0;
    if (field != nullptr) {
      field += std::strlen("MemAvailable:");
      while (*field == ' ') ++field;
      if (ParseCount(field, kilobytes)) return SaturatingProduct(kilobytes, 1024);
    }
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return kUnlimited;
  return SaturatingProduct(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize));
}

// The room left under RLIMIT_AS: the limit less the process's present virtual size.
std::uint64_t AddressSpaceHeadroom() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  char text[256];
  std::uint64_t pages = 0;
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (!ReadFileStart("/proc/self/statm", text, sizeof text) || !ParseCount(text, pages) ||
      pageSize <= 0) {
    return limit.rlim_cur;
  }
  const std::uint64_t used = SaturatingProduct(pages, static_cast<std::uint64_t>(pageSize));
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

double ReadMemoryLimitBytes() noexcept {
  const std::uint64_t available =
      std::min({ControlGroupHeadroom(), SystemAvailable(), AddressSpaceHeadroom()});
  return static_cast<double>(available);
}

}  // namespace morvel
