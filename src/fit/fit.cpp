// Least squares over simulations: Ceres drives the iterations, and the residuals and their
// Jacobian (from the runs' sensitivities, or central differences) come from runs of every
// experiment, side by side.
#include "morvel/fit.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "common/number_format.h"
#include "common/thread_count.h"
#include "common/work_sharing.h"
#include "diagnostics/warning_text.h"
#include "fit/confidence_band.h"
#include "fit/covariance.h"
#include "fit/optimum_check.h"
#include "fit/profile_likelihood.h"
#include "fit/refused_run.h"
#include "fit/resolution.h"
#include "fit/run_time_bounds.h"
#include "fit/signals.h"
#include "fit/solver_log.h"
#include "fit/student_t.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"

namespace morvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Central differences with steps of this size relative to the parameter: their truncation error
// (about the square of it) and the rounding of the runs (about 1e-16 over it) stay near 1e-10.
constexpr double kRelativeStep = 1e-5;

// The sum of squared weighted residuals, in the order of the residuals.
double ChiSquare(const std::vector<double>& simulated, const UsedPoints& points) {
  double sum = 0;
  for (std::size_t i = 0; i < simulated.size(); ++i) {
    const double r = (simulated[i] - points.measured[i]) / points.sigmas[i];
    sum += r * r;
  }
  return sum;
}

std::string ValuesText(const std::vector<FreeParameter>& free, const std::vector<double>& x) {
  std::string text;
  for (std::size_t j = 0; j < free.size(); ++j) {
    text += (j == 0 ? "" : ", ") + free[j].name + " = " + NumberText(x[j]);
  }
  return text;
}

// Every signal of every experiment at one point, on all its measured times.
using Signals = std::vector<std::vector<std::vector<double>>>;

