// Fitting: adjust named parameters of migration-reaction models (rate constants, shape heights,
// Gaussian centres and widths, detector weights) until the simulated signals match measured ones,
// over one or several experiments at once, and report how well the data determine each
// parameter.
//
// Speeds and the bounds of plug shapes cannot be fitted with the exact engine, and are refused as
// free parameters: it sees a speed only through the whole number of cells a component crosses
// per step, and a plug only through the cells its bounds fall in, so the simulated signals are
// step functions of them, whose slope the fit measures as zero. They are continuous for the
// adaptive engine ("solver": {"method": "adaptive"}). A Gaussian is sampled from its formula, so
// its centre and width move the signals smoothly and can be fitted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/cancel.h"
#include "morvel/diagnostics.h"
#include "morvel/export.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace morvel {

// A number given either as itself or as the name of a parameter.
struct ValueOrParameter {
  double value = 0;
  std::string parameter;  // when not empty, the value is this parameter's
};

// Measured signals over time: values[column][row] is the measurement of signal `columns[column]`
// at `times[row]`; NaN is a missing point, which the fit skips. A column `<signal>_sigma` holds
// the standard deviations of the signal's points (see SignalModel::sigma).
struct MeasuredData {
  std::string source;  // where the data came from, for messages (a file name, or a label)
  std::vector<double> times;
  std::vector<std::string> columns;
  std::vector<std::vector<double>> values;
  std::string timeUnit;  // from a "time (unit)" header; empty for "time"
  // From a file, for messages: the line of every row and the position of every column (from 1).
  std::vector<std::int64_t> lines;
  std::vector<std::int32_t> columnNumbers;
};

// Reads a CSV file: a header naming a `time` column (or `time (unit)`, as the command writes its
// results) and the signals, then one row of numbers per measured time. An empty cell, or NaN,
// of a signal is a missing point; times must all be given. Blank lines and lines starting with
// '#' are skipped. Fails with a morvel::Error naming the file, and the line and column of what
// it refuses.
MORVEL_API MeasuredData ReadMeasuredData(const std::filesystem::path& csv);
// Reads measured data from a CSV file's text given by the caller; `source` stands for the file's
// name in MeasuredData::source and in the messages. Refuses text larger than kMaxCaseFileBytes.
MORVEL_API MeasuredData ParseMeasuredData(std::string_view csv, const std::string& source);

// A measured signal as the simulation sees it: the weighted sum of component traces ("sees"),
// times a response factor plus a baseline: scale x sum(weight x trace) + offset. Scale, offset
// and the experiment's delay are nuisance parameters: numbers, or parameters free or fixed like
// any other, whose slopes the fit takes from the runs it has (no extra simulation).
struct SignalWeight {
  std::string component;
  ValueOrParameter weight;
};
struct SignalModel {
  std::string signal;  // a column of the experiment's data
  std::vector<SignalWeight> weights;
  // The standard deviation of every point (a chi-square fit, residuals divided by it); when not
  // set, the data's column `<signal>_sigma` gives one per point, if there is one. Either every
  // signal of a fit has σ or none has.
  std::optional<double> sigma;
  ValueOrParameter scale{1, ""};
  ValueOrParameter offset{0, ""};
};

// What a run of an experiment's model is asked for besides the parameter values.
struct ExperimentRunRequest {
  RunOptions options;
  bool diagnose = false;  // fill ExperimentRun::warnings with the run's diagnostics
  // Parameters to whose values the run also gives the traces' sensitivities, each one of the
  // model's ExperimentModel::sensitivityParameters.
  std::vector<std::string> sensitivities;
};

// One run of an experiment's model, with whichever engine it uses.
struct ExperimentRun {
  Matrix traces;  // components x steps: trace k at time k x runTime / (steps - 1)
  double runTime = 0;
  std::vector<Warning> warnings;  // when asked for
  // Per name of ExperimentRunRequest::sensitivities, in that order: d traces / d parameter
  // (components x steps, as the traces).
  std::vector<Matrix> sensitivities;
};

