/*
 * Keeps a registry of tests, a failure count and a stack of context texts that main uses to run
 * the tests and report them. WIN_TEST registers each function before main, Fail counts a failure
 * and prints it with every live context, and main compares the count before and after each test to
 * judge it.
 */
#include "check.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace wintest {
namespace {

struct Test {
  const char* name;
  TestFunction run;
};

// A function-local static, so registrations from static initialisers of other files find the
// vector constructed whatever their order.
std::vector<Test>& Tests() {
  static std::vector<Test> tests;
  return tests;
}

std::vector<std::string> contexts;
int failures = 0;

}  // namespace

int Register(const char* name, TestFunction test) {
  Tests().push_back({name, test});
  return 0;
}

void Fail(const char* file, int line, const std::string& what) {
  ++failures;
  std::printf("%s:%d: failure: %s\n", file, line, what.c_str());
  // Contexts print outermost first, in the order they were opened.
  for (const std::string& context : contexts) std::printf("  in %s\n", context.c_str());
}

Context::Context(std::string text) { contexts.push_back(std::move(text)); }
Context::~Context() { contexts.pop_back(); }

ScratchDirectory::ScratchDirectory(const std::string& name)
    : home_(std::filesystem::current_path().string()), name_(name) {
  // Removes what an earlier run left under the name before creating it afresh.
  std::filesystem::remove_all(name_);
  std::filesystem::create_directory(name_);
  std::filesystem::current_path(name_);
}

ScratchDirectory::~ScratchDirectory() {
  // Returns home first, so the relative name is removed from the directory it was made in.
  std::filesystem::current_path(home_);
  std::error_code ignored;
  std::filesystem::remove_all(name_, ignored);
}

}  // namespace wintest

// Runs every test, or those whose names are given.
int main(int argc, char** argv) {
  using wintest::Tests;
  int failedTests = 0;
  int run = 0;
  for (const auto& test : Tests()) {
    bool selected = argc < 2;
    for (int i = 1; i < argc; ++i) selected = selected || std::string(argv[i]) == test.name;
    if (!selected) continue;
    ++run;
    const int before = wintest::failures;
    std::printf("[ RUN      ] %s\n", test.name);
    std::fflush(stdout);
    test.run();
    const bool passed = wintest::failures == before;
    if (!passed) ++failedTests;
    std::printf("[ %s ] %s\n", passed ? "      OK" : " FAILED ", test.name);
    std::fflush(stdout);
  }
  std::printf("%d tests, %d failed\n", run, failedTests);
  // No test run, from a name that matched nothing, also gives status 1.
  return run > 0 && failedTests == 0 ? 0 : 1;
}
