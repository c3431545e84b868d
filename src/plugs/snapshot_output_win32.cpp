#include <windows.h>

#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

}  // namespace

SnapshotOutput::~SnapshotOutput() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

std::int32_t SnapshotOutput::Open(const std::string& fileName) {
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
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
  return CloseHandle(file) ? 0 : LastError();
}

}  // namespace morvel
