// Sizes far beyond memory are refused at once, before room is made, through every export. Each
// case runs in a child process whose address space is capped (where the sanitizers allow it),
// so that a regression fails the case instead of taking the machine's memory.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugs/plug_train_memory.h"
#include "support/exports.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::forez;
using test::Plugs;
using test::PlugsPict;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space: no cap can be set under them.
constexpr bool kCanCapAddressSpace = false;
#else
constexpr bool kCanCapAddressSpace = true;
#endif

// The address space of this process plus `headroom`.
rlim_t AddressSpaceCap(std::uint64_t headroom) {
  const std::string statm = test::ReadFile("/proc/self/statm");
  return static_cast<rlim_t>(std::stoull(statm) * ::sysconf(_SC_PAGE_SIZE) + headroom);
}

constexpr std::uint64_t kHeadroom = std::uint64_t{1} << 30;

// `call`'s failure message, or "(no failure)", and how far the child's peak resident memory grew
// (in kilobytes): run in a child with at most kHeadroom more address space.
struct Outcome {
  std::string message;
  long grownKilobytes;
};

long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Outcome InCappedChild(const std::function<void()>& call) {
  const std::string text = test::InChildProcess([&] {
    // A call that is not refused may not run on for long.
    ::alarm(60);
    if (kCanCapAddressSpace) {
      const rlimit cap{AddressSpaceCap(kHeadroom), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) return std::string("(no cap)");
    }
    const long before = PeakKilobytes();
    const std::string message = test::FailureOf(call);
    return std::to_string(PeakKilobytes() - before) + " " + message;
  });
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return {text, 0};
  return {text.substr(space + 1), std::stol(text.substr(0, space))};
}

struct HugeCase {
  const char* name;
  std::function<void()> call;
  const char* message;
};

std::function<void()> PlugsOf(std::int32_t cells, std::int32_t layers, bool pict = false,
                              double firstLength = 1) {
  return [=] {
    Variant result;
    const Variant lengths = DoubleVector({firstLength, firstLength == 0 ? 0 : -0.5});
    const Variant values = DoubleVector({1, 2});
    if (pict) {
      test::TemporaryDirectory directory;
      test::CurrentDirectory inside(directory.path());
      PlugsPict(&result, lengths, values, 0.5, cells, layers);
    } else {
      Plugs(&result, lengths, values, 0.5, cells, layers);
    }
  };
}

// forez with one argument replaced; the others make a small valid run.
std::function<void()> ForezWith(int replaced, Variant argument, std::int32_t stepCount = 10) {
  return [=] {
    std::vector<Variant> a = {DoubleVector({1}),          DoubleVector({}),
                              DoubleVector({}),           DoubleMatrix({{1, 0}}),
                              DoubleMatrix({{0, 0}}),     DoubleMatrix({}),
                              DoubleMatrix({})};
    a[static_cast<std::size_t>(replaced)] = argument;
    Variant result;
    forez(&result, a[0], a[1], a[2], a[3], a[4], a[5], a[6], 1, 1, stepCount);
  };
}

Variant FarArray(std::vector<Bounds> dimensions) {
  return Variant::Array(HostArray(kind::Double, std::move(dimensions)));
}

constexpr std::int32_t kFar = 500000000;

TEST(HugeSizes, AreRefusedAtOnceWithoutGrowingTheProcess) {
  const HugeCase cases[] = {
      {"cells and layers 2e9", PlugsOf(2000000000, 2000000000), "Out of memory"},
      {"cells 1e8, layers 100", PlugsOf(100000000, 100), "Out of memory"},
      {"a schedule of 1e10 entries", PlugsOf(2, 100000), "Out of memory"},
      {"2 x cells beyond 32 bits", PlugsOf(1073741824, 16), "Out of memory"},
      {"PlugsPict, cells and layers 2e9", PlugsOf(2000000000, 2000000000, true), "Out of memory"},
      {"forez, 2e9 steps", ForezWith(0, DoubleVector({1}), 2000000000), "Out of memory"},
      {"forez, speeds from 5e8", ForezWith(0, FarArray({{kFar, kFar + 1}})),
       "Variant or safe array index out of bounds"},
      {"forez, a profile from 5e8", ForezWith(3, FarArray({{0, 0}, {kFar, kFar + 1}})),
       "Variant or safe array index out of bounds"},
      {"forez, inlets from 5e8", ForezWith(4, FarArray({{0, 0}, {kFar, kFar + 1}})),
       "Variant or safe array index out of bounds"},
      {"forez, terms from 5e8", ForezWith(5, FarArray({{kFar, kFar + 1}, {0, 1}})),
       "Variant or safe array index out of bounds"},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = InCappedChild(c.call);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_LT(outcome.grownKilobytes, 64 * 1024);
  }
}

TEST(HugeSizes, TheAddressSpaceLimitCounts) {
  if (!kCanCapAddressSpace) GTEST_SKIP() << "no address space cap under the sanitizers";
  // About 1.6 GB of layers: within the machine's memory, beyond the cap. Refused by the plan,
  // not by an allocation that fails after others have taken their memory.
  const Outcome beyondTheCap = InCappedChild(PlugsOf(10000000, 10));
  EXPECT_EQ(beyondTheCap.message, "Out of memory");
  EXPECT_LT(beyondTheCap.grownKilobytes, 64 * 1024);
  EXPECT_EQ(InCappedChild(PlugsOf(1000, 10)).message, "(no failure)");
}

TEST(HugeSizes, ThePlannedMemoryIsWhatTheRunTakes) {
  if (!kCanCapAddressSpace) GTEST_SKIP() << "the sanitizers add memory of their own";
  const std::int32_t cells = 400000;
  const std::int32_t layers = 20;
  const double planned = static_cast<double>(PlugTrainBytes(cells, layers, false)) / 1024;
  // Plugs of no length: the tube is made and mixed, without displacement steps.
  const Outcome outcome = InCappedChild(PlugsOf(cells, layers, false, 0));
  EXPECT_EQ(outcome.message, "(no failure)");
  EXPECT_GT(static_cast<double>(outcome.grownKilobytes), 0.5 * planned);
  EXPECT_LT(static_cast<double>(outcome.grownKilobytes), 1.5 * planned);
}

}  // namespace
}  // namespace morvel
