// Everything about a fit problem that can be refused before the first simulation.
#include <cmath>
#include <set>
#include <string>

#include "common/excerpt.h"
#include "common/number_format.h"
#include "fit/run_time_bounds.h"
#include "fit/signals.h"
#include "morvel/error.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

std::string Quoted(const std::string& name) { return "\"" + Excerpt(name) + "\""; }

std::string Label(const FitExperiment& experiment, std::size_t index) {
  return experiment.name.empty() ? "experiment " + std::to_string(index + 1) : experiment.name;
}

void CheckFreeParameters(const std::vector<FreeParameter>& free) {
  if (free.empty()) throw Error("the fit has no free parameters");
  std::set<std::string, std::less<>> seen;
  for (const FreeParameter& p : free) {
    const std::string name = "free parameter " + Quoted(p.name);
    if (!seen.insert(p.name).second) throw Error(name + " is given twice");
    if (!std::isfinite(p.start)) throw Error(name + ": the start is not a finite number");
    if (std::isnan(p.lower) || std::isnan(p.upper)) throw Error(name + ": a bound is not a number");
    if (p.lower > p.upper) throw Error(name + ": min is greater than max");
    if (p.lower == p.upper) throw Error(name + ": min equals max; give it as a fixed value");
    if (p.start < p.lower || p.start > p.upper) {
      throw Error(name + ": the start " + NumberText(p.start) + " lies outside its bounds");
    }
  }
}

void CheckData(const MeasuredData& data, const std::string& where) {
  const std::string source = data.source.empty() ? where : data.source;
  if (data.times.empty()) throw Error(source + ": no measurements");
  if (data.values.size() != data.columns.size()) {
    throw Error(source + ": " + std::to_string(data.columns.size()) + " column names for " +
                std::to_string(data.values.size()) + " columns");
  }
  for (std::size_t row = 0; row < data.times.size(); ++row) {
    if (!std::isfinite(data.times[row])) {
      throw Error(source + ": time " + std::to_string(row + 1) + " is not a finite number");
    }
    if (row > 0 && !(data.times[row] > data.times[row - 1])) {
      throw Error(source + ": time " + std::to_string(row + 1) +
                  (data.times[row] == data.times[row - 1] ? " repeats the one before"
                                                          : " is earlier than the one before"));
    }
  }
  for (std::size_t c = 0; c < data.columns.size(); ++c) {
    if (data.values[c].size() != data.times.size()) {
      throw Error(source + ": column " + Quoted(data.columns[c]) + " has " +
                  std::to_string(data.values[c].size()) + " values for " +
                  std::to_string(data.times.size()) + " times");
    }
    for (const double v : data.values[c]) {
      if (!std::isfinite(v)) {
        throw Error(source + ": column " + Quoted(data.columns[c]) + " holds a non-finite value");
      }
    }
  }
}

}  // namespace

void CheckFitProblem(const FitProblem& problem) {
  if (problem.experiments.empty()) throw Error("the fit has no experiments");
  CheckFreeParameters(problem.free);

  ParameterValues fitStarts = problem.fixed;
  for (const FreeParameter& p : problem.free) fitStarts.insert_or_assign(p.name, p.start);

  std::set<std::string, std::less<>> used;
  std::size_t measuredValues = 0;
  for (std::size_t e = 0; e < problem.experiments.size(); ++e) {
    const FitExperiment& experiment = problem.experiments[e];
    const std::string label = Label(experiment, e);
    const ParameterValues starts = ExperimentValues(experiment, fitStarts);
    const auto known = [&](const std::string& name) { return starts.contains(name); };
    if (!experiment.buildCase) throw Error(label + ": no model");
    CheckData(experiment.data, label);
    if (!experiment.data.timeUnit.empty() && experiment.data.timeUnit != experiment.units.time) {
      const std::string source = experiment.data.source.empty() ? label : experiment.data.source;
      throw Error(source + ": the times are in " + Quoted(experiment.data.timeUnit) +
                  ", the model's time unit is " +
                  (experiment.units.time.empty() ? std::string("not given")
                                                 : Quoted(experiment.units.time)) +
                  ": give the data in the model's unit");
    }
    for (const std::string& name : experiment.parameters) {
      if (!known(name)) throw Error(label + ": parameter " + Quoted(name) + " has no value");
      used.insert(name);
    }
    for (const FreeParameter& p : problem.free) {
      const auto found = experiment.cellCountParameters.find(p.name);
      if (found == experiment.cellCountParameters.end()) continue;
      throw Error(label + ": free parameter " + Quoted(p.name) + " is " + found->second +
                  ", which the exact engine sees only as a whole number of cells, so the "
                  "simulated signals do not change smoothly with it and the fit cannot move it: "
                  "fix its value, or fit it with the adaptive engine (\"solver\": {\"method\": "
                  "\"adaptive\"}), where it is continuous");
    }
    if (experiment.signals.empty()) throw Error(label + ": no signals to fit");
    for (const SignalModel& signal : experiment.signals) {
      const std::string source = experiment.data.source.empty() ? label : experiment.data.source;
      if (!IndexOf(experiment.data.columns, signal.signal)) {
        throw Error(source + ": no column " + Quoted(signal.signal));
      }
      if (signal.weights.empty()) {
        throw Error(label + ": signal " + Quoted(signal.signal) + " sees no component");
      }
      for (const SignalWeight& w : signal.weights) {
        if (!IndexOf(experiment.components, w.component)) {
          throw Error(label + ": signal " + Quoted(signal.signal) + " weighs unknown component " +
                      Quoted(w.component));
        }
        if (w.weight.parameter.empty()) continue;
        if (!known(w.weight.parameter)) {
          throw Error(label + ": the weight parameter " + Quoted(w.weight.parameter) +
                      " has no value");
        }
        used.insert(w.weight.parameter);
      }
      measuredValues += experiment.data.times.size();
    }

    const MigrationCase c = experiment.buildCase(starts);
    if (c.speeds.size() != experiment.components.size()) {
      throw Error(label + ": the model has " + std::to_string(c.speeds.size()) +
                  " components and " + std::to_string(experiment.components.size()) + " names");
    }
    if (!(c.runTime > 0) || !std::isfinite(c.runTime)) {
      throw Error(label + ": the run time must be a positive number");
    }
    const double first = experiment.data.times.front();
    if (first < 0) {
      const std::string source = experiment.data.source.empty() ? label : experiment.data.source;
      throw Error(source + ": time " + NumberText(first) + " lies outside the run, which ends at " +
                  NumberText(c.runTime));
    }
    RequireRunCoversData(experiment, label, c.runTime);
  }
  for (const FreeParameter& p : problem.free) {
    if (!used.contains(p.name)) {
      throw Error("free parameter " + Quoted(p.name) + " is used by no experiment");
    }
  }
  if (measuredValues <= problem.free.size()) {
    throw Error("the fit has " + std::to_string(measuredValues) + " measured values for " +
                std::to_string(problem.free.size()) + " free parameters");
  }
}

}  // namespace morvel
