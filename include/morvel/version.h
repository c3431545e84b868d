#pragma once

#include "morvel/export.h"

namespace morvel {

// "0.1.0 (commit abc1234)": the library version and the commit it was built from.
MORVEL_API const char* Version() noexcept;

}  // namespace morvel
