// The message of the morvel::Error that a call raises; other exceptions fail the test.
#pragma once

#include <string>

#include "morvel/error.h"

namespace morvel::test {

template <class Call>
std::string FailureOf(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace morvel::test
