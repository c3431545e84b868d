// The file behind a snapshot, one implementation per platform (snapshot_output_posix.cpp,
// snapshot_output_win32.cpp). The text goes to a temporary file beside it, which replaces the
// file only when it is complete: a failed, full or killed write never leaves a cut file under
// the name, and a file that was there stays as it was. Failures are reported as Windows system
// error codes where one fits (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 32 sharing violation), kNotRegularFile, or the platform's own code; 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvel {

// The Windows code for a path that does not exist or cannot be one (too long, a file part
// missing), which both platforms report.
inline constexpr std::int32_t kPathNotFound = 3;
// The name exists but is no plain file (a symbolic link, a pipe, a device): never written.
inline constexpr std::int32_t kNotRegularFile = -1;

// The temporary file of `fileName`: ".NAME.tmp" in the same directory, or "" for a name
// without a file part.
std::string TemporaryFileName(const std::string& fileName);

class SnapshotOutput {
 public:
  SnapshotOutput() = default;
  SnapshotOutput(const SnapshotOutput&) = delete;
  SnapshotOutput& operator=(const SnapshotOutput&) = delete;
  ~SnapshotOutput();  // an unfinished file is removed; `fileName` keeps what it held

  // Prepares to replace `fileName`, which must be a plain file, writable, or absent. While a
  // writer holds the temporary file, other writers of the same name are kept out (32).
  std::int32_t Open(const std::string& fileName);
  std::int32_t Write(const char* data, std::size_t size);
  // Closes the temporary file and renames it to the file's name.
  std::int32_t Close();

 private:
  std::intptr_t handle_ = -1;
  std::string fileName_;
  std::string temporaryName_;
};

}  // namespace morvel
