// The pieces of the diagnostics' sentences. Numbers that people read are brief; numbers that
// must read back exactly use ShortestText.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvel {

// Three significant digits: "0.625", "1.02e-05".
std::string Brief(double value);
// "+4.17 %", "-0.00102 %"; a value that is not finite is said so, never "-nan %".
std::string SignedPercent(double fraction);
// A whole count of steps or cells, "2401"; counts beyond 32 bits as "more than 2147483647".
std::string StepCount(double count);
// names[i] when given, else "component i".
std::string ComponentName(const std::vector<std::string>& names, std::size_t i);

}  // namespace morvel