// The simulated signals of every experiment at some parameter values, and their distance from
// the measured ones. Evaluations are cached by their exact values: Ceres asks for the residuals
// of a point it has just tried again when it wants the Jacobian there. Points that differ only
// in what the signals make of the traces (weights, scale, offset, delay) share one run.
class SimulatedResiduals final : public ceres::CostFunction {
 public:
  SimulatedResiduals(const FitProblem& problem, const FitOptions& options)
      : problem_(problem), options_(options), points_(PointsOfFit(problem)) {
    set_num_residuals(static_cast<int>(points_.measured.size()));
    mutable_parameter_block_sizes()->push_back(static_cast<std::int32_t>(problem.free.size()));
    width_ = options.concurrentRuns > 0 ? options.concurrentRuns : DefaultThreads();
    // The largest step an experiment asks for: below it, that experiment's slopes are noise.
    double step = 0;
    for (const FitExperiment& e : problem.experiments) {
      step = std::max(step, e.model.differenceStep);
    }
    steps_.assign(problem.free.size(), step > 0 ? step : kRelativeStep);
    // A column comes from sensitivities when every run that takes its parameter gives them, and
    // some run takes it; the runs at x then ask for them.
    const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
      return std::ranges::find(names, name) != names.end();
    };
    sensitivitiesOf_.resize(problem.experiments.size());
    for (const FreeParameter& p : problem.free) {
      bool taken = false;
      bool given = true;
      for (const FitExperiment& e : problem.experiments) {
        if (!contains(e.parameters, p.name)) continue;
        taken = true;
        given = given && contains(e.model.sensitivityParameters, p.name);
      }
      const bool fromSensitivities =
          options.jacobian == FitJacobian::kSensitivities && taken && given;
      fromSensitivities_.push_back(fromSensitivities);
      withSensitivities_ = withSensitivities_ || fromSensitivities;
      if (!fromSensitivities) continue;
      for (std::size_t e = 0; e < problem.experiments.size(); ++e) {
        if (contains(problem.experiments[e].parameters, p.name)) {
          sensitivitiesOf_[e].push_back(p.name);
        }
      }
    }
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const std::vector<double> x(parameters[0], parameters[0] + problem_.free.size());
    try {
      if (jacobians != nullptr && jacobians[0] != nullptr) {
        const std::vector<double>& j = Jacobian(x);
        std::copy(j.begin(), j.end(), jacobians[0]);
      }
      const std::vector<double>& simulated = Simulated(x);
      for (std::size_t i = 0; i < points_.measured.size(); ++i) {
        residuals[i] = (simulated[i] - points_.measured[i]) / points_.sigmas[i];
      }
      return true;
    } catch (const Cancelled&) {
      cancelled_ = true;
    } catch (const RefusedRun& e) {
      // Ceres takes a false return as a refused point and tries a shorter step; the message
      // ends the fit only if no step is left to try.
      if (!refused_) refused_ = e.what();
    } catch (const std::exception& e) {
      if (!failure_) failure_ = e.what();
    }
    return false;
  }

  // The simulated values at x, one per used measured value, in the order of the residuals. With
  // sensitivities, every point's runs give them: Ceres asks for the Jacobian at most points it
  // tries, and out of the error test they cost a fraction of a run more, where a run for them
  // after the point's would double the fit's chain of runs.
  const std::vector<double>& Simulated(const std::vector<double>& x) const {
    if (x == simulatedAt_) return simulated_;
    if (!withSensitivities_) {
      Remember(x, std::move(Simulate({x}).front()));
      return simulated_;
    }
    std::vector<ExperimentRun> runs;
    Signals signals = std::move(Simulate({x}, false, sensitivitiesOf_, &runs).front());
    runsAtX_ = std::move(runs);
    Remember(x, std::move(signals));
    return simulated_;
  }

  // ∂residual / ∂parameter, residuals x parameters, row after row: central differences, or
  // for the parameters the runs take, their sensitivities from the runs at x (Simulated).
  const std::vector<double>& Jacobian(const std::vector<double>& x) const {
    if (x == jacobianAt_) return jacobian_;
    const std::size_t n = x.size();
    if (withSensitivities_) Simulated(x);
    std::vector<std::vector<double>> points;
    std::vector<std::vector<double>> ups(n), downs(n);
    std::vector<double> steps(n);
    // The runs at x come first, when x is new: the differences that share their runs read them.
    const bool atNewPoint = x != simulatedAt_;
    if (atNewPoint) points.push_back(x);
    const std::size_t first = points.size();
    for (std::size_t j = 0; j < n; ++j) {
      const FreeParameter& p = problem_.free[j];
      const double scale = std::max(std::fabs(x[j]), std::fabs(p.start));
      const double h = steps_[j] * (scale > 0 ? scale : 1);
      // One-sided next to a bound; the steps actually taken are the representable differences.
      ups[j] = x;
      downs[j] = x;
      if (x[j] + h <= p.upper) ups[j][j] = x[j] + h;
      if (x[j] - h >= p.lower) downs[j][j] = x[j] - h;
      steps[j] = ups[j][j] - downs[j][j];
      if (fromSensitivities_[j]) continue;
      points.push_back(ups[j]);
      points.push_back(downs[j]);
    }
    const std::vector<Signals> simulated = Simulate(points);
    if (atNewPoint) Remember(x, simulated.front());
    const std::size_t m = points_.measured.size();
    jacobian_.assign(m * n, 0);
    std::size_t next = first;
    for (std::size_t j = 0; j < n; ++j) {
      if (steps[j] == 0) {
        if (!fromSensitivities_[j]) next += 2;
        continue;  // bounds closer than the step: no slope to measure
      }
      std::vector<double> slopes;
      if (fromSensitivities_[j]) {
        slopes = SlopesFromSensitivities(j, x, ups[j], downs[j], steps[j], runsAtX_);
      } else {
        const std::vector<double> up = Used(ups[j] == x ? signals_ : simulated[next]);
        const std::vector<double> down = Used(downs[j] == x ? signals_ : simulated[next + 1]);
        next += 2;
        slopes.resize(m);
        for (std::size_t i = 0; i < m; ++i) slopes[i] = (up[i] - down[i]) / steps[j];
      }
      for (std::size_t i = 0; i < m; ++i) jacobian_[i * n + j] = slopes[i] / points_.sigmas[i];
    }
    jacobianAt_ = x;
    gaussNewtonStep_ = GaussNewtonStepInStandardErrors();
    return jacobian_;
  }

  // How far the Gauss-Newton step from the point of the last Jacobian would move the parameters,
  // in standard errors (the square root of its predicted decrease of χ², over the variance of a
  // residual); NaN before the first Jacobian.
  double gaussNewtonStep() const { return gaussNewtonStep_; }
  // Where that step leads from x, if x is that point; else x.
  std::vector<double> GaussNewtonPoint(const std::vector<double>& x) const {
    if (x != jacobianAt_ || gaussNewtonDelta_.size() != x.size()) return x;
    std::vector<double> to = x;
    for (std::size_t j = 0; j < x.size(); ++j) {
      to[j] =
          std::clamp(x[j] + gaussNewtonDelta_[j], problem_.free[j].lower, problem_.free[j].upper);
    }
    return to;
  }

  std::int64_t simulations() const { return simulations_; }
  bool cancelled() const { return cancelled_; }
  const std::optional<std::string>& failure() const { return failure_; }
  const std::optional<std::string>& refused() const { return refused_; }
  // The point of least cost simulated so far, and its signals.
  const std::optional<std::pair<std::vector<double>, Signals>>& best() const { return best_; }
  const UsedPoints& points() const { return points_; }
  // The signals at the last point simulated (Simulated or Jacobian's x).
  const Signals& signals() const { return signals_; }
  // The used values of `signals`, in the order of the residuals.
  std::vector<double> Used(const Signals& signals) const {
    std::vector<double> used;
    used.reserve(points_.measured.size());
    for (std::size_t e = 0; e < signals.size(); ++e) {
      for (std::size_t s = 0; s < signals[e].size(); ++s) {
        for (const std::size_t row : points_.rows[e][s]) used.push_back(signals[e][s][row]);
      }
    }
    return used;
  }
  // The simulated values at x with every experiment at its finer setting (or its own, if it
  // has none).
  std::vector<double> SimulatedFiner(const std::vector<double>& x) const {
    return Used(Simulate({x}, true).front());
  }

 private:
  using NamesPerExperiment = std::vector<std::vector<std::string>>;

  // The slopes of the used simulated values along free parameter j, which the runs at x took
  // with their sensitivities: the chain rule through the signals (their weights and scale, read
  // at the measured times less the delay), plus what the parameter does to the signals besides
  // (a weight, scale, offset or delay), differenced on the same runs.
  std::vector<double> SlopesFromSensitivities(std::size_t j, const std::vector<double>& x,
                                              const std::vector<double>& up,
                                              const std::vector<double>& down, double step,
                                              const std::vector<ExperimentRun>& runsAtX) const {
    const std::string& name = problem_.free[j].name;
    Signals slopes(problem_.experiments.size());
    for (std::size_t e = 0; e < problem_.experiments.size(); ++e) {
      const FitExperiment& experiment = problem_.experiments[e];
      const ExperimentRun& run = runsAtX[e];
      const ParameterValues values = ExperimentValues(experiment, ValuesAt(x));
      const std::vector<std::string>& asked = sensitivitiesOf_[e];
      const auto k = std::ranges::find(asked, name);
      if (k != asked.end()) {
        slopes[e] =
            SignalSensitivities(experiment, values, run,
                                run.sensitivities[static_cast<std::size_t>(k - asked.begin())]);
      } else {
        slopes[e].assign(experiment.signals.size(),
                         std::vector<double>(experiment.data.times.size(), 0.0));
      }
      if (!SignalsRead(experiment, name)) continue;
      try {
        const auto above =
            SimulatedSignals(experiment, ExperimentValues(experiment, ValuesAt(up)), run);
        const auto below =
            SimulatedSignals(experiment, ExperimentValues(experiment, ValuesAt(down)), run);
        for (std::size_t s = 0; s < slopes[e].size(); ++s) {
          for (std::size_t row = 0; row < slopes[e][s].size(); ++row) {
            slopes[e][s][row] += (above[s][row] - below[s][row]) / step;
          }
        }
      } catch (const RefusedRun& failure) {
        throw RefusedRun(Failed(experiment, x, failure.what()));
      }
    }
    return Used(slopes);
  }

  // Of the Jacobian and residuals at jacobianAt_ (Jacobian), by least squares on the Jacobian's
  // columns. A parameter on a bound that the step would cross stays there: its column is left out
  // and the step taken again without it.
  double GaussNewtonStepInStandardErrors() const {
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto m = static_cast<Eigen::Index>(points_.measured.size());
    const auto n = static_cast<Eigen::Index>(problem_.free.size());
    const Eigen::Map<const RowMajor> jacobian(jacobian_.data(), m, n);
    Eigen::VectorXd r(m);
    for (Eigen::Index i = 0; i < m; ++i) {
      const auto k = static_cast<std::size_t>(i);
      r(i) = (simulated_[k] - points_.measured[k]) / points_.sigmas[k];
    }
    const double variance = points_.weighted ? 1.0 : r.squaredNorm() / static_cast<double>(m - n);
    std::vector<Eigen::Index> kept(static_cast<std::size_t>(n));
    for (Eigen::Index j = 0; j < n; ++j) kept[static_cast<std::size_t>(j)] = j;
    while (!kept.empty()) {
      const Eigen::MatrixXd columns = jacobian(Eigen::all, kept);
      // The step is -solution: it lowers a parameter whose solution is positive.
      const Eigen::VectorXd solution = columns.colPivHouseholderQr().solve(r);
      const auto crossing = std::ranges::find_if(kept, [&](Eigen::Index j) {
        const FreeParameter& p = problem_.free[static_cast<std::size_t>(j)];
        const double x = jacobianAt_[static_cast<std::size_t>(j)];
        const double along = solution(std::ranges::find(kept, j) - kept.begin());
        return (x <= p.lower && along > 0) || (x >= p.upper && along < 0);
      });
      if (crossing == kept.end()) {
        gaussNewtonDelta_.assign(static_cast<std::size_t>(n), 0.0);
        for (std::size_t k = 0; k < kept.size(); ++k) {
          gaussNewtonDelta_[static_cast<std::size_t>(kept[k])] =
              -solution(static_cast<Eigen::Index>(k));
        }
        return std::sqrt((columns * solution).squaredNorm() / variance);
      }
      kept.erase(crossing);
    }
    gaussNewtonDelta_.assign(static_cast<std::size_t>(n), 0.0);
    return 0;
  }

  void Remember(const std::vector<double>& x, Signals signals) const {
    signals_ = std::move(signals);
    simulated_ = Used(signals_);
    simulatedAt_ = x;
    const double cost = ChiSquare(simulated_, points_);
    if (!best_ || cost < bestCost_) {
      best_.emplace(x, signals_);
      bestCost_ = cost;
    }
  }

  // The values of the parameters an experiment's model uses: points that agree on them share
  // one run.
  static std::vector<double> RunKey(const FitExperiment& experiment,
                                    const ParameterValues& values) {
    std::vector<double> key;
    for (const std::string& name : experiment.parameters) key.push_back(values.at(name));
    return key;
  }

  // Runs every experiment at every point, all of the distinct runs side by side. The runs at the
  // first point give the sensitivities to `sensitivities[experiment]`, if any, and are kept in
  // `runsAtFirst` when given: one run per sensitivity, side by side (a run with one costs about
  // two thirds of a run with two, measured on the binding model), the first of them giving the
  // traces. Always so, whatever the pool's width, so that a fit gives the same bits on every
  // machine (the two ways differ in the runs' rounding).
  std::vector<Signals> Simulate(const std::vector<std::vector<double>>& points, bool finer = false,
                                const NamesPerExperiment& sensitivities = {},
                                std::vector<ExperimentRun>* runsAtFirst = nullptr) const {
    const std::size_t experiments = problem_.experiments.size();
    struct Task {
      std::size_t experiment;
      ParameterValues values;
      std::vector<double> point;  // one of the points that asked for it, for messages
      std::vector<std::string> sensitivities;
    };
    std::vector<Task> tasks;
    std::vector<std::vector<std::size_t>> taskOf(points.size(),
                                                 std::vector<std::size_t>(experiments));
    for (std::size_t e = 0; e < experiments; ++e) {
      std::map<std::vector<double>, std::size_t> known;
      for (std::size_t k = 0; k < points.size(); ++k) {
        ParameterValues values = ExperimentValues(problem_.experiments[e], ValuesAt(points[k]));
        const auto [at, added] =
            known.emplace(RunKey(problem_.experiments[e], values), tasks.size());
        if (added) tasks.push_back({e, std::move(values), points[k], {}});
        taskOf[k][e] = at->second;
      }
    }
    // The runs that give the first point's other sensitivities, per experiment, in their order.
    std::vector<std::vector<std::size_t>> moreSensitivities(experiments);
    for (std::size_t e = 0; e < sensitivities.size(); ++e) {
      const std::vector<std::string>& names = sensitivities[e];
      if (names.empty()) continue;
      Task& first = tasks[taskOf[0][e]];
      first.sensitivities = {names.front()};
      for (std::size_t i = 1; i < names.size(); ++i) {
        moreSensitivities[e].push_back(tasks.size());
        tasks.push_back({e, first.values, first.point, {names[i]}});
      }
    }
    std::vector<ExperimentRun> runs(tasks.size());
    ShareTasks(tasks.size(), width_, [&](std::size_t t) {
      const Task& task = tasks[t];
      ExperimentRunRequest request;
      request.options.cancel = options_.cancel;
      // 0 asks a run's default; the pool gives a run's steps only the threads the runs leave
      // free.
      request.options.threads = options_.threadsPerRun;
      request.sensitivities = task.sensitivities;
      const FitExperiment& experiment = problem_.experiments[task.experiment];
      try {
        // Runs that would start after a cancel are not started, nor counted.
        if (options_.cancel != nullptr && options_.cancel->IsCancelled()) throw Cancelled();
        const ExperimentModel& model =
            finer && experiment.finer ? experiment.finer->model : experiment.model;
        const double runTime = model.runTime(task.values);
        const double delay = ValueOf(experiment.delay, task.values);
        try {
          RequireRunCoversData(experiment, Label(experiment), runTime, delay);
        } catch (const Error& e) {
          // Data that a delay moves out of the run: a point out of reach, not a wrong model.
          if (delay != 0) throw RefusedRun(e.what());
          throw;
        }
        ++simulations_;
        runs[t] = model.run(task.values, request);
        if (runs[t].traces.rows != static_cast<std::int32_t>(experiment.components.size()) ||
            runs[t].traces.cols < 2) {
          throw Error("the run gave " + std::to_string(runs[t].traces.rows) + " traces of " +
                      std::to_string(runs[t].traces.cols) + " values for " +
                      std::to_string(experiment.components.size()) + " components");
        }
        if (runs[t].sensitivities.size() != request.sensitivities.size() ||
            std::ranges::any_of(runs[t].sensitivities, [&](const Matrix& s) {
              return s.rows != runs[t].traces.rows || s.cols != runs[t].traces.cols;
            })) {
          throw Error("the run gave " + std::to_string(runs[t].sensitivities.size()) +
                      " sensitivities of other sizes than the " +
                      std::to_string(request.sensitivities.size()) + " asked for");
        }
      } catch (const Cancelled&) {
        throw;
      } catch (const RefusedRun& e) {
        throw RefusedRun(Failed(experiment, task.point, e.what()));
      } catch (const std::exception& e) {
        throw Error(Failed(experiment, task.point, e.what()));
      }
    });
    if (runsAtFirst != nullptr) {
      runsAtFirst->clear();
      for (std::size_t e = 0; e < experiments; ++e) {
        ExperimentRun& run = runsAtFirst->emplace_back(runs[taskOf[0][e]]);
        for (const std::size_t t : moreSensitivities[e]) {
          run.sensitivities.push_back(std::move(runs[t].sensitivities.front()));
        }
      }
    }
    std::vector<Signals> signals(points.size(), Signals(experiments));
    for (std::size_t k = 0; k < points.size(); ++k) {
      for (std::size_t e = 0; e < experiments; ++e) {
        const FitExperiment& experiment = problem_.experiments[e];
        try {
          signals[k][e] = SimulatedSignals(
              experiment, ExperimentValues(experiment, ValuesAt(points[k])), runs[taskOf[k][e]]);
        } catch (const RefusedRun& failure) {
          throw RefusedRun(Failed(experiment, points[k], failure.what()));
        }
      }
    }
    return signals;
  }

  static std::string Label(const FitExperiment& experiment) {
    return experiment.name.empty() ? "an experiment" : experiment.name;
  }

  std::string Failed(const FitExperiment& experiment, const std::vector<double>& x,
                     const std::string& why) const {
    const std::string where = experiment.name.empty() ? "" : " of " + experiment.name;
    return "the simulation" + where + " failed with " + ValuesText(problem_.free, x) + ": " + why;
  }

  ParameterValues ValuesAt(const std::vector<double>& x) const {
    ParameterValues values = problem_.fixed;
    for (std::size_t j = 0; j < x.size(); ++j) values.insert_or_assign(problem_.free[j].name, x[j]);
    return values;
  }

  const FitProblem& problem_;
  const FitOptions& options_;
  UsedPoints points_;
  std::vector<double> steps_;            // relative difference step per free parameter
  std::vector<bool> fromSensitivities_;  // per free parameter: its column from sensitivities
  NamesPerExperiment sensitivitiesOf_;   // what the runs at x ask for, per experiment
  bool withSensitivities_ = false;       // some column comes from sensitivities
  int width_ = 1;                        // simulations at once
  // Ceres calls Evaluate from its one thread; only the simulation count is shared with the runs.
  mutable std::atomic<std::int64_t> simulations_{0};
  mutable std::vector<double> simulatedAt_, simulated_;
  mutable Signals signals_;
  // With sensitivities, the runs at simulatedAt_, per experiment.
  mutable std::vector<ExperimentRun> runsAtX_;
  mutable std::vector<double> jacobianAt_, jacobian_;
  mutable double gaussNewtonStep_ = std::numeric_limits<double>::quiet_NaN();
  mutable std::vector<double> gaussNewtonDelta_;  // that step, per free parameter
  mutable std::optional<std::pair<std::vector<double>, Signals>> best_;
  mutable double bestCost_ = 0;
  mutable bool cancelled_ = false;
  mutable std::optional<std::string> failure_;
  mutable std::optional<std::string> refused_;
};

