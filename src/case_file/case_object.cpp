#include "case_file/case_object.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "case_file/host_value_of.h"

namespace morvel {
namespace {

using nlohmann::json;

std::string ReadText(const std::string& path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw Error(path + ": cannot read the case file: " + std::strerror(errno));
  std::string content;
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (content.size() + count > kMaxCaseFileBytes) {
      throw Error(path + ": the case file is larger than 64 MiB");
    }
    content.append(buffer, count);
  }
  if (std::ferror(file.get())) {
    throw Error(path + ": cannot read the case file: " + std::strerror(errno));
  }
  return content;
}

std::string Unexpected(const std::string& content, std::size_t offset) {
  if (offset >= content.size()) return "unexpected end of input";
  const auto c = static_cast<unsigned char>(content[offset]);
  if (c >= 0x20 && c < 0x7f) return std::string("unexpected '") + static_cast<char>(c) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", c);
  return std::string("unexpected byte ") + hex;
}

// Where and why a parse stopped, from the parser's own report of it.
class ParseFailure : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    byte_ = position;
    id_ = e.id;
    return false;
  }

  // "path:line:column: invalid JSON: reason", at the character where the parser stopped (the
  // position counts from 1; past the text it is the end of input).
  Error Message(const std::string& path, const std::string& content) const {
    const std::size_t offset = std::min<std::size_t>(byte_ == 0 ? 0 : byte_ - 1, content.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (content[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    // 406: a number beyond the doubles; every other failure is a character that does not fit.
    const std::string reason =
        id_ == 406 ? "a number is too large for a double" : Unexpected(content, offset);
    return Error(path + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1) +
                 ": invalid JSON: " + reason);
  }

 private:
  std::size_t byte_ = 0;
  int id_ = 0;
};

}  // namespace

CaseObject::CaseObject(const std::filesystem::path& path) : path_(path.string()) {
  Parse(ReadText(path_));
}

CaseObject::CaseObject(std::string_view content, std::string source) : path_(std::move(source)) {
  if (content.size() > kMaxCaseFileBytes) throw Fail("the case file is larger than 64 MiB");
  Parse(std::string(content));
}

void CaseObject::Parse(const std::string& content) {
  // A byte-order mark of UTF-16, or a NUL byte next to the first character.
  if (content.size() >= 2 &&
      (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0 ||
       content[0] == '\0' || content[1] == '\0')) {
    throw Error(path_ + ": the case file is UTF-16 text; save it as UTF-8");
  }
  object_ = json::parse(content, nullptr, false);
  if (object_.is_discarded()) {
    // Parsed again, to hear where and why it stops.
    ParseFailure failure;
    json::sax_parse(content, &failure);
    throw failure.Message(path_, content);
  }
  if (!object_.is_object()) throw Fail("the case must be a JSON object");
}

CaseKind CaseObject::Kind(std::optional<CaseKind> expected) const {
  if (!Has("kind")) {
    // A model is a migration case, whichever command it is given to.
    if (Has("components")) {
      if (expected == CaseKind::kPlugTrain) {
        throw Fail("this is a migration model; run it with 'morvel migration'");
      }
      return CaseKind::kMigration;
    }
    if (!expected) return Has("lengths") ? CaseKind::kPlugTrain : CaseKind::kMigration;
    // A case of the other kind is named as such, not by the list of its keys.
    const bool migration = *expected == CaseKind::kMigration;
    if (Has(migration ? "lengths" : "speeds") && !Has(migration ? "speeds" : "lengths")) {
      const std::string other = migration ? "plugs" : "migration";
      throw Fail("this looks like a " + other + " case; run it with 'morvel " + other + "'");
    }
    return *expected;
  }
  const json& k = object_["kind"];
  if (!k.is_string() || (k != "migration" && k != "plugs")) {
    throw Fail("kind must be \"migration\" or \"plugs\"");
  }
  const CaseKind kind = k == "migration" ? CaseKind::kMigration : CaseKind::kPlugTrain;
  if (expected && kind != *expected) {
    throw Fail("this is a " + k.get<std::string>() + " case; run it with 'morvel " +
               k.get<std::string>() + "'");
  }
  return kind;
}

void CaseObject::AllowOnly(std::set<std::string> keys, const std::string& caseName) const {
  keys.insert({"kind", "names"});
  std::string unknown;
  for (const auto& item : object_.items()) {
    if (keys.count(item.key()) == 0) {
      unknown += (unknown.empty() ? "\"" : ", \"") + item.key() + "\"";
    }
  }
  if (!unknown.empty()) throw Fail("unknown key " + unknown + " in a " + caseName + " case");
}

const json& CaseObject::Get(const char* key) const {
  if (!Has(key)) throw Fail(std::string("missing key \"") + key + "\"");
  return object_[key];
}

Variant CaseObject::Host(const char* key) const {
  try {
    return HostValueOf(Get(key), key);
  } catch (const Error& e) {
    throw Fail(e.what());
  }
}

double CaseObject::Real(const char* key) const {
  const json& v = Get(key);
  if (!v.is_number()) throw Fail(std::string(key) + " must be a number");
  return v.get<double>();
}

std::int32_t CaseObject::Whole(const char* key) const {
  const json& v = Get(key);
  // Every whole number of the 32-bit range is exact as a double, and no number outside it
  // rounds into it.
  const double x = v.is_number() ? v.get<double>() : 0.5;
  if (!(std::trunc(x) == x && x >= INT32_MIN && x <= INT32_MAX)) {
    throw Fail(std::string(key) + " must be a whole number from -2147483648 to 2147483647");
  }
  return static_cast<std::int32_t>(x);
}

std::vector<std::string> CaseObject::Names(std::int64_t count,
                                           const std::string& countSource) const {
  if (!Has("names")) return {};
  const json& names = object_["names"];
  std::vector<std::string> labels;
  if (names.is_array()) {
    for (const json& name : names) {
      if (!name.is_string()) break;
      labels.push_back(name.get<std::string>());
    }
  }
  if (!names.is_array() || labels.size() != names.size()) {
    throw Fail("names must be a list of strings");
  }
  if (count >= 0 && static_cast<std::int64_t>(labels.size()) != count) {
    throw Fail("names has length " + std::to_string(labels.size()) + ", " + countSource);
  }
  return labels;
}

}  // namespace morvel
