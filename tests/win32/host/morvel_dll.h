// Morvel.dll as a host that is not built with mingw sees it: loaded by name, called through
// stdcall entry points on a stack aligned to 4 bytes only, failing with a structured exception.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

enum class Export { kPlugsPict, kPlugs, kPforez, kForez };

struct ExportInfo {
  Export id;
  const char* name;
  WORD ordinal;
  std::uint32_t argumentBytes;
};

inline constexpr ExportInfo kExports[] = {
    {Export::kPlugsPict, "PlugsPict", 1, 52},
    {Export::kPlugs, "Plugs", 2, 52},
    {Export::kPforez, "Pforez", 3, 52},
    {Export::kForez, "forez", 4, 136},
};

const ExportInfo& InfoOf(Export id);

// Morvel.dll from the directory of the test host, loaded once.
HMODULE Library();

// The argument block of one stdcall call; the first argument lies at the lowest address.
class Arguments {
 public:
  template <class T>
  Arguments& Add(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
    return *this;
  }
  const void* data() const { return bytes_.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
};

inline constexpr DWORD kFailureCode = 0xE04D5256;

// The structured exception by which an export failed.
struct Failure {
  DWORD code = 0;
  DWORD flags = 0;
  DWORD parameterCount = 0;
  std::string message;
};

// Calls the export, found by name, with its stack pointer at `misalignment` modulo 16 (hosts
// of other compilers keep only 4-byte alignment) and checks that it removed exactly its
// argument block. Returns the failure it raised, if any.
std::optional<Failure> Call(Export id, const Arguments& arguments, std::uint32_t misalignment = 4);

// Calls the export and reports a failure that it raised.
bool Succeeds(Export id, const Arguments& arguments, std::uint32_t misalignment = 4);

// The message of the failure that the call raised, checking the form of the exception, or
// "(no failure)".
std::string FailureMessage(Export id, const Arguments& arguments);

}  // namespace wintest
