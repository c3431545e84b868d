// The binding example through the public C++ interface, at several step counts: the baseline
// that bench/python_call_bench.py compares a call from Python with.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>

#include "morvel/case_file.h"
#include "morvel/run.h"

namespace {

void BindingCase(benchmark::State& state) {
  morvel::MigrationCase c = std::get<morvel::MigrationCase>(
      morvel::ReadCaseFile(MORVEL_EXAMPLES "/binding.json").simulation);
  c.stepCount = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    morvel::MigrationResult result = morvel::RunMigrationCase(c);
    benchmark::DoNotOptimize(result.traces.values.data());
  }
}
BENCHMARK(BindingCase)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
