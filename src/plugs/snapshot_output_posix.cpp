#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

constexpr std::int32_t kAccessDenied = 5;
constexpr std::int32_t kSharingViolation = 32;

// The Windows system error code where one fits, so that both platforms give the same message;
// otherwise errno itself.
std::int32_t ErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EIO:
      return 1117;  // I/O device error; errno 5 would read as "access denied"
    default:
      return error;
  }
}

// What the name holds now: nothing, or a plain file that this process may write.
std::int32_t CheckReplaceable(const std::string& fileName, mode_t& mode) {
  struct stat status {};
  if (::lstat(fileName.c_str(), &status) == -1) return errno == ENOENT ? 0 : ErrorCode(errno);
  if (S_ISDIR(status.st_mode)) return kAccessDenied;
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  if (::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) == -1) return ErrorCode(errno);
  mode = status.st_mode & 07777;
  return 0;
}

}  // namespace

SnapshotOutput::~SnapshotOutput() {
  if (handle_ == -1) return;
  // Removed while still locked, so that no other writer's temporary file goes instead.
  ::unlink(temporaryName_.c_str());
  ::close(static_cast<int>(handle_));
}

std::int32_t SnapshotOutput::Open(const std::string& fileName) {
  mode_t mode = 0666;
  if (const std::int32_t code = CheckReplaceable(fileName, mode); code != 0) return code;
  std::string temporaryName = TemporaryFileName(fileName);
  if (temporaryName.empty()) return kPathNotFound;
  // Not following a link, and not waiting for a reader should a pipe lie there.
  const int fd = ::open(temporaryName.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
  // A link gives ELOOP, a pipe without a reader ENXIO.
  if (fd == -1) return errno == ELOOP || errno == ENXIO ? kNotRegularFile : ErrorCode(errno);
  struct stat status {};
  std::int32_t code = 0;
  if (::fstat(fd, &status) == -1) {
    code = ErrorCode(errno);
  } else if (!S_ISREG(status.st_mode)) {
    code = kNotRegularFile;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
    // Another writer is filling this temporary file: it must not be emptied under it.
    code = errno == EWOULDBLOCK ? kSharingViolation : ErrorCode(errno);
  }
  if (code != 0) {
    ::close(fd);
    return code;
  }
  handle_ = fd;
  fileName_ = fileName;
  temporaryName_ = std::move(temporaryName);
  // From here the temporary file is ours: a failure removes it.
  if (::ftruncate(fd, 0) == -1 || ::fchmod(fd, mode) == -1) {
    code = ErrorCode(errno);
    ::unlink(temporaryName_.c_str());
    ::close(fd);
    handle_ = -1;
  }
  return code;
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
  std::int32_t code = 0;
  if (::rename(temporaryName_.c_str(), fileName_.c_str()) == -1) {
    code = ErrorCode(errno);
    ::unlink(temporaryName_.c_str());
  }
  // A close that fails (data the disk did not take) after the rename still leaves a whole file
  // or none: the error is reported either way.
  if (::close(fd) == -1 && code == 0) code = ErrorCode(errno);
  return code;
}

}  // namespace morvel
