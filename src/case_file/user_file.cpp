#include "case_file/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "morvel/error.h"

namespace morvel {

std::string ReadUserFile(const std::filesystem::path& path, const std::string& what) {
  const std::string name = path.string();
  const auto failure = [&](const std::string& reason) { return Error(name + ": " + reason); };
  const auto cannotRead = [&](int error) {
    return failure("cannot read " + what + ": " + std::strerror(error));
  };
  // Checked before opening: opening a pipe would wait for a writer.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) throw cannotRead(error.value());
  if (!std::filesystem::is_regular_file(status)) {
    throw failure(what + " is not a regular file");
  }
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!file) throw cannotRead(errno);
  std::string content;
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (content.size() + count > kMaxUserFileBytes) {
      throw failure(what + " is larger than 64 MiB");
    }
    content.append(buffer, count);
  }
  if (std::ferror(file.get())) throw cannotRead(errno);
  return content;
}

}  // namespace morvel
