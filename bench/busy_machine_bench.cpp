// Migration runs on a machine whose processors are all busy, and many runs at once.
//
// FullLoad: as many busy-looping processes as the machine has processors run beside the
// benchmark; the benchmark starts them and stops them, and each ends on its own after a minute
// at the latest (and when the benchmark dies). The default run should take at most 1.25 times
// the one-thread run under the same load.
//
// Concurrent: eight runs at once from eight threads of one process, against the same eight
// runs one after another on one thread each.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "migration_workloads.h"

namespace {

using morvel::bench::Binding;
using morvel::bench::RunLibrary;

// The loopers' upper bound on their own lives, in seconds.
constexpr unsigned kLooperSeconds = 60;

class BusyLoopers {
 public:
  explicit BusyLoopers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        alarm(kLooperSeconds);
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoopers() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoopers(const BusyLoopers&) = delete;
  BusyLoopers& operator=(const BusyLoopers&) = delete;

 private:
  std::vector<pid_t> pids_;
};

unsigned Processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Argument 0: steps; argument 1: threads (0: the default).
void BM_Binding_FullLoad(benchmark::State& state) {
  const auto w = Binding(static_cast<std::int32_t>(state.range(0)));
  const BusyLoopers loopers(Processors());
  for (auto _ : state) benchmark::DoNotOptimize(RunLibrary(w, static_cast<int>(state.range(1))));
}

// Eight runs at once on their default threads; argument 1 instead of 0 runs them one after
// another on one thread each.
void BM_Binding_EightRuns(benchmark::State& state) {
  const auto w = Binding(static_cast<std::int32_t>(state.range(0)));
  const bool oneAfterAnother = state.range(1) != 0;
  for (auto _ : state) {
    if (oneAfterAnother) {
      for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(RunLibrary(w, 1));
      continue;
    }
    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i) {
      runs.emplace_back([&] { benchmark::DoNotOptimize(RunLibrary(w, 0)); });
    }
    for (std::thread& t : runs) t.join();
  }
}

BENCHMARK(BM_Binding_FullLoad)
    ->ArgNames({"steps", "threads"})
    ->ArgsProduct({{2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_Binding_EightRuns)
    ->ArgNames({"steps", "one_after_another"})
    ->ArgsProduct({{2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