// How an experiment runs its model at given parameter values: the run time comes first, without
// a run, so that data outside the run are refused before any time is spent. A run whose traces
// are not finite, or whose solver fails, is a point the fit refuses (it tries a shorter step).
struct ExperimentModel {
  std::function<double(const ParameterValues&)> runTime;
  std::function<ExperimentRun(const ParameterValues&, const ExperimentRunRequest&)> run;
  // The step of the central differences in its parameters, relative to their values: above
  // what the runs' own error makes of a small change (an error-controlled run's steps change
  // with the parameters), below what the curvature of the signals would bias.
  double differenceStep = 1e-5;
  // The error a run may carry, relative to the traces' peak: the adaptive engine's tolerance;
  // 0 for the exact engine, whose runs are the model's arithmetic itself. A fit stops once its
  // steps change the cost by less than that error makes of it.
  double tolerance = 0;
  // The parameters to which `run` can give the traces' sensitivities (the adaptive engine's rate
  // constants, dispersions and shape heights; none for the exact engine). The fit takes their
  // Jacobian columns from them instead of from differences (FitOptions::jacobian).
  std::vector<std::string> sensitivityParameters;
  // For runs that choose their resolution at every run (the adaptive engine's automatic cells):
  // the model with the resolution chosen at these values, which a fit chooses once, at its
  // starts, and keeps. Its residuals must be a smooth function of the parameters, and a cell
  // count that changes from one point to the next makes them jump.
  std::function<ExperimentModel(const ParameterValues&, const RunOptions&)> resolvedAt;
};

// The model of an experiment whose cases are built in code, run with the exact engine.
MORVEL_API ExperimentModel
FixedEngineModel(const std::function<MigrationCase(const ParameterValues&)>& buildCase,
                 std::vector<std::string> componentNames = {});

// The experiment at a finer setting of its engine, which the fit reruns at its optimum to see
// how far the fitted values depend on the setting: twice the steps for the exact engine, a
// tenfold tighter tolerance for the adaptive one.
struct FinerSetting {
  ExperimentModel model;
  std::string description;  // "4001 steps", "tolerance 1e-07"
  std::string what;         // what biases the fit: "the step count", "the tolerance"
  // What to use so that the setting's bias falls below kOptimumShiftBound, when the shift seen
  // is `excess` times the bound, e.g. "at least 8001 steps"; the advice never exceeds what a run
  // could afford on this machine.
  std::function<std::string(double excess)> advice;
};

// One experiment: a model that turns parameter values into traces, and what was measured.
struct FitExperiment {
  std::string name;
  std::vector<std::string> components;  // component names, in the order of the traces' rows
  std::vector<std::string> parameters;  // the parameter names the model uses
  ModelUnits units;                     // the model's labels, for reports and plots
  // Values the experiment's own model gives; the free and fixed values of the fit override them.
  ParameterValues ownValues;
  // Receives the own values overridden by the fit's, for every parameter the experiment uses.
  ExperimentModel model;
  // The parameter that the run time is, when the model names one: a free one is kept at or
  // above the last measured time, so that the data stay within every run the fit tries.
  std::string runTimeParameter;
  MeasuredData data;
  std::vector<SignalModel> signals;
  // The time shift of the measured axis: the model is compared at t - delay (before the run's
  // start, with its value at time 0).
  ValueOrParameter delay{0, ""};
  // When set, the fit checks itself at its optimum with this setting (FitResult::optimumCheck).
  std::optional<FinerSetting> finer;
  // Parameters that the engine sees only through whole cell counts, each with the number that
  // uses it ("the speed of C"): CheckFitProblem refuses them as free parameters.
  std::map<std::string, std::string, std::less<>> cellCountParameters;
};

