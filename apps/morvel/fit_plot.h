// A plot of a fit: for every experiment the measured signals with the fitted curves and their
// confidence bands, and the residuals below them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "morvel/fit.h"

namespace morvel::cli {

// Into `target`, the file that becomes `fileName` (which decides the format). `units` are those
// of each experiment's model, in experiment order: the time axis carries the time unit. The
// signals are the data's own, in a unit the fit does not know. With `bands` (one per experiment,
// or none), the curves are drawn on the bands' times, over a light fill of their 95 % band.
void PlotFit(const std::string& fileName, FILE* target, const FitResult& result,
             const std::vector<ModelUnits>& units, const std::string& title,
             const std::vector<ExperimentBand>& bands = {});

}  // namespace morvel::cli
