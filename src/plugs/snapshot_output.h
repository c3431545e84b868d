// The file behind a snapshot, one implementation per platform (snapshot_output_posix.cpp,
// snapshot_output_win32.cpp). Failures are reported as Windows system error codes where one
// fits (2 file not found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing
// violation), otherwise as the platform's own code; 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvel {

class SnapshotOutput {
 public:
  SnapshotOutput() = default;
  SnapshotOutput(const SnapshotOutput&) = delete;
  SnapshotOutput& operator=(const SnapshotOutput&) = delete;
  ~SnapshotOutput();  // closes a file that is still open, ignoring errors

  // Creates `fileName`, or empties it when it exists (never appends). While it is open, other
  // writers of the same file are kept out; readers are not.
  std::int32_t Open(const std::string& fileName);
  std::int32_t Write(const char* data, std::size_t size);
  std::int32_t Close();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace morvel
