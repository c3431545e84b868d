// A plot of a fit: for every experiment the measured signals with the fitted curves, and the
// residuals below them.
#pragma once

#include <string>

#include "morvel/fit.h"

namespace morvel::cli {

void PlotFit(const std::string& fileName, const FitResult& result, const std::string& title);

}  // namespace morvel::cli