// The runs carry an error of their own (the adaptive engine's): then the cost wanders from point
// to point by about the change of a step of a quarter to a third of a standard error (measured on
// the binding fits, bench/README.md, Fitting), while the Gauss-Newton step from one point, made of
// that one run's residuals and sensitivities, is good to a few thousandths of one (0.002 to 0.003
// at the points near the optimum that the cost could not tell apart).
bool RunsCarryError(const FitProblem& problem) {
  return std::ranges::any_of(problem.experiments,
                             [](const FitExperiment& e) { return e.model.tolerance > 0; });
}

// Fits of such runs end when the Gauss-Newton step from the current point would move the
// parameters by less than this many standard errors: statistically nothing is left to gain.
constexpr double kSettledStep = 0.05;
// ... or when Ceres rejects a step though that Gauss-Newton step is below this: the costs cannot
// confirm so small a gain (they wandered by a quarter to a half of a standard error's worth on
// the binding fits), and Ceres' next tries, shorter still, would only repeat the rejection. The
// fit then takes that step itself (FitParameters): over it the residuals are close to linear, and
// one run's sensitivities give it to a few thousandths of a standard error where the cost is far
// coarser. One step only: further ones follow the runs' own error (a second one moved the
// benchmark's fit 0.07 standard error further from the fit over runs at a tolerance of 1e-7).
// A fit that Ceres ends with a longer step left has stalled.
constexpr double kUnresolvedStep = 0.5;

