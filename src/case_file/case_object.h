// The JSON object of a case file, read once, with the checks that every form of case shares.
// Failures are morvel::Errors whose message starts with the file's path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morvel/case_file.h"
#include "morvel/error.h"
#include "morvel/variant.h"

namespace morvel {

class CaseObject {
 public:
  // Reads and parses the file; it must hold a JSON object, each of whose objects gives a key
  // once. `what` names the file in the messages of its reading.
  explicit CaseObject(const std::filesystem::path& path, const std::string& what = "the case file");

  // The "kind" key, else `expected`, else a plug train when there are "lengths".
  CaseKind Kind(std::optional<CaseKind> expected) const;
  // Refuses every key but `keys`, "kind" and "names"; `caseName` names the case in the message.
  void AllowOnly(std::set<std::string> keys, const std::string& caseName) const;

  bool Has(const char* key) const { return object_.contains(key); }
  const nlohmann::json& Json() const { return object_; }
  const nlohmann::json& Get(const char* key) const;
  Variant Host(const char* key) const;
  double Real(const char* key) const;
  std::int32_t Whole(const char* key) const;
  // The labels; there must be `count` of them (count < 0: not known before the run), and
  // `countSource` says where the count comes from.
  std::vector<std::string> Names(std::int64_t count, const std::string& countSource) const;

  Error Fail(const std::string& message) const { return Error(path_ + ": " + message); }

  const nlohmann::json& Object() const { return object_; }

 private:
  std::string path_;
  nlohmann::json object_;
};

}  // namespace morvel
