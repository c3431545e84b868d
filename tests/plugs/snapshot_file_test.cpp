#include "plugs/snapshot_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "common/number_format.h"
#include "morvel/error.h"
#include "morvel/plugs.h"
#include "plugs/snapshot_output.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::FailureOf;
using test::ReadFile;
using test::TemporaryDirectory;
namespace fs = std::filesystem;

matr MakeMatrix(const std::vector<std::vector<double>>& rows) {
  matr m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    m[r].SetLength(static_cast<std::int64_t>(rows[r].size()));
    for (std::size_t c = 0; c < rows[r].size(); ++c) m[r][c] = rows[r][c];
  }
  return m;
}

TEST(WriteMatrix, OneLinePerRowAndNothingOfAnOlderFile) {
  struct Case {
    std::vector<std::vector<double>> rows;
    std::string text;
  };
  const Case cases[] = {
      {{{1, 0.5, -2}, {0.1}}, "1 0.5 -2\r\n0.1\r\n"},
      {{{7}}, "7\r\n"},
      {{{1, 2, 3}, {1, 2, 3, 4, 5}}, "1 2 3\r\n1 2 3 4 5\r\n"},
      {{{0.0001, 0.00001, 999999999999999, 1e15, -0.0}}, "0.0001 1E-5 999999999999999 1E15 0\r\n"},
      // A row without values gives an empty line.
      {{{1}, {}, {2}}, "1\r\n\r\n2\r\n"},
      {{}, ""},
  };
  const TemporaryDirectory directory;
  const std::string name = directory / "snapshot";
  for (const Case& c : cases) {
    test::WriteFile(name, "an older and longer content that must not survive\r\n");
    WriteMatrix(name, MakeMatrix(c.rows), '.');
    EXPECT_EQ(ReadFile(name), c.text);
    // Writing again gives the same file, not twice the content.
    WriteMatrix(name, MakeMatrix(c.rows), '.');
    EXPECT_EQ(ReadFile(name), c.text);
  }
}

TEST(WriteMatrix, DecimalSeparator) {
  const TemporaryDirectory directory;
  WriteMatrix(directory / "comma", MakeMatrix({{1.5, 2}}), ',');
  EXPECT_EQ(ReadFile(directory / "comma"), "1,5 2\r\n");
  WriteMatrix(directory / "locale", MakeMatrix({{1.5, 2}}));
  EXPECT_EQ(ReadFile(directory / "locale"), std::string("1") + DecimalSeparator() + "5 2\r\n");
}

// Many lines pass through the write buffer: what reaches the file is the whole text in order.
TEST(WriteMatrix, LargeMatrixReachesTheFileWhole) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  std::vector<std::vector<double>> rows(400);
  std::string expected;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].resize(r % 7 == 0 ? 2000 : 300);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      rows[r][c] = value(random);
      if (c > 0) expected += ' ';
      AppendNumber(expected, rows[r][c], '.');
    }
    expected += "\r\n";
  }
  const TemporaryDirectory directory;
  WriteMatrix(directory / "large", MakeMatrix(rows), '.');
  EXPECT_EQ(ReadFile(directory / "large"), expected);
}

