// The built morvel command, run as a user runs it: in a scratch directory per test, with its
// standard output and error caught.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace morvel {

namespace fs = std::filesystem;

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

using test::ReadFile;
using test::WriteFile;

// A scratch directory per test, the working directory of the command.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("morvel_cli_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Run(const std::string& name) const { return dir_ / "run" / name; }

  // `inChild` runs in the command's process just before it starts (to set a limit, say).
  CommandRun RunMorvel(const std::vector<std::string>& args,
                       const std::function<void()>& inChild = {}) const {
    return WaitFor(StartMorvel(args, inChild));
  }

  // Starts the command in the run directory, its output going to files, and returns its pid.
  pid_t StartMorvel(const std::vector<std::string>& args,
                    const std::function<void()>& inChild = {}) const {
    const fs::path outPath = dir_ / "stdout";
    const fs::path errPath = dir_ / "stderr";
    std::vector<std::string> words = {MORVEL_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir((dir_ / "run").c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (inChild) inChild();
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  CommandRun WaitFor(pid_t pid) const {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir_ / "stdout"),
            ReadFile(dir_ / "stderr")};
  }

  fs::path dir_;
};

inline std::string Example(const std::string& name) {
  return std::string(MORVEL_EXAMPLES) + "/" + name;
}

}  // namespace morvel
