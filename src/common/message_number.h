// The one way a number appears in a message: the shortest text that reads back to the same
// double ("0.1", "1e-12", "-0", "inf", "nan").
#pragma once

#include <string>

namespace morvel {

std::string MessageNumber(double value);

}  // namespace morvel
