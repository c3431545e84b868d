// The files of the page that `morvel serve` serves, built into the command.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace morvel::cli {

struct EmbeddedFile {
  std::string_view name;  // "index.html", "examples/binding.json"
  std::span<const unsigned char> bytes;
};

std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace morvel::cli
