/*
 * Draws a Table into a PNG, SVG or PDF file with PLplot. PlotTable calls OpenPlot, which picks the
 * device from the file's extension and starts a stream on a duplicate of the caller's FILE. It
 * then sets the axes from the finite data only, draws each series in pieces broken at non-finite
 * points, and adds a legend in the top right corner. Finally FinishPlot destroys the stream, which
 * makes PLplot write and close its duplicate, and checks that the caller's file is no longer
 * empty. PlotDevice also backs PlotFileProblem, the check on --plot.
 */
#include "plot.h"

#include <plplot/plstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "morvel/error.h"

namespace morvel::cli {
namespace {

// Colour map 0: the background, the frame and text, then the line colours in turn.
constexpr PLINT kRed[] = {255, 0, 31, 255, 44, 214, 148, 140, 227, 127, 188, 23};
// Three parallel arrays indexed by colour number; the static_assert keeps their length equal to
// the background and text entries plus the line colours.
constexpr PLINT kGreen[] = {255, 0, 119, 127, 160, 39, 103, 86, 119, 127, 189, 190};
constexpr PLINT kBlue[] = {255, 0, 180, 14, 44, 40, 189, 75, 194, 127, 34, 207};
constexpr PLINT kColourCount = sizeof kRed / sizeof kRed[0];
static_assert(kColourCount == kFirstLineColour + kLineColours);

bool DeviceAvailable(const std::string& device) {
  // PLplot fills arrays that the caller provides, up to the count it is given.
  std::vector<const char*> menus(256);
  std::vector<const char*> names(256);
  const char** menuData = menus.data();
  const char** nameData = names.data();
  int count = static_cast<int>(names.size());
  // plgDevs fills at most `count` entries and then sets `count` to the number it actually wrote,
  // which bounds the loop.
  plgDevs(&menuData, &nameData, &count);
  for (int i = 0; i < count; ++i) {
    if (device == nameData[i]) return true;
  }
  return false;
}

}  // namespace

std::string PlotText(const std::string& text) {
  std::string escaped;
  // '#' starts an escape in PLplot text, so it is doubled to show literally, e.g. "#1 run" becomes
  // "##1 run".
  for (char c : text) escaped += c == '#' ? std::string("##") : std::string(1, c);
  return escaped;
}

std::pair<double, double> AxisRange(const std::vector<const std::vector<double>*>& data,
                                    double below, double above) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const auto* values : data) {
    for (double v : *values) {
      if (std::isfinite(v)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  // With no finite value the axis spans 0 to 1; a single value v spans v-0.5 to v+0.5. Otherwise
  // margins are fractions of the span, e.g. data from 0 to 10 with below 0.05 starts the axis at
  // -0.5.
  if (low > high) return {0, 1};
  if (low == high) return {low - 0.5, high + 0.5};
  const double span = high - low;
  return {low - span * below, high + span * above};
}

void DrawSeries(plstream& stream, const std::vector<double>& x, const std::vector<double>& y) {
  std::size_t start = 0;
  while (start < y.size()) {
    std::size_t end = start;
    while (end < y.size() && std::isfinite(y[end]) && std::isfinite(x[end])) ++end;
    if (end > start) {
      stream.line(static_cast<PLINT>(end - start), x.data() + start, y.data() + start);
    }
    start = end + 1;
  }
}

std::unique_ptr<plstream> OpenPlot(const std::string& fileName, FILE* target, int width,
                                   int height) {
  const std::string device = PlotDevice(fileName);
  if (device.empty()) throw Error(fileName + ": a plot file ends in .png, .svg or .pdf");
  if (!DeviceAvailable(device)) {
    throw Error("the PLplot driver " + device + " is not installed (Debian package " +
                (device == "svg" ? "libplplot17" : "plplot-driver-cairo") + ")");
  }
  // PLplot gets a file of its own, since it closes the file it writes when it ends.
  const int fd = ::dup(::fileno(target));
  FILE* file = fd == -1 ? nullptr : ::fdopen(fd, "wb");
  if (file == nullptr) {
    // When fdopen fails, the duplicate descriptor has no FILE to close it, so it is closed here.
    if (fd != -1) ::close(fd);
    throw Error(fileName + ": cannot write the plot: " + std::strerror(errno));
  }
  auto stream = std::make_unique<plstream>();
  stream->sdev(device.c_str());
  stream->sfile(file);
  stream->spage(0, 0, width, height, 0, 0);
  stream->scmap0(kRed, kGreen, kBlue, kColourCount);
  // Called last: the device, file, page size and colour map set above must be in place before
  // init.
  stream->init();
  return stream;
}

void FinishPlot(std::unique_ptr<plstream>& stream, const std::string& fileName, FILE* target) {
  // Destroying the stream ends PLplot's output and closes its duplicate, so only after this does
  // fstat on the caller's descriptor see the full plot.
  stream.reset();
  struct stat status {};
  // An empty file is taken as a plot that was never written.
  if (::fstat(::fileno(target), &status) != 0 || status.st_size == 0) {
    throw Error(fileName + ": cannot write the plot");
  }
}

std::string PlotFileProblem(const std::string& fileName) {
  return PlotDevice(fileName).empty() ? "the plot file must end in .png, .svg or .pdf"
                                      : std::string();
}

std::string PlotDevice(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  // Lower-cased so that, for example, "Result.PNG" selects pngcairo as well.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return "pngcairo";
  // PLplot's own SVG driver writes text as text, which a drawing program can edit; Cairo's
  // draws every glyph as an outline.
  if (extension == ".svg") return "svg";
  if (extension == ".pdf") return "pdfcairo";
  return {};
}

void PlotTable(const std::string& fileName, FILE* target, const Table& table,
               const std::string& title) {
  auto stream = OpenPlot(fileName, target, 1000, 650);

  std::vector<const std::vector<double>*> ys;
  for (const Series& s : table.series) ys.push_back(&s.values);
  const auto [xLow, xHigh] = AxisRange({&table.x}, 0, 0);
  // Room above the data for the legend, which lists one series per line.
  const auto [yLow, yHigh] = AxisRange(ys, 0.05, 0.05 + 0.08 * static_cast<double>(ys.size()));
  stream->col0(kForeground);
  stream->env(xLow, xHigh, yLow, yHigh, 0, 0);
  stream->lab(PlotText(WithUnit(table.xTitle, table.xUnit)).c_str(),
              PlotText(WithUnit(table.yTitle, table.yUnit)).c_str(), PlotText(title).c_str());

  const auto n = static_cast<PLINT>(table.series.size());
  std::vector<PLINT> options(n, PL_LEGEND_LINE);
  std::vector<PLINT> textColours(n, kForeground);
  std::vector<PLINT> lineColours(n);
  std::vector<PLINT> lineStyles(n, 1);
  std::vector<PLFLT> lineWidths(n, 2.0);
  std::vector<std::string> labels;
  std::vector<const char*> labelTexts;
  labels.reserve(table.series.size());
  labelTexts.reserve(table.series.size());
  stream->width(2.0);
  for (PLINT i = 0; i < n; ++i) {
    // Line colours repeat once the series outnumber them, with i wrapping modulo the number of
    // line colours.
    lineColours[i] = kFirstLineColour + i % (kColourCount - kFirstLineColour);
    stream->col0(lineColours[i]);
    DrawSeries(*stream, table.x, table.series[i].values);
    labels.push_back(PlotText(table.series[i].label));
  }
  // Pointers are taken only after `labels` is complete, so they point into strings that stay put
  // until the legend has been drawn.
  for (const std::string& label : labels) labelTexts.push_back(label.c_str());
  stream->width(1.0);
  stream->col0(kForeground);
  PLFLT legendWidth = 0;
  PLFLT legendHeight = 0;
  stream->legend(&legendWidth, &legendHeight, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
                 PL_POSITION_TOP | PL_POSITION_RIGHT | PL_POSITION_INSIDE, 0.02, 0.02, 0.06,
                 kBackground, kForeground, 1, 0, 0, n, options.data(), 1.0, 0.9, 2.0, 0.0,
                 textColours.data(), labelTexts.data(), nullptr, nullptr, nullptr, nullptr,
                 lineColours.data(), lineStyles.data(), lineWidths.data(), nullptr, nullptr,
                 nullptr, nullptr);
  FinishPlot(stream, fileName, target);
}

}  // namespace morvel::cli
