// What a run allocates against what its memory check counts: the check must never count less
// than the run takes, or "Out of memory" comes too late, and not much more either.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "migration/cell_count.h"
#include "migration/run_checks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

struct FootprintCase {
  std::string name;
  std::vector<double> speeds;
  std::int32_t stepCount;
  int threads;
};

TEST(RunFootprint, CheckCountsWhatTheRunAllocates) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep their own books";
#endif
  const FootprintCase cases[] = {
      // Few cells, many steps: the trace and inlet rows dominate.
      {"long series", {400}, 400000, 1},
      // About as many cells as steps, three grids interpolated from each other, eight threads.
      {"long grids", {1, 1.3, 1.6}, 100000, 8},
  };
  for (const FootprintCase& c : cases) {
    const auto components = static_cast<std::int32_t>(c.speeds.size());
    const double timeStep = 1.0 / (c.stepCount - 1);
    std::vector<std::int32_t> cells;
    for (const double speed : c.speeds) {
      ComponentCells chosen{};
      ASSERT_TRUE(ChooseCells(speed, timeStep, 1.0, chosen));
      cells.push_back(chosen.cells);
    }
    const double counted = RunBytes(cells, c.stepCount, 2, c.threads);

    vect speeds;
    speeds.SetLength(components);
    for (std::int32_t i = 0; i < components; ++i) speeds[i] = c.speeds[static_cast<std::size_t>(i)];
    vect first{-0.1};
    vect second{-0.5};
    matr traces;
    traces.SetLength(components);
    matr profiles;
    matr inlets;
    profiles.SetLength(components);
    inlets.SetLength(components);
    for (std::int32_t i = 0; i < components; ++i) {
      profiles[i] = vect{0.5, 1};
      inlets[i] = vect{1, 0};  // resampled to stepCount values
    }
    const Imat firstTerms{{0, 0}};
    const Imat secondTerms{{0, 0, components - 1}};
    // The run allocates everything before its first step; it is measured there and stopped.
    CancelToken cancel;
    double allocated = 0;
    RunOptions options;
    options.cancel = &cancel;
    options.threads = c.threads;
    options.progress = [&](std::int64_t, std::int64_t) {
      if (!cancel.IsCancelled()) allocated = HeapInUse() - allocated;
      cancel.Cancel();
    };
    allocated = HeapInUse();
    EXPECT_THROW(RunMigration(speeds, first, second, traces, profiles, inlets, firstTerms,
                              secondTerms, 1.0, 1.0, c.stepCount, options),
                 Cancelled);
    EXPECT_LE(allocated, counted) << c.name;
    EXPECT_LE(counted, allocated * 1.25) << c.name;
  }
}

}  // namespace
}  // namespace morvel
