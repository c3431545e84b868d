// A plot of a fit: for every experiment the measured signals with the fitted curves, and the
// residuals below them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "morvel/fit.h"

namespace morvel::cli {

// Into `target`, the file that becomes `fileName` (which decides the format). `units` are those
// of each experiment's model, in experiment order: the time axis carries the time unit. The
// signals are the data's own, in a unit the fit does not know.
void PlotFit(const std::string& fileName, FILE* target, const FitResult& result,
             const std::vector<ModelUnits>& units, const std::string& title);

}  // namespace morvel::cli
