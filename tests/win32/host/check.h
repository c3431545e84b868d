// A small test harness for the Windows test host: GoogleTest does not build with the win32
// thread model of the cross compiler.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace wintest {

using TestFunction = void (*)();
int Register(const char* name, TestFunction test);
void Fail(const char* file, int line, const std::string& what);

// Text of a value in a failure message; doubles with all their digits.
template <class T>
std::string Show(const T& value) {
  std::ostringstream text;
  if constexpr (std::is_floating_point_v<T>) {
    text.precision(17);
    std::uint64_t bits = 0;
    const double wide = value;
    std::memcpy(&bits, &wide, sizeof bits);
    text << wide << " (0x" << std::hex << bits << ")";
  } else {
    text << value;
  }
  return text.str();
}

// Adds context (a case name) to the failures reported while it lives.
class Context {
 public:
  explicit Context(std::string text);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// A fresh directory below the current one, made current while it lives, then removed: the
// snapshot files of PlugsPict land in the current directory.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::string home_;
  std::string name_;
};

}  // namespace wintest

#define WIN_TEST(name)                                                                   \
  static void name();                                                                    \
  [[maybe_unused]] static const int name##Registered = ::wintest::Register(#name, name); \
  static void name()

#define CHECK(condition) \
  ((condition) ? true : (::wintest::Fail(__FILE__, __LINE__, "CHECK(" #condition ")"), false))

// Exact comparison, doubles included.
#define CHECK_EQ(actual, expected)                                                         \
  ([&](const auto& a, const auto& e) {                                                     \
    if (a == e) return true;                                                               \
    ::wintest::Fail(                                                                       \
        __FILE__, __LINE__,                                                                \
        #actual " == " #expected ": " + ::wintest::Show(a) + " vs " + ::wintest::Show(e)); \
    return false;                                                                          \
  }(actual, expected))