TEST(WriteMatrix, NamesOfMoreThan259CharactersAreRefused) {
  const TemporaryDirectory directory;
  std::string name = directory.path().string() + "/";
  if (name.size() > 200) GTEST_SKIP() << "the temporary directory's name is too long";
  // Components stay below the file system's limit of 255 bytes.
  while (kMaxFileNameLength - name.size() > 200) {
    name += std::string(100, 'd');
    fs::create_directory(name);
    name += '/';
  }
  name += std::string(kMaxFileNameLength - name.size(), 'f');
  ASSERT_EQ(name.size(), 259u);
  WriteMatrix(name, MakeMatrix({{1}}), '.');
  EXPECT_EQ(ReadFile(name), "1\r\n");

  const std::string tooLong = name + "g";
  EXPECT_EQ(FailureOf([&] { WriteMatrix(tooLong, MakeMatrix({{1}}), '.'); }), "Invalid filename");
  EXPECT_FALSE(fs::exists(tooLong));
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(WriteMatrix, FailuresOfTheSystemCalls) {
  const TemporaryDirectory directory;
  test::WriteFile(directory / "plain", "x");
  fs::create_directory(directory / "folder");
  std::vector<std::vector<double>> large(100, std::vector<double>(1000, 1.0 / 3));
  struct Case {
    std::string name;
    std::vector<std::vector<double>> rows;
    std::string message;
  };
  const Case cases[] = {
      {directory / "missing/distribution1", {{1}}, "Invalid filename"},
      {directory / "plain/distribution1", {{1}}, "Invalid filename"},
      {"", {{1}}, "Invalid filename"},
      {directory / "folder", {{1}}, "File access denied"},
      {directory / "/", {{1}}, "File access denied"},
  };
  for (const Case& c : cases) {
    const std::size_t before = OpenDescriptors();
    EXPECT_EQ(FailureOf([&] { WriteMatrix(c.name, MakeMatrix(c.rows), '.'); }), c.message)
        << c.name;
    // The file is closed when a failure ends the writing.
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }
  EXPECT_FALSE(fs::exists(directory / "missing"));
  EXPECT_TRUE(fs::is_directory(directory / "folder"));
  EXPECT_EQ(test::FileNames(directory.path()), (std::set<std::string>{"folder", "plain"}));
}

// A file too large for the disk (here: for the process's file size limit) fails when the buffer
// reaches the file, at the end or within the lines, and leaves the old file as it was.
TEST(WriteMatrix, AWriteThatFailsLeavesTheOldFile) {
  const TemporaryDirectory directory;
  const std::string name = directory / "distribution1";
  const std::vector<std::vector<double>> large(100, std::vector<double>(1000, 1.0 / 3));
  for (const auto& rows : {std::vector<std::vector<double>>{{1, 2}}, large}) {
    test::WriteFile(name, "kept\r\n");
    const std::string message = test::InChildProcess([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4, 4};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("(no limit)");
      return FailureOf([&] { WriteMatrix(name, MakeMatrix(rows), '.'); });
    });
    EXPECT_EQ(message, "I/O error 27");
    EXPECT_EQ(ReadFile(name), "kept\r\n");
    EXPECT_EQ(test::FileNames(directory.path()), std::set<std::string>{"distribution1"});
  }
}