// Stops Ceres after a failed or cancelled evaluation, and reports progress otherwise; for runs
// that carry an error, stops it near the optimum as above (`settled`).
class FitWatch final : public ceres::IterationCallback {
 public:
  FitWatch(const SimulatedResiduals& residuals, const FitOptions& options, bool runsCarryError)
      : residuals_(residuals), options_(options), runsCarryError_(runsCarryError) {}

  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    if (residuals_.failure()) return ceres::SOLVER_ABORT;
    if (residuals_.cancelled() || (options_.cancel && options_.cancel->IsCancelled())) {
      return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    }
    if (options_.progress) {
      options_.progress({summary.iteration, summary.cost, residuals_.simulations()});
    }
    const double step = residuals_.gaussNewtonStep();
    if (runsCarryError_ &&
        (step < kSettledStep || (!summary.step_is_successful && step < kUnresolvedStep))) {
      settled = true;
      return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    }
    return ceres::SOLVER_CONTINUE;
  }

  bool settled = false;

 private:
  const SimulatedResiduals& residuals_;
  const FitOptions& options_;
  bool runsCarryError_;
};

// The measured and simulated signals of every experiment, with their σ and missing points.
std::vector<FittedExperiment> FittedSignals(const FitProblem& problem, const Signals& simulated) {
  std::vector<FittedExperiment> experiments;
  for (std::size_t e = 0; e < problem.experiments.size(); ++e) {
    const FitExperiment& experiment = problem.experiments[e];
    FittedExperiment& fitted = experiments.emplace_back();
    fitted.name = experiment.name;
    fitted.times = experiment.data.times;
    for (std::size_t s = 0; s < experiment.signals.size(); ++s) {
      const SignalModel& signal = experiment.signals[s];
      FittedSignal& f = fitted.signals.emplace_back();
      f.name = signal.signal;
      f.measured = experiment.data.values[*IndexOf(experiment.data.columns, signal.signal)];
      f.simulated = simulated[e][s];
      f.sigma = SignalSigmas(experiment, signal);
      f.missing = std::ranges::count_if(f.measured, [](double v) { return std::isnan(v); });
    }
  }
  return experiments;
}

