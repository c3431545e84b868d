// One call of an export by the calling convention of the host's width: the argument storage is
// prepared before the call, so that a failure, which jumps back over the call, leaves nothing
// of it behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "morvel_dll.h"

namespace wintest {

class NativeCall {
 public:
  NativeCall(const ExportInfo& info, const Arguments& arguments);
  // Calls `function` and checks what the convention asks of the callee (see Call).
  void Run(FARPROC function, std::uint32_t misalignment);

 private:
  const ExportInfo& info_;
  std::vector<std::uint64_t> words_;  // the 32-bit stack block, or one slot per x64 argument
  std::vector<std::vector<std::uint64_t>> copies_;  // x64: the caller's copies of large values
};

}  // namespace wintest