// Symbolic links, pipes and devices are never written through, and a pipe never blocks.
TEST(WriteMatrix, OnlyPlainFilesAreReplaced) {
  const TemporaryDirectory directory;
  test::WriteFile(directory / "elsewhere", "kept\r\n");
  fs::create_symlink(directory / "elsewhere", directory / "link");
  fs::create_symlink(directory / "nowhere", directory / "dangling");
  ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((directory / ".pipe-temporary.tmp").c_str(), 0600), 0);
  const std::string names[] = {directory / "link", directory / "dangling", directory / "pipe",
                               directory / "pipe-temporary", "/dev/null"};
  for (const std::string& name : names) {
    EXPECT_EQ(FailureOf([&] { WriteMatrix(name, MakeMatrix({{1}}), '.'); }),
              name + " is not a regular file");
  }
  EXPECT_EQ(ReadFile(directory / "elsewhere"), "kept\r\n");
  EXPECT_TRUE(fs::is_symlink(directory / "link"));
  EXPECT_FALSE(fs::exists(directory / "nowhere"));
  EXPECT_TRUE(fs::is_fifo(directory / "pipe"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A writer killed half-way leaves the old file, never a cut one; the next writer takes over its
// temporary file.
TEST(WriteMatrix, AKilledWriterLeavesNoCutFile) {
  const TemporaryDirectory directory;
  const std::string name = directory / "distribution1";
  test::WriteFile(name, "kept\r\n");
  const matr large = MakeMatrix(std::vector<std::vector<double>>(2000, std::vector<double>(1000, 1.0 / 3)));
  const pid_t child = ::fork();
  if (child == 0) {
    WriteMatrix(name, large, '.');
    ::_exit(0);
  }
  ASSERT_NE(child, -1);
  const fs::path temporary = directory / ".distribution1.tmp";
  std::error_code ignored;
  while (fs::file_size(temporary, ignored) == 0 || ignored) {
    if (::waitpid(child, nullptr, WNOHANG) == child) GTEST_SKIP() << "the writer was too quick";
    ::usleep(100);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ReadFile(name), "kept\r\n");
  WriteMatrix(name, MakeMatrix({{2}}), '.');
  EXPECT_EQ(ReadFile(name), "2\r\n");
  EXPECT_EQ(test::FileNames(directory.path()), std::set<std::string>{"distribution1"});
}

// Permission bits do not stop root, so as root the writing is tried by another user.
TEST(WriteMatrix, ReadOnlyDirectoryOrFileIsAccessDenied) {
  const TemporaryDirectory directory;
  fs::create_directory(directory / "readonly");
  test::WriteFile(directory / "readonly-file", "kept\r\n");
  fs::permissions(directory.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(directory / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(directory / "readonly-file",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto attempt = [&] {
    // Only a user whom the bits stop can show the failure.
    if (::access((directory / "readonly").c_str(), W_OK) == 0) return std::string("(not stopped)");
    return FailureOf(
               [&] { WriteMatrix(directory / "readonly/distribution1", MakeMatrix({{1}}), '.'); }) +
           "|" +
           FailureOf([&] { WriteMatrix(directory / "readonly-file", MakeMatrix({{1}}), '.'); });
  };
  std::string messages = attempt();
  if (messages == "(not stopped)") {
    messages = test::InChildProcess([&] {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return std::string("(not stopped)");
      }
      return attempt();
    });
  }
  if (messages == "(not stopped)" || messages == "(child failed)") {
    GTEST_SKIP() << "no user here whom permission bits stop";
  }
  EXPECT_EQ(messages, "File access denied|File access denied");
  EXPECT_FALSE(fs::exists(directory / "readonly/distribution1"));
  EXPECT_EQ(ReadFile(directory / "readonly-file"), "kept\r\n");
}

TEST(WriteMatrix, TooManyOpenFiles) {
  const TemporaryDirectory directory;
  const std::string message = test::InChildProcess([&] {
    const std::string name = directory / "distribution1";
    const matr matrix = MakeMatrix({{1}});
    // The lowest free descriptor becomes the limit, so the next open fails.
    const int free = ::open("/dev/null", O_RDONLY);
    ::close(free);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit lowered{static_cast<rlim_t>(free), limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return std::string("(no limit)");
    std::string failure = "(no failure)";
    try {
      WriteMatrix(name, matrix, '.');
    } catch (const Error& e) {
      // The sanitizers need descriptors of their own to look at the exception.
      ::setrlimit(RLIMIT_NOFILE, &limit);
      failure = e.what();
    }
    return failure;
  });
  if (message == "(no limit)") GTEST_SKIP() << "the descriptor limit cannot be lowered";
  EXPECT_EQ(message, "Too many open files");
}

TEST(WriteMatrix, AFileHeldByAnotherWriterIsLeftAlone) {
  const TemporaryDirectory directory;
  const std::string name = directory / "distribution1";
  SnapshotOutput first;
  ASSERT_EQ(first.Open(name), 0);
  ASSERT_EQ(first.Write("first\r\n", 7), 0);
  EXPECT_EQ(FailureOf([&] { WriteMatrix(name, MakeMatrix({{2}}), '.'); }), "I/O error 32");
  // The file appears only when the first writer is done, and its text was not truncated.
  EXPECT_EQ(ReadFile(name), "(no file)");
  ASSERT_EQ(first.Close(), 0);
  EXPECT_EQ(ReadFile(name), "first\r\n");
  WriteMatrix(name, MakeMatrix({{2}}), '.');
  EXPECT_EQ(ReadFile(name), "2\r\n");
}

TEST(IoFailureMessage, Codes) {
  const std::pair<std::int32_t, const char*> messages[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {28, "I/O error 28"},
      {1117, "I/O error 1117"},
  };
  for (const auto& [code, message] : messages) EXPECT_EQ(IoFailureMessage(code), message) << code;
}

}  // namespace
}  // namespace morvel