// Ceres' solver settings for a fit: tolerances tight enough for the runs' rounding to stop it.
// Runs that carry an error of their own are stopped by FitWatch instead: their cost wanders from
// point to point, and a bound on a step's change of cost stops a fit wherever a step happens to be
// short, along a flat valley too (bench/README.md, Fitting).
ceres::Solver::Options SolverOptions(const FitProblem& problem, const FitOptions& options,
                                     FitWatch* watch) {
  ceres::Solver::Options solverOptions;
  solverOptions.linear_solver_type = ceres::DENSE_QR;
  solverOptions.max_num_iterations = options.maxIterations;
  solverOptions.function_tolerance = 1e-10;
  if (RunsCarryError(problem)) {
    // The projected line search of a bounded fit tries more points per iteration, whose costs
    // it compares to within the runs' error.
    solverOptions.max_num_line_search_step_size_iterations = 0;
  }
  solverOptions.parameter_tolerance = 1e-10;
  solverOptions.gradient_tolerance = 1e-14;
  solverOptions.logging_type = ceres::SILENT;
  solverOptions.callbacks.push_back(watch);
  return solverOptions;
}

// The fit's look at itself at its optimum (optimum_check.h): the shift that the experiments'
// finer settings ask for, and the diagnostics' warnings of the runs there.
void CheckAtOptimum(const FitProblem& problem, const FitOptions& options,
                    const SimulatedResiduals& residuals, const std::vector<double>& x,
                    double variance, FitResult& result) {
  // In the residuals' own scale: divided by σ when weighted.
  const auto weighted = [&](std::vector<double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] /= residuals.points().sigmas[i];
    return values;
  };
  ParameterValues values = problem.fixed;
  for (std::size_t j = 0; j < x.size(); ++j) values.insert_or_assign(problem.free[j].name, x[j]);
  RunOptions runOptions;
  runOptions.cancel = options.cancel;
  runOptions.threads = options.threadsPerRun;
  const bool withFiner = std::ranges::any_of(
      problem.experiments, [](const FitExperiment& e) { return e.finer.has_value(); });
  const std::vector<double>& jacobian = residuals.Jacobian(x);
  const std::vector<double>& simulated = residuals.Simulated(x);
  // The diagnostics' runs beside the finer runs: neither waits for the other.
  std::vector<Warning> diagnostics;
  std::vector<double> finer;
  ShareTasks(withFiner ? 2 : 1, 2, [&](std::size_t task) {
    if (task == 0) {
      diagnostics = DiagnosticWarningsAt(problem, values, runOptions);
    } else {
      finer = residuals.SimulatedFiner(x);
    }
  });
  if (!withFiner) {
    result.warnings.insert(result.warnings.end(), diagnostics.begin(), diagnostics.end());
    return;
  }
  OptimumCheck check = CheckOptimum(jacobian, result.covariance, variance, weighted(simulated),
                                    weighted(finer), result.parameters);
  for (const FitExperiment& e : problem.experiments) {
    if (!e.finer) continue;
    check.setting += (check.setting.empty() ? "" : ", ") + e.finer->description +
                     (problem.experiments.size() > 1 ? " (" + e.name + ")" : "");
  }
  const std::vector<Warning> shift = OptimumWarnings(problem, check);
  result.warnings.insert(result.warnings.end(), shift.begin(), shift.end());
  result.warnings.insert(result.warnings.end(), diagnostics.begin(), diagnostics.end());
  result.optimumCheck = std::move(check);
}

