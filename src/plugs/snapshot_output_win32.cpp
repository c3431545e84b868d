#include <windows.h>

#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

// What the name holds now: nothing, or a plain file that may be written.
std::int32_t CheckReplaceable(const std::string& fileName) {
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kNotRegularFile;
  // The file is replaced by a rename, which fails with "access denied" where the file is open
  // elsewhere; opening it as the writer would (without truncating it) reports the sharing
  // violation that such a writer meets.
  const HANDLE existing = CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(existing);
  return 0;
}

}  // namespace

SnapshotOutput::~SnapshotOutput() {
  if (handle_ == -1) return;
  CloseHandle(AsHandle(handle_));
  DeleteFileA(temporaryName_.c_str());
}

std::int32_t SnapshotOutput::Open(const std::string& fileName) {
  if (const std::int32_t code = CheckReplaceable(fileName); code != 0) return code;
  std::string temporaryName = TemporaryFileName(fileName);
  if (temporaryName.empty()) return ERROR_PATH_NOT_FOUND;
  // Readers may look, other writers are kept out (a sharing violation) while it is open.
  const HANDLE file = CreateFileA(temporaryName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  fileName_ = fileName;
  temporaryName_ = std::move(temporaryName);
  return 0;
}

std::int32_t SnapshotOutput::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr)) return LastError();
    // A synchronous write to a file writes everything or fails; nothing written means the disk
    // took nothing.
    if (written == 0) return ERROR_HANDLE_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

std::int32_t SnapshotOutput::Close() {
  const HANDLE file = AsHandle(handle_);
  handle_ = -1;
  std::int32_t code = CloseHandle(file) ? 0 : LastError();
  if (code == 0 &&
      !MoveFileExA(temporaryName_.c_str(), fileName_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    code = LastError();
  }
  if (code != 0) DeleteFileA(temporaryName_.c_str());
  return code;
}

}  // namespace morvel
