/*
 * Writes a file under a hidden temporary name beside its target and renames it over the target
 * only in Commit. The constructor checks the target, makes the temporary file with mkstemp and
 * records its path in a fixed slot table that a SIGINT or SIGTERM handler reads to unlink
 * leftovers. Write keeps the first error, Commit flushes, closes and renames, and the destructor
 * removes an uncommitted file; each of these ends clears the slot.
 */
#include "replaced_file.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "morvel/error.h"

namespace morvel::cli {
namespace {

// The temporary files that a signal must remove: plain buffers, since the handler may only make
// async-signal-safe calls.
constexpr int kSlots = 4;
char pending[kSlots][4096];
volatile std::sig_atomic_t used[kSlots];

// Unlinks every registered path, then restores the default action and raises the signal again, so
// the process ends as that signal would have ended it.
void RemovePendingAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (used[i] != 0) ::unlink(pending[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installs the handler once, on the first call, and returns the slot index, or -1 when all four
// slots are taken or the path and its terminator do not fit in 4096 bytes; such a file is then not
// removed on a signal.
int Register(const std::string& path) {
  static const bool handled = [] {
    struct sigaction action {};
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
  }();
  (void)handled;
  for (int i = 0; i < kSlots; ++i) {
    if (used[i] == 0 && path.size() < sizeof pending[i]) {
      std::memcpy(pending[i], path.c_str(), path.size() + 1);
      used[i] = 1;
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) used[slot] = 0;
}

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw Error(path + ": cannot write: " + reason);
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) Fail(path_, "it is a directory");
    if (!S_ISREG(status.st_mode)) Fail(path_, "it is not a regular file");
    if (::access(path_.c_str(), W_OK) != 0) Fail(path_, std::strerror(errno));
  }
  const std::filesystem::path target(path_);
  if (!target.has_filename()) Fail(path_, "no file name");
  // For /out/run.csv the template is /out/.run.csv.XXXXXX, in the same directory, so the later
  // rename stays within one file system.
  std::filesystem::path temporary = target.parent_path() / ("." + target.filename().string() + ".XXXXXX");
  temporaryPath_ = temporary.string();
  // A signal between making the file and registering it would leave the file behind.
  sigset_t signals;
  sigset_t previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
  const int fd = ::mkstemp(temporaryPath_.data());
  // Saved before pthread_sigmask can change errno.
  const int makeError = errno;
  if (fd != -1) slot_ = Register(temporaryPath_);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd == -1) Fail(path_, std::strerror(makeError));
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporaryPath_.c_str());
    Unregister(slot_);
    Fail(path_, std::strerror(error));
  }
  // A file made by the command gets the usual permissions, not mkstemp's private ones.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, S_ISREG(status.st_mode) ? status.st_mode & 07777 : 0666 & ~mask);
}

ReplacedFile::~ReplacedFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  ::unlink(temporaryPath_.c_str());
  Unregister(slot_);
}

void ReplacedFile::Write(std::string_view text) {
  if (writeError_ != 0) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    writeError_ = errno != 0 ? errno : EIO;
  }
}

void ReplacedFile::Commit() {
  FILE* file = file_;
  file_ = nullptr;
  // errno is cleared first so that a failure which sets none can be told apart and reported as
  // data that did not reach the file.
  errno = 0;
  const bool written = writeError_ == 0 && std::fflush(file) == 0 && !std::ferror(file);
  const int writeError = writeError_ != 0 ? writeError_ : errno;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!written || !closed) {
    ::unlink(temporaryPath_.c_str());
    Unregister(slot_);
    const int error = !written ? writeError : closeError;
    Fail(path_, error != 0 ? std::strerror(error) : "the data did not all reach the file");
  }
  if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporaryPath_.c_str());
    Unregister(slot_);
    Fail(path_, std::strerror(error));
  }
  Unregister(slot_);
}

}  // namespace morvel::cli
