// A file the command writes whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace morvel::cli {

// Made under a temporary name in the file's directory when constructed, so that a name the
// command cannot write fails before the run (with the file and the reason), and renamed to its
// name only when complete. Until then a file of that name stays as it was; an uncommitted
// temporary file is removed by the destructor and when SIGINT or SIGTERM ends the command.
class ReplacedFile {
 public:
  explicit ReplacedFile(std::string path);
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile();

  const std::string& path() const noexcept { return path_; }
  // The temporary file, open for writing.
  FILE* file() const noexcept { return file_; }
  // Writes `text` to the temporary file; a failure is reported by Commit.
  void Write(std::string_view text);
  // Closes the temporary file and renames it to the file's name; a failure (a full disk, say)
  // removes it and names the file and the reason.
  void Commit();

 private:
  std::string path_;
  std::string temporaryPath_;
  FILE* file_ = nullptr;
  int slot_ = -1;
  int writeError_ = 0;  // errno of the first failed write
};

}  // namespace morvel::cli
