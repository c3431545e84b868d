// Morvel.dll as a host that is not built with mingw sees it: loaded by name, called through its
// entry points (32-bit: stdcall on a stack aligned to 4 bytes only; 64-bit: the Windows x64
// convention), failing with a structured exception.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace wintest {

enum class Export { kPlugsPict, kPlugs, kPforez, kForez };

struct ExportInfo {
  Export id;
  const char* name;
  WORD ordinal;
  std::uint32_t argumentCount;
  std::uint32_t stdcallBytes;  // the argument block that the 32-bit export removes
};

inline constexpr ExportInfo kExports[] = {
    {Export::kPlugsPict, "PlugsPict", 1, 6, 52},
    {Export::kPlugs, "Plugs", 2, 6, 52},
    {Export::kPforez, "Pforez", 3, 11, 52},
    {Export::kForez, "forez", 4, 11, 136},
};

const ExportInfo& InfoOf(Export id);

// Morvel.dll from the directory of the test host, loaded once.
HMODULE Library();

// The arguments of one call, each as the bytes of its value; the call passes them as the
// convention of the width asks (a VARIANT by value: its whole self on the 32-bit stack, the
// address of the caller's copy on x64).
class Arguments {
 public:
  template <class T>
  Arguments& Add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    values_.emplace_back(bytes, bytes + sizeof value);
    return *this;
  }
  const std::vector<std::vector<unsigned char>>& values() const { return values_; }

 private:
  std::vector<std::vector<unsigned char>> values_;
};

inline constexpr DWORD kFailureCode = 0xE04D5256;

// The structured exception by which an export failed.
struct Failure {
  DWORD code = 0;
  DWORD flags = 0;
  DWORD parameterCount = 0;
  std::string message;
};

// Calls the export, found by name, and returns the failure it raised, if any. A 32-bit call
// has its stack pointer at `misalignment` modulo 16 (hosts of other compilers keep only 4-byte
// alignment) and checks that the export removed exactly its argument block; an x64 call checks
// that the export kept the callee-saved registers (RBX, RBP, RDI, RSI, R12-R15, XMM6-XMM15).
std::optional<Failure> Call(Export id, const Arguments& arguments, std::uint32_t misalignment = 4);

// Calls the export and reports a failure that it raised.
bool Succeeds(Export id, const Arguments& arguments, std::uint32_t misalignment = 4);

// The message of the failure that the call raised, checking the form of the exception, or
// "(no failure)".
std::string FailureMessage(Export id, const Arguments& arguments);

}  // namespace wintest
