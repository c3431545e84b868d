// A plot of a fit: for every experiment the measured signals with the fitted curves, and the
// residuals below them.
#pragma once

#include <cstdio>
#include <string>

#include "morvel/fit.h"

namespace morvel::cli {

// Into `target`, the file that becomes `fileName` (which decides the format).
void PlotFit(const std::string& fileName, FILE* target, const FitResult& result,
             const std::string& title);

}  // namespace morvel::cli