// Moves x to the least squares estimate within the free parameters' bounds; `settled` when the
// watch ended the fit near it (FitWatch).
ceres::Solver::Summary Solve(const FitProblem& problem, const FitOptions& options,
                             SimulatedResiduals& residuals, std::vector<double>& x, bool& settled) {
  ceres::Problem::Options problemOptions;
  problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem leastSquares(problemOptions);
  leastSquares.AddResidualBlock(&residuals, nullptr, x.data());
  for (std::size_t j = 0; j < problem.free.size(); ++j) {
    const int index = static_cast<int>(j);
    if (std::isfinite(problem.free[j].lower)) {
      leastSquares.SetParameterLowerBound(x.data(), index, problem.free[j].lower);
    }
    if (std::isfinite(problem.free[j].upper)) {
      leastSquares.SetParameterUpperBound(x.data(), index, problem.free[j].upper);
    }
  }
  FitWatch watch(residuals, options, RunsCarryError(problem));
  ceres::Solver::Summary summary;
  ceres::Solve(SolverOptions(problem, options, &watch), &leastSquares, &summary);
  settled = watch.settled;
  return summary;
}

}  // namespace

std::int64_t ResolveAtStarts(FitProblem& problem, const std::vector<double>& x,
                             const FitOptions& options) {
  ParameterValues starts = problem.fixed;
  for (std::size_t j = 0; j < x.size(); ++j) starts.insert_or_assign(problem.free[j].name, x[j]);
  RunOptions runOptions;
  runOptions.cancel = options.cancel;
  runOptions.threads = options.threadsPerRun;
  std::int64_t runs = 0;
  for (FitExperiment& e : problem.experiments) {
    if (!e.model.resolvedAt) continue;
    try {
      e.model = e.model.resolvedAt(ExperimentValues(e, starts), runOptions);
      ++runs;
    } catch (const Cancelled&) {
      return runs;  // the fit's first run sees the cancel and ends it as cancelled
    } catch (const std::exception& failure) {
      throw Error("the simulation" + (e.name.empty() ? std::string() : " of " + e.name) +
                  " failed with " + ValuesText(problem.free, x) + ": " + failure.what());
    }
  }
  return runs;
}

