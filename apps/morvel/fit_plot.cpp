#include "fit_plot.h"

#include <plplot/plstream.h>

#include <cmath>
#include <utility>
#include <vector>

#include "plot.h"

namespace morvel::cli {
namespace {

// The points whose value is measured: PLplot would draw a NaN as garbage.
struct Finite {
  std::vector<PLFLT> x, y, low, high;
};

Finite FinitePoints(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& low, const std::vector<double>& high) {
  Finite points;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(y[i])) continue;
    points.x.push_back(x[i]);
    points.y.push_back(y[i]);
    points.low.push_back(low[i]);
    points.high.push_back(high[i]);
  }
  return points;
}

// The opacity of a band's fill, which lets the points, the curves and another band show through.
constexpr PLFLT kBandOpacity = 0.25;

// The band as one polygon (upper edge forwards, lower edge back), filled in the curve's colour.
void DrawBand(plstream& stream, PLINT colour, const std::vector<double>& times,
              const SignalBand& band) {
  std::vector<PLFLT> x(times.begin(), times.end());
  std::vector<PLFLT> y;
  for (std::size_t i = 0; i < times.size(); ++i) y.push_back(band.fitted[i] + band.halfWidth[i]);
  for (std::size_t i = times.size(); i-- > 0;) {
    x.push_back(times[i]);
    y.push_back(band.fitted[i] - band.halfWidth[i]);
  }
  PLINT red = 0, green = 0, blue = 0;
  PLFLT alpha = 1;
  stream.gcol0a(colour, red, green, blue, alpha);
  stream.scol0a(colour, red, green, blue, kBandOpacity);
  stream.col0(colour);
  stream.fill(static_cast<PLINT>(x.size()), x.data(), y.data());
  stream.scol0a(colour, red, green, blue, alpha);
  stream.col0(colour);
}

}  // namespace

