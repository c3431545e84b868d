// The DLL computes under the floating-point settings of the calling thread: neither loading it
// nor calling it sets a mode of its own.
#include <windows.h>
#include <xmmintrin.h>

#include <filesystem>
#include <string>

#include "check.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

struct FloatingPointSettings {
  unsigned short x87 = 0;
  unsigned sse = 0;
  bool operator==(const FloatingPointSettings&) const = default;
};

// The control bits only: the SSE status flags record what a computation raised.
FloatingPointSettings Current() {
  FloatingPointSettings settings;
  asm volatile("fnstcw %0" : "=m"(settings.x87));
  settings.sse = _mm_getcsr() & ~0x3Fu;
  return settings;
}

void Install(const FloatingPointSettings& settings) {
  asm volatile("fldcw %0" : : "m"(settings.x87));
  _mm_setcsr(settings.sse);
}

// Rounding upward in both units, double precision on the x87, every exception masked.
constexpr FloatingPointSettings kRoundingUp = {0x0A7F, 0x5F80};

std::ostream& operator<<(std::ostream& out, const FloatingPointSettings& settings) {
  return out << std::hex << "x87 " << settings.x87 << ", SSE " << settings.sse;
}

Matrix MixedTrain() {
  Value result;
  const Value lengths(DoubleVector({0.7, -0.3, 1.25, 0.5}));
  const Value values(DoubleVector({1, 0.25, -2, 3.5}));
  Arguments arguments;
  arguments.Add(&result.get()).Add(lengths.get()).Add(values.get()).Add(0.37);
  arguments.Add(std::int32_t{23}).Add(std::int32_t{5});
  Succeeds(Export::kPlugs, arguments);
  return ReadResult(result.get());
}

WIN_TEST(LoadingKeepsTheFloatingPointSettingsOfTheThread) {
  // A copy under another name is loaded afresh, start-up code included.
  const ScratchDirectory directory("load");
  char host[MAX_PATH];
  GetModuleFileNameA(nullptr, host, MAX_PATH);
  std::filesystem::copy_file(std::filesystem::path(host).parent_path() / "Morvel.dll",
                             "MorvelCopy.dll");
  const FloatingPointSettings before = Current();
  Install(kRoundingUp);
  const HMODULE copy = LoadLibraryA(".\\MorvelCopy.dll");
  const FloatingPointSettings loaded = Current();
  Install(before);
  CHECK(copy != nullptr);
  CHECK_EQ(loaded, kRoundingUp);
  FreeLibrary(copy);
}

WIN_TEST(CallsComputeUnderTheSettingsOfTheCaller) {
  const Matrix toNearest = MixedTrain();
  const FloatingPointSettings before = Current();
  Install(kRoundingUp);
  const Matrix upward = MixedTrain();
  const FloatingPointSettings after = Current();
  Install(before);
  CHECK_EQ(after, kRoundingUp);
  CHECK(upward != toNearest);
}

}  // namespace
}  // namespace wintest
