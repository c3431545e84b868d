// Line plots of a result table through PLplot: its Cairo drivers for PNG and PDF, its own SVG
// driver for SVG.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "table.h"

class plstream;

namespace morvel::cli {

// The PLplot device for a plot file, chosen by its extension (".png", ".svg" or ".pdf", in any
// letter case); empty for any other name.
std::string PlotDevice(const std::string& fileName);
// Why `fileName` cannot name a plot file, or empty when it can: the check of every --plot.
std::string PlotFileProblem(const std::string& fileName);

// Colour map 0 of every plot: the background, the frame and text, then the line colours.
inline constexpr int kBackground = 0;
inline constexpr int kForeground = 1;
inline constexpr int kFirstLineColour = 2;
inline constexpr int kLineColours = 10;

// A stream that draws a plot of width x height pixels into `target`, the file that becomes
// `fileName` (which decides the format), with our colours. FinishPlot ends the stream and
// checks that the plot was written.
std::unique_ptr<plstream> OpenPlot(const std::string& fileName, FILE* target, int width,
                                   int height);
void FinishPlot(std::unique_ptr<plstream>& stream, const std::string& fileName, FILE* target);

// `text` with PLplot's escape character doubled.
std::string PlotText(const std::string& text);

// Lower and upper end of an axis over the finite values, widened by the given fractions of
// the span below and above.
std::pair<double, double> AxisRange(const std::vector<const std::vector<double>*>& data,
                                    double below, double above);

// One polyline per run of finite points: PLplot would draw a NaN or an infinity as garbage.
void DrawSeries(plstream& stream, const std::vector<double>& x, const std::vector<double>& y);

// Draws every series of `table` against its abscissa, with axis titles, a legend and `title`,
// into `target`, the file that becomes `fileName` (which decides the format).
void PlotTable(const std::string& fileName, FILE* target, const Table& table,
               const std::string& title);

}  // namespace morvel::cli
