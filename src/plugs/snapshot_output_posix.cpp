#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

constexpr std::int32_t kSharingViolation = 32;

// The Windows system error code where one fits, so that both platforms give the same message;
// otherwise errno itself.
std::int32_t ErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;  // path not found
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;  // access denied
    case EIO:
      return 1117;  // I/O device error; errno 5 would read as "access denied"
    default:
      return error;
  }
}

}  // namespace

SnapshotOutput::~SnapshotOutput() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::int32_t SnapshotOutput::Open(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd == -1) return ErrorCode(errno);
  // Lock before truncating: a second writer must fail without emptying a file that the first
  // one is still writing. Devices (/dev/null) are shared by everyone and neither locked nor
  // truncated.
  std::int32_t code = 0;
  struct stat status {};
  if (::fstat(fd, &status) == -1) {
    code = ErrorCode(errno);
  } else if (S_ISREG(status.st_mode)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
      code = errno == EWOULDBLOCK ? kSharingViolation : ErrorCode(errno);
    } else if (::ftruncate(fd, 0) == -1) {
      code = ErrorCode(errno);
    }
  }
  if (code != 0) {
    ::close(fd);
    return code;
  }
  handle_ = fd;
  return 0;
}

std::int32_t SnapshotOutput::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    if (written == -1) {
      if (errno == EINTR) continue;
      return ErrorCode(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::int32_t SnapshotOutput::Close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  // The descriptor is gone even when close reports an error, so it is never closed twice.
  return ::close(fd) == -1 ? ErrorCode(errno) : 0;
}

}  // namespace morvel