std::int64_t ResolveAtStarts(FitProblem& problem, const FitResult& fit, const FitOptions& options) {
  std::vector<double> starts;
  for (const FittedParameter& p : fit.parameters) starts.push_back(p.start);
  return ResolveAtStarts(problem, starts, options);
}

namespace {

// On its min or max: Ceres stops exactly there, or within rounding of it.
bool AtBound(const FreeParameter& p, double value, double standardError) {
  const auto near = [&](double bound) {
    if (!std::isfinite(bound)) return false;
    const double distance = std::fabs(value - bound);
    return distance == 0 || distance <= 1e-9 * std::max(std::fabs(value), std::fabs(bound)) ||
           (std::isfinite(standardError) && distance <= 1e-3 * standardError);
  };
  return near(p.lower) || near(p.upper);
}

// Standard errors, 95 % intervals and correlations from the Jacobian at the estimate.
void AddUncertainty(const std::vector<double>& jacobian, std::size_t measured, double variance,
                    FitResult& result) {
  const std::size_t n = result.parameters.size();
  const ParameterCovariance covariance = CovarianceFromJacobian(
      jacobian, static_cast<std::int64_t>(measured), static_cast<std::int32_t>(n), variance);
  result.covariance = covariance.covariance;
  const double t = WaldQuantile975(result.weighted, result.degreesOfFreedom);
  for (std::size_t j = 0; j < n; ++j) {
    FittedParameter& p = result.parameters[j];
    p.identifiable = covariance.identifiable[j];
    if (!p.identifiable) continue;
    const std::int32_t index = static_cast<std::int32_t>(j);
    p.standardError = std::sqrt(result.covariance(index, index));
    p.lower95 = p.value - t * p.standardError;
    p.upper95 = p.value + t * p.standardError;
  }
  result.correlation = result.covariance;
  for (std::int32_t r = 0; r < result.correlation.rows; ++r) {
    for (std::int32_t c = 0; c < result.correlation.cols; ++c) {
      result.correlation(r, c) =
          r == c && std::isfinite(result.covariance(r, c))
              ? 1.0
              : result.covariance(r, c) /
                    (result.parameters[static_cast<std::size_t>(r)].standardError *
                     result.parameters[static_cast<std::size_t>(c)].standardError);
    }
  }
}

}  // namespace

