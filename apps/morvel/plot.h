// Line plots of a result table through PLplot's Cairo drivers.
#pragma once

#include <cstdio>
#include <string>

#include "table.h"

namespace morvel::cli {

// The PLplot device for a plot file, chosen by its extension (".png", ".svg" or ".pdf", in any
// letter case); empty for any other name.
std::string PlotDevice(const std::string& fileName);

// Draws every series of `table` against its abscissa, with axis titles, a legend and `title`,
// into `target`, the file that becomes `fileName` (which decides the format).
void PlotTable(const std::string& fileName, FILE* target, const Table& table,
               const std::string& title);

}  // namespace morvel::cli
