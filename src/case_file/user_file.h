// The one reader of the files that users name (case, model, fit and data files): a device, a
// pipe or a directory never ends or is no text, so only regular files are read, and only up to
// a size that any real case stays far below.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace morvel {

inline constexpr std::size_t kMaxUserFileBytes = std::size_t{64} << 20;

// The whole content of the file at `path`; `what` names it in the messages ("the case file"),
// which start with the path.
std::string ReadUserFile(const std::filesystem::path& path, const std::string& what);

}  // namespace morvel