FitResult FitParameters(const FitProblem& given, const FitOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  CheckFitProblem(given);
  SilenceSolverLog();
  FitProblem problem = given;
  problem.free = BoundedByTheData(given);
  const std::size_t n = problem.free.size();
  std::vector<double> x;
  for (const FreeParameter& p : problem.free) x.push_back(p.start);
  const std::int64_t resolutions = ResolveAtStarts(problem, x, options);

  SimulatedResiduals residuals(problem, options);
  bool settled = false;
  const ceres::Solver::Summary summary = Solve(problem, options, residuals, x, settled);
  if (residuals.failure()) throw Error(*residuals.failure());
  bool cancelled = residuals.cancelled() || (options.cancel && options.cancel->IsCancelled());
  if (!cancelled && summary.termination_type == ceres::FAILURE) {
    // Only a refused point can leave Ceres without a step to try: say which.
    if (residuals.refused()) throw Error(*residuals.refused());
    throw Error("the fit failed: " + summary.message);
  }
  // The runs at the estimate, for the residuals and the errors. A cancel that stops them still
  // ends the fit as cancelled, at the best values met.
  if (!cancelled && settled && residuals.gaussNewtonStep() >= kSettledStep) {
    // Stopped on a rejected step (FitWatch): the Gauss-Newton step from there. A point whose
    // runs fail keeps the estimate Ceres found.
    const std::vector<double> to = residuals.GaussNewtonPoint(x);
    try {
      residuals.Jacobian(to);
      x = to;
    } catch (const Cancelled&) {
      cancelled = true;
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): x is kept
    }
  }
  std::vector<double> simulated;
  std::vector<double> jacobian;
  Signals signals;
  if (!cancelled) {
    try {
      jacobian = residuals.Jacobian(x);
      simulated = residuals.Simulated(x);
      signals = residuals.signals();
    } catch (const Cancelled&) {
      cancelled = true;
    }
  }
  if (cancelled && residuals.best()) {
    x = residuals.best()->first;
    signals = residuals.best()->second;
    simulated = residuals.Used(signals);
  }

  FitResult result;
  result.warnings = given.warnings;
  result.weighted = residuals.points().weighted;
  result.iterations = summary.num_successful_steps + summary.num_unsuccessful_steps;
  result.converged = !cancelled && (summary.termination_type == ceres::CONVERGENCE || settled);
  result.stopReason = cancelled ? "cancelled" : summary.message;
  if (!cancelled && RunsCarryError(problem)) {
    const double step = residuals.gaussNewtonStep();
    const std::string steps = "the Gauss-Newton step from the estimate moves the parameters by " +
                              SignificantDigits(step, 2) + " standard error";
    // After the fit's own last step (settled), its step is the one from the point it reached:
    // one that is still long shows that the runs' error, not the optimum, ended the fit.
    if (settled && step <= kUnresolvedStep) {
      result.stopReason = "converged: " + steps + ", within the runs' own error";
    } else if ((settled || result.converged) && step > kUnresolvedStep) {
      result.converged = false;
      result.stopReason = "stalled" + (settled ? "" : " (" + summary.message + ")") + ": " + steps +
                          ", but the runs' error hides the cost's decrease; try a smaller "
                          "tolerance or starts nearer the optimum";
    }
  }
  const std::size_t m = residuals.points().measured.size();
  result.points = static_cast<std::int64_t>(m);
  result.degreesOfFreedom = static_cast<std::int64_t>(m - n);
  result.parameters.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    result.parameters[j] = {
        problem.free[j].name, given.free[j].start, x[j], false, kNaN, kNaN, kNaN, false};
  }
  const auto finish = [&] {
    result.simulations = resolutions + residuals.simulations();
    result.wallTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  if (cancelled && !residuals.best()) {
    result.chiSquare = result.reducedChiSquare = result.aic = result.bic = kNaN;
    result.cost = result.residualStandardDeviation = kNaN;
    finish();
    return result;
  }

  // Once cancelled, no more runs: the values are reported without their uncertainty.
  result.chiSquare = ChiSquare(simulated, residuals.points());
  result.cost = result.chiSquare / 2;
  const double dof = static_cast<double>(result.degreesOfFreedom);
  const double points = static_cast<double>(m);
  result.reducedChiSquare = result.chiSquare / dof;
  const double likelihood = points * std::log(result.chiSquare / points);
  result.aic = likelihood + 2 * static_cast<double>(n);
  result.bic = likelihood + std::log(points) * static_cast<double>(n);
  // Weighted: σ known, the covariance unscaled; unweighted: σ estimated from the residuals.
  const double variance = result.weighted ? 1.0 : result.reducedChiSquare;
  result.residualStandardDeviation = result.weighted ? kNaN : std::sqrt(variance);
  result.experiments = FittedSignals(problem, signals);
  for (const FittedExperiment& e : result.experiments) {
    for (const FittedSignal& s : e.signals) result.missing += s.missing;
  }
  if (!cancelled) {
    AddUncertainty(jacobian, m, variance, result);
    for (std::size_t j = 0; j < n; ++j) {
      result.parameters[j].atBound =
          AtBound(problem.free[j], x[j], result.parameters[j].standardError);
    }
    CheckAtOptimum(problem, options, residuals, x, variance, result);
  }
  finish();
  return result;
}

double CostWithEveryParameterHeld(const FitProblem& problem, const FitOptions& options) {
  FitProblem own = problem;
  for (FitExperiment& e : own.experiments) e.finer.reset();
  const SimulatedResiduals residuals(own, options);
  // Without finer settings, the "finer" runs are the experiments' own: one run each.
  return ChiSquare(residuals.SimulatedFiner({}), residuals.points()) / 2;
}

SignalsWithSlopes SignalsAndSlopesAt(const FitProblem& problem, const std::vector<double>& x,
                                     const FitOptions& options) {
  const SimulatedResiduals residuals(problem, options);
  std::vector<double> slopes = residuals.Jacobian(x);
  return {residuals.Simulated(x), std::move(slopes)};
}

}  // namespace morvel
