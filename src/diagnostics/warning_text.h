// The pieces of the diagnostics' sentences. Numbers that people read are brief; numbers that
// must read back exactly use ShortestText.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvel {

// `digits` significant digits, for a measure that is no more precise: "0.076" at 2.
std::string SignificantDigits(double value, int digits);
// Three significant digits: "0.625", "1.02e-05".
std::string Brief(double value);
// "+4.17 %", "-0.00102 %"; a fraction that is not finite is said to be so.
std::string SignedPercent(double fraction);
// The advice "use at least 2401 steps" (`unit` "steps"); a count that 32 bits cannot hold, or
// none at all, is said to be so instead.
std::string UseAtLeast(double count, const std::string& unit);
// names[i] when given, else "component i".
std::string ComponentName(const std::vector<std::string>& names, std::size_t i);

}  // namespace morvel