struct FreeParameter {
  std::string name;
  double start = 0;
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

// Experiments share parameters by name; the free ones are fitted, the rest take `fixed`.
struct FitProblem {
  std::vector<FitExperiment> experiments;
  std::vector<FreeParameter> free;
  ParameterValues fixed;
  // What reading the problem warned of ("deprecated": a form that will stop working); the fit
  // reports them first among its warnings.
  std::vector<Warning> warnings;
};

struct FitProgress {
  int iteration = 0;
  double cost = 0;
  std::int64_t simulations = 0;
};

// Where the fit's Jacobian comes from. Sensitivities (the default): the columns of parameters
// that every experiment's run can give sensitivities for (ExperimentModel::sensitivityParameters:
// the adaptive engine's rate constants, dispersions and shape heights) come from the runs at
// every point the fit tries, which then run with them (one run per experiment and sensitivity,
// side by side, when the runs at once allow), the others from central differences. The exact engine gives none: its fits take differences
// whichever is asked. Finite differences: every column from central differences (2 x free runs
// per Jacobian, side by side on the pool). Measured on the adaptive binding fit
// (bench/README.md), the differences of runs that carry an error moved the fitted values and
// their standard errors with the solver's settings, the sensitivities did not.
enum class FitJacobian { kFiniteDifferences, kSensitivities };

struct FitOptions {
  int maxIterations = 100;
  FitJacobian jacobian = FitJacobian::kSensitivities;
  // Simulations that run at once (0: one per processor the process may use, as for a run's
  // default threads) and the threads of each (0: a run's default). Both go through the
  // process's one pool of threads, which keeps them within the larger of the two counts: the
  // steps of a simulation get the threads that the simulations running at once leave free.
  int concurrentRuns = 0;
  int threadsPerRun = 0;
  // Checked during every simulation: a cancelled fit returns its best values, not converged.
  const CancelToken* cancel = nullptr;
  // Called after every iteration, from the fitting thread.
  std::function<void(const FitProgress&)> progress;
};

struct FittedParameter {
  std::string name;
  double start = 0;
  double value = 0;
  // False when the data cannot determine the parameter (a singular or near-singular direction
  // of JᵀJ); its standard error and interval are then NaN.
  bool identifiable = false;
  double standardError = 0;
  // The 95 % Wald interval: value ± t·SE, Student t on the residual degrees of freedom for an
  // unweighted fit, the normal quantile for a weighted one (its σ are taken as known).
  double lower95 = 0;
  double upper95 = 0;
  bool atBound = false;  // the value lies on its min or max: the interval means little there
};

struct FittedSignal {
  std::string name;
  std::vector<double> measured;   // NaN where missing
  std::vector<double> simulated;  // at the fitted values, on the measured times
  std::vector<double> sigma;      // per measured time; empty for an unweighted fit
  std::int64_t missing = 0;       // points skipped
};

struct FittedExperiment {
  std::string name;
  std::vector<double> times;
  std::vector<FittedSignal> signals;
};

// How far the fitted values would move if the experiments ran at their finer setting: one
// Gauss-Newton step from the optimum, with the finer runs' residuals and the optimum's Jacobian.
struct OptimumCheck {
  std::string setting;  // the finer settings, "4001 steps" (one per experiment, joined)
  std::vector<double>
      shifts;               // per free parameter, in its standard errors; NaN if not identifiable
  double largestShift = 0;  // the largest |shift|
};

// Above this many standard errors, the setting moves the fitted values more than their own
// uncertainty can hide: the fit warns (and `morvel fit --strict` fails).
inline constexpr double kOptimumShiftBound = 0.5;

struct FitResult {
  std::vector<FittedParameter> parameters;  // in the order of FitProblem::free
  // free x free; NaN in the rows of parameters not identifiable. Unweighted: s²(JᵀJ)⁻¹ with s²
  // the residual variance; weighted: (JᵀWJ)⁻¹ unscaled, W = 1/σ² (σ are taken as known).
  Matrix covariance;
  Matrix correlation;  // covariance(j, k) / (SE_j SE_k), rows and columns as `parameters`
  bool weighted = false;
  // Σ r² over the points used, r = (simulated - measured) / σ when weighted, else unscaled.
  double chiSquare = 0;
  double reducedChiSquare = 0;  // chiSquare / degreesOfFreedom
  // n ln(chiSquare / n) + 2k and n ln(chiSquare / n) + k ln n, n points used, k free parameters.
  double aic = 0;
  double bic = 0;
  double cost = 0;                       // chiSquare / 2, what the solver minimises
  double residualStandardDeviation = 0;  // sqrt(chiSquare / degreesOfFreedom), unweighted only
  std::int64_t points = 0;               // measured values used
  std::int64_t missing = 0;              // measured values skipped (also per signal)
  std::int64_t degreesOfFreedom = 0;     // points minus free parameters
  int iterations = 0;
  std::int64_t simulations = 0;
  double wallTime = 0;  // seconds
  bool converged = false;
  // Why the fit ended: "cancelled", the solver's own message, or, for runs that carry an error of
  // their own (the adaptive engine), "converged: the Gauss-Newton step ..." or "stalled (...)",
  // which says how far the estimate may still be from the optimum and is not converged.
  std::string stopReason;
  std::vector<FittedExperiment> experiments;  // measured and simulated signals, for plots
  // With the experiments' finer settings, and when the fit was not cancelled.
  std::optional<OptimumCheck> optimumCheck;
  // The check's warning ("optimum-shift") and the diagnostics' warnings of every experiment at
  // the optimum, each kind once.
  std::vector<Warning> warnings;
};

// The experiment of a model: its component names, the parameters it uses and its own values,
// compiled with the fit's values and run with the engine its "solver" names (the fixed engine
// checked at twice its steps, the adaptive one at a tenfold tighter tolerance); data and
// signals are left to the caller.
MORVEL_API FitExperiment ModelExperiment(const Model& model, std::string name = {});

// A fit file: a JSON object with "experiments" (each a "model", a file name or the model
// itself, a "data" CSV file, its "signals" (per column: what it "sees", and optional "sigma",
// "scale" and "offset"), an optional "delay" and an optional "name"), "free" (each parameter's
// "start" and optional "min" and "max", or just its start) and an optional "parameters" block
// of fixed values. File names are taken from the fit file's directory. The older form of a
// signal, its weights alone, is read with a "deprecated" warning in FitProblem::warnings.
// Refuses with a morvel::Error naming the file and the key at fault.
MORVEL_API FitProblem ReadFitFile(const std::filesystem::path& path);

// The files a fit file names (its models and data), by name as the fit file writes them: their
// text, given by the caller instead of read from a directory.
using FitFiles = std::map<std::string, std::string, std::less<>>;

// Reads a fit file's text as ReadFitFile reads the file, taking every file it names from
// `files`; `source` names the fit file in the messages. A name `files` lacks is refused.
MORVEL_API FitProblem ParseFitFile(std::string_view text, const std::string& source,
                                   const FitFiles& files);

// Refuses, before any simulation, a problem that cannot be fitted: names that do not resolve,
// data the runs cannot cover, starts outside their bounds. The message names the experiment,
// file or parameter at fault.
MORVEL_API void CheckFitProblem(const FitProblem& problem);

// Least squares fit of the free parameters from their starts (checked first, as above). Besides
// their own bounds, free parameters that are an experiment's run time are bounded below by the
// last time measured in it; every simulated point is checked again to cover its data. A
// simulation that fails ends the fit with a morvel::Error carrying the model's message and the
// parameter values that caused it. A cancelled fit returns the best values met so far, with
// converged false and no standard errors.
MORVEL_API FitResult FitParameters(const FitProblem& problem, const FitOptions& options = {});

// Profile likelihood: intervals and joint confidence regions from fits with parameters held.
// A profile point is a fit of the other free parameters with one (or two) held at a value; a
// value belongs to the interval (region) while the F-test of lmfit's conf_interval cannot tell
// its cost from the optimum's: cost <= optimum cost x (1 + held / dof x F(p; held, dof)).

// One end of a profile interval: its value, or none and why ("the profile stays below the
// threshold up to the bound min = 0"): a bound, or a fit that failed, is never made an end.
struct ProfileEnd {
  std::optional<double> value;
  std::string absentBecause;
};

struct ProfiledParameter {
  std::string name;
  ProfileEnd lower95;
  ProfileEnd upper95;
};

struct ProfileOptions {
  // For every constrained fit: iterations, threads (concurrentRuns is also how many fits run at
  // once) and the cancel token, which ends the profile with morvel::Cancelled. Its progress is
  // not called.
  FitOptions fit;
  // Called from the calling thread after every round of fits run side by side.
  std::function<void(std::int64_t fits, std::int64_t simulations)> progress;
  int contourPoints = 21;  // grid points along each axis of a contour
};

struct ProfileIntervals {
  std::vector<ProfiledParameter> parameters;  // in the order of FitProblem::free
  double thresholdCost = 0;                   // the cost at an interval's ends
  std::int64_t fits = 0;                      // constrained fits run
  std::int64_t simulations = 0;
};

// The cost over a grid of two held parameters, the others fitted at every point.
struct ConfidenceContour {
  std::string first, second;  // the parameters along x and y
  std::vector<double> firstValues, secondValues;
  Matrix cost;  // secondValues x firstValues; NaN where the point's fit failed
  std::int64_t failedPoints = 0;
  std::string firstFailure;  // the message of the first point that failed, in grid order
  double firstOptimum = 0, secondOptimum = 0;
  double cost68 = 0, cost95 = 0;  // the thresholds of the joint 68.27 % and 95 % regions
  std::int64_t fits = 0;
  std::int64_t simulations = 0;
};

// The 95 % profile interval of every free parameter of a converged fit of `problem`. Refuses a
// fit that did not converge (with its stop reason) or that is not of this problem.
MORVEL_API ProfileIntervals ProfileParameters(const FitProblem& problem, const FitResult& fit,
                                              const ProfileOptions& options = {});
// The cost over a grid that covers the joint 95 % region of two free parameters, with the
// optimum inside. Refuses names that are not free parameters or the same name twice.
MORVEL_API ConfidenceContour ProfileContour(const FitProblem& problem, const FitResult& fit,
                                            const std::string& first, const std::string& second,
                                            const ProfileOptions& options = {});

// The fitted curves with their 95 % confidence band, for plots: at every time, the fitted
// signal ± q·sqrt(g Σ gᵀ) (the delta method), g its slopes along the free parameters (scale,
// offset and delay included) from the fit's own Jacobian at the optimum, Σ the fit's
// covariance and q the quantile of its Wald intervals (normal when weighted, Student t when
// not). The band is that of the curve, not of new measurements.
struct SignalBand {
  std::string name;
  std::vector<double> fitted;     // the signal at the fitted values, at the band's times
  std::vector<double> halfWidth;  // of the 95 % band
};

struct ExperimentBand {
  std::string name;
  // The measured times and evenly spaced ones between the first and the last.
  std::vector<double> times;
  std::vector<SignalBand> signals;  // in the order of the experiment's signals
};

// The band of every signal of every experiment of a fit of `problem`: a run per experiment at
// the optimum and those of the Jacobian's slopes. Refuses a fit that did not converge or that
// is not of this problem, a parameter the data do not determine (its band would be unbounded), and a
// curve or band that is not finite (naming the signal and time).
MORVEL_API std::vector<ExperimentBand> ConfidenceBands(const FitProblem& problem,
                                                       const FitResult& fit,
                                                       const FitOptions& options = {});

}  // namespace morvel