void PlotFit(const std::string& fileName, FILE* target, const FitResult& result,
             const std::vector<ModelUnits>& units, const std::string& title,
             const std::vector<ExperimentBand>& bands) {
  const auto experiments = static_cast<PLINT>(result.experiments.size());
  auto stream = OpenPlot(fileName, target, 1000 * experiments, 750);
  stream->adv(0);
  for (PLINT e = 0; e < experiments; ++e) {
    const FittedExperiment& experiment = result.experiments[static_cast<std::size_t>(e)];
    const ExperimentBand* band = bands.empty() ? nullptr : &bands[static_cast<std::size_t>(e)];
    // The error bars' ends widen the range; residuals are divided by σ when weighted.
    std::vector<const std::vector<double>*> values;
    std::vector<std::vector<double>> residuals;
    std::vector<std::vector<double>> barLow;
    std::vector<std::vector<double>> barHigh;
    for (const FittedSignal& s : experiment.signals) {
      values.push_back(&s.measured);
      values.push_back(&s.simulated);
      std::vector<double>& r = residuals.emplace_back();
      std::vector<double>& low = barLow.emplace_back();
      std::vector<double>& high = barHigh.emplace_back();
      for (std::size_t i = 0; i < s.measured.size(); ++i) {
        const double sigma = s.sigma.empty() ? 0 : s.sigma[i];
        r.push_back(s.sigma.empty() ? s.measured[i] - s.simulated[i]
                                    : (s.measured[i] - s.simulated[i]) / sigma);
        low.push_back(s.measured[i] - sigma);
        high.push_back(s.measured[i] + sigma);
      }
    }
    for (std::size_t s = 0; s < barLow.size(); ++s) {
      values.push_back(&barLow[s]);
      values.push_back(&barHigh[s]);
    }
    std::vector<std::vector<double>> bandEdges;
    if (band != nullptr) {
      for (const SignalBand& b : band->signals) {
        std::vector<double> low, high;
        for (std::size_t i = 0; i < b.fitted.size(); ++i) {
          low.push_back(b.fitted[i] - b.halfWidth[i]);
          high.push_back(b.fitted[i] + b.halfWidth[i]);
        }
        bandEdges.push_back(std::move(low));
        bandEdges.push_back(std::move(high));
      }
    }
    for (const std::vector<double>& edge : bandEdges) values.push_back(&edge);
    std::vector<const std::vector<double>*> residualValues;
    residualValues.reserve(residuals.size());
    for (const auto& r : residuals) residualValues.push_back(&r);
    const auto [xLow, xHigh] = AxisRange({&experiment.times}, 0, 0);
    const PLFLT left = (static_cast<PLFLT>(e) + 0.1) / static_cast<PLFLT>(experiments);
    const PLFLT right = (static_cast<PLFLT>(e) + 0.95) / static_cast<PLFLT>(experiments);

    // Data as points, the fit as lines, one colour per signal.
    const auto [yLow, yHigh] = AxisRange(values, 0.05, 0.05 + 0.08 * residuals.size());
    stream->col0(kForeground);
    stream->vpor(left, right, 0.38, 0.92);
    stream->wind(xLow, xHigh, yLow, yHigh);
    stream->box("bcst", 0, 0, "bcnstv", 0, 0);
    stream->lab("", "signal",
                PlotText(experiment.name + (title.empty() ? "" : " (" + title + ")")).c_str());
    // The bands first, under every point and curve.
    for (std::size_t s = 0; band != nullptr && s < band->signals.size(); ++s) {
      DrawBand(*stream, kFirstLineColour + static_cast<PLINT>(s) % kLineColours, band->times,
               band->signals[s]);
    }
    for (std::size_t s = 0; s < experiment.signals.size(); ++s) {
      const FittedSignal& signal = experiment.signals[s];
      stream->col0(kFirstLineColour + static_cast<PLINT>(s) % kLineColours);
      const Finite points = FinitePoints(experiment.times, signal.measured, barLow[s], barHigh[s]);
      stream->poin(static_cast<PLINT>(points.x.size()), points.x.data(), points.y.data(), 17);
      if (!signal.sigma.empty()) {
        stream->erry(static_cast<PLINT>(points.x.size()), points.x.data(), points.low.data(),
                     points.high.data());
      }
      stream->width(2.0);
      if (band != nullptr) {
        DrawSeries(*stream, band->times, band->signals[s].fitted);
      } else {
        DrawSeries(*stream, experiment.times, signal.simulated);
      }
      stream->width(1.0);
      stream->mtex(
          "t", -1.5 - 1.2 * static_cast<PLFLT>(s), 0.97, 1.0,
          PlotText(
              signal.name + (signal.sigma.empty() ? ": points measured" : ": points measured ± σ") +
              (band != nullptr ? ", line fitted, fill its 95 % confidence band" : ", line fitted"))
              .c_str());
    }

    const auto [rLow, rHigh] = AxisRange(residualValues, 0.05, 0.05);
    stream->col0(kForeground);
    stream->vpor(left, right, 0.1, 0.3);
    stream->wind(xLow, xHigh, rLow, rHigh);
    stream->box("bcnst", 0, 0, "bcnstv", 0, 3);
    const std::string timeUnit =
        static_cast<std::size_t>(e) < units.size() ? units[static_cast<std::size_t>(e)].time : "";
    const bool weighted = !experiment.signals.empty() && !experiment.signals[0].sigma.empty();
    stream->lab(PlotText(WithUnit("time", timeUnit)).c_str(),
                PlotText(weighted ? "residual / σ" : "residual").c_str(), "");
    const PLFLT zeroX[] = {xLow, xHigh};
    const PLFLT zeroY[] = {0, 0};
    stream->line(2, zeroX, zeroY);
    for (std::size_t s = 0; s < residuals.size(); ++s) {
      stream->col0(kFirstLineColour + static_cast<PLINT>(s) % kLineColours);
      const Finite points =
          FinitePoints(experiment.times, residuals[s], residuals[s], residuals[s]);
      stream->poin(static_cast<PLINT>(points.x.size()), points.x.data(), points.y.data(), 17);
    }
  }
  FinishPlot(stream, fileName, target);
}

}  // namespace morvel::cli
