#include "case_file/case_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>

#include "case_file/host_value_of.h"
#include "case_file/user_file.h"
#include "common/excerpt.h"

namespace morvel {
namespace {

using nlohmann::json;

std::string Unexpected(const std::string& content, std::size_t offset) {
  if (offset >= content.size()) return "unexpected end of input";
  const auto c = static_cast<unsigned char>(content[offset]);
  if (c >= 0x20 && c < 0x7f) return std::string("unexpected '") + static_cast<char>(c) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", c);
  return std::string("unexpected byte ") + hex;
}

// The line and column (from 1) of the byte at `offset`.
std::string Place(const std::string& content, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (content[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

// An iterator over the text that remembers how far the parser has read, so that the events of
// the parse can be placed in the text.
class ReadingPosition {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReadingPosition(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  ReadingPosition& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  bool operator==(const ReadingPosition& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

// The parser's document, built as nlohmann builds it, with every object's keys checked on the
// way: a key given twice would otherwise leave only its last value, silently.
class CheckedDocument : public nlohmann::json_sax<json> {
 public:
  CheckedDocument(const std::string& content, json& document)
      : content_(content), builder_(document, false) {}

  bool null() override { return builder_.null(); }
  bool boolean(bool v) override { return builder_.boolean(v); }
  bool number_integer(number_integer_t v) override { return builder_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return builder_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override {
    return builder_.number_float(v, s);
  }
  bool string(string_t& v) override { return builder_.string(v); }
  bool binary(binary_t& v) override { return builder_.binary(v); }
  bool start_object(std::size_t n) override {
    keys_.emplace_back();
    return builder_.start_object(n);
  }
  bool key(string_t& k) override {
    const std::size_t at = KeyStart();
    const auto [first, added] = keys_.back().emplace(k, at);
    if (!added) {
      duplicate_ = "key \"" + Excerpt(k) + "\" is given twice in one object (first at " +
                   Place(content_, first->second) + ")";
      duplicateAt_ = at;
      return false;
    }
    return builder_.key(k);
  }
  bool end_object() override {
    keys_.pop_back();
    return builder_.end_object();
  }
  bool start_array(std::size_t n) override { return builder_.start_array(n); }
  bool end_array() override { return builder_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    byte_ = position;
    id_ = e.id;
    return builder_.parse_error(position, token, e);
  }

  const char** reached() { return &reached_; }

  // "path:line:column: reason", where the parse stopped, or nothing when it went through.
  std::optional<Error> Failure(const std::string& path) const {
    if (duplicate_) return Error(path + ":" + Place(content_, duplicateAt_) + ": " + *duplicate_);
    if (!builder_.is_errored()) return std::nullopt;
    // The position counts from 1; past the text it is the end of input.
    const std::size_t offset = std::min<std::size_t>(byte_ == 0 ? 0 : byte_ - 1, content_.size());
    // 406: a number beyond the doubles; every other failure is a character that does not fit.
    const std::string reason =
        id_ == 406 ? "a number is too large for a double" : Unexpected(content_, offset);
    return Error(path + ":" + Place(content_, offset) + ": invalid JSON: " + reason);
  }

 private:
  // The opening quote of the key just read, whose closing quote is the last character read.
  std::size_t KeyStart() const {
    std::size_t at = static_cast<std::size_t>(reached_ - content_.data()) - 1;
    while (at > 0) {
      --at;
      if (content_[at] != '"') continue;
      std::size_t backslashes = 0;
      while (backslashes < at && content_[at - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
    }
    return at;
  }

  const std::string& content_;
  nlohmann::detail::json_sax_dom_parser<json> builder_;
  const char* reached_ = nullptr;
  std::vector<std::map<std::string, std::size_t>> keys_;
  std::optional<std::string> duplicate_;
  std::size_t duplicateAt_ = 0;
  std::size_t byte_ = 0;
  int id_ = 0;
};

}  // namespace

CaseObject::CaseObject(const std::filesystem::path& path, const std::string& what)
    : path_(path.string()) {
  const std::string content = ReadUserFile(path, what);
  // A byte-order mark of UTF-16, or a NUL byte next to the first character.
  if (content.size() >= 2 &&
      (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0 ||
       content[0] == '\0' || content[1] == '\0')) {
    throw Error(path_ + ": " + what + " is UTF-16 text; save it as UTF-8");
  }
  CheckedDocument document(content, object_);
  const char* text = content.data();
  json::sax_parse(ReadingPosition(text, document.reached()),
                  ReadingPosition(text + content.size(), document.reached()), &document);
  if (const std::optional<Error> failure = document.Failure(path_)) throw *failure;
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
      unknown += (unknown.empty() ? "\"" : ", \"") + Excerpt(item.key()) + "\"";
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
