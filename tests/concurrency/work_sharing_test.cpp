// The process's one pool under several callers at once, and migration runs on several threads
// each from several threads of the caller: every item once, results as on one thread.
#include "common/work_sharing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/step_sharing.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// Every item is done once, by a slot below the thread count, whichever callers share the pool.
TEST(ConcurrentWorkSharing, EveryItemOnceFromEveryCaller) {
  constexpr int kCallers = 4;
  constexpr std::int64_t kItems = 500;
  const int threadCounts[kCallers] = {2, 3, 8, 1};
  std::vector<std::vector<std::atomic<int>>> done(kCallers);
  for (auto& counts : done) counts = std::vector<std::atomic<int>>(kItems);
  std::atomic<bool> slotsInRange{true};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int call = 0; call < 20; ++call) {
        auto work = [&](int slot, std::int64_t item) noexcept {
          if (slot < 0 || slot >= threadCounts[c]) slotsInRange = false;
          done[c][static_cast<std::size_t>(item)].fetch_add(1);
        };
        if (call % 2 == 0) {
          ShareWork(kItems, threadCounts[c], WorkItems(work));
        } else {
          StepSharing sharing(threadCounts[c]);
          sharing.Run(kItems, WorkItems(work));
        }
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_TRUE(slotsInRange);
  for (int c = 0; c < kCallers; ++c) {
    for (std::int64_t i = 0; i < kItems; ++i) {
      ASSERT_EQ(done[c][static_cast<std::size_t>(i)].load(), 20) << "caller " << c << " item " << i;
    }
  }
}

// More callers at once than the pool keeps calls open for: the extra ones take their items
// alone, and still every item is done once.
TEST(ConcurrentWorkSharing, MoreCallersThanOpenCalls) {
  constexpr int kCallers = 80;
  constexpr std::int64_t kItems = 64;
  std::vector<std::atomic<int>> done(kCallers * kItems);
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      ready.fetch_add(1);
      while (ready.load() < kCallers) std::this_thread::yield();
      for (int call = 0; call < 5; ++call) {
        auto work = [&](int /*slot*/, std::int64_t item) noexcept {
          done[static_cast<std::size_t>(c * kItems + item)].fetch_add(1);
        };
        ShareWork(kItems, 3, WorkItems(work));
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i].load(), 5) << "item " << i;
}

// Two components on grids long enough for a step to be shared among threads (a track 12 times
// as long as the fast one crosses in the run: grids of about 3,000 and 2,300 cells), in few
// steps.
std::vector<double> RunBinding(double rate, int threads) {
  vect speeds{1, 1.3};
  vect first{-0.2};
  vect second{-rate, -rate};
  matr traces;
  traces.SetLength(2);
  matr inlets{{1, 0.5}, {0.25}};
  RunOptions options;
  options.threads = threads;
  RunMigration(speeds, first, second, traces, matr{{0.5, 1}, {1}}, inlets, Imat{{1, 1}},
               Imat{{0, 0, 1}, {1, 0, 1}}, 1.0, 12.0, 250, options);
  std::vector<double> values;
  for (const vect& row : traces) values.insert(values.end(), row.begin(), row.end());
  return values;
}

TEST(ConcurrentWorkSharing, RunsOnSeveralThreadsEachGetTheOneThreadResult) {
  constexpr int kCallers = 3;
  std::vector<std::vector<double>> expected;
  for (int c = 0; c < kCallers; ++c) expected.push_back(RunBinding(0.5 + c, 1));
  std::vector<std::vector<double>> actual(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] { actual[c] = RunBinding(0.5 + c, 3); });
  }
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c) {
    ASSERT_EQ(actual[c].size(), expected[c].size());
    for (std::size_t i = 0; i < expected[c].size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(actual[c][i]),
                std::bit_cast<std::uint64_t>(expected[c][i]))
          << "caller " << c << " value " << i;
    }
  }
}

// Whole runs shared as tasks, each sharing its own steps on the same pool (as a fit's
// simulations do): every task once, the one-thread results, and the failure of the lowest task.
TEST(ShareTasks, NestedRunsGetTheOneThreadResultAndTheFirstFailure) {
  constexpr std::size_t kTasks = 7;
  std::vector<std::vector<double>> expected;
  for (std::size_t i = 0; i < kTasks; ++i) expected.push_back(RunBinding(0.5 + 0.25 * i, 1));
  std::vector<std::vector<double>> actual(kTasks);
  std::vector<std::atomic<int>> calls(kTasks);
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    for (auto& c : calls) c = 0;
    ShareTasks(kTasks, threads, [&](std::size_t i) {
      ++calls[i];
      actual[i] = RunBinding(0.5 + 0.25 * static_cast<double>(i), 4);
    });
    for (std::size_t i = 0; i < kTasks; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << i;
      EXPECT_EQ(actual[i], expected[i]) << i;
    }
  }
  // Every task runs although some fail; the lowest failure is the one rethrown.
  for (auto& c : calls) c = 0;
  try {
    ShareTasks(kTasks, 4, [&](std::size_t i) {
      ++calls[i];
      if (i == 2 || i == 5) throw std::runtime_error("task " + std::to_string(i));
    });
    ADD_FAILURE() << "no failure rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
  for (std::size_t i = 0; i < kTasks; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

// A process that forks after its runs have started the pool: the child has none of the pool's
// threads, yet its runs share their steps as before and it ends normally.
TEST(ConcurrentWorkSharing, ForkedChildRunsAndExits) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#endif
  const std::vector<double> expected = RunBinding(0.5, 1);
  ASSERT_EQ(RunBinding(0.5, 3), expected);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const bool same = RunBinding(0.5, 3) == expected;
    std::exit(same ? 0 : 3);  // static destructors run, the pool's among them
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morvel
