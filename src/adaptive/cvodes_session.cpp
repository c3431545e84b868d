#include "adaptive/cvodes_session.h"

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_band.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "adaptive/cell_block_solver.h"
#include "adaptive/jacobian.h"
#include "adaptive/sensitivity_rhs.h"
#include "adaptive/serial_vector_operations.h"
#include "common/shortest_text.h"
#include "morvel/error.h"

namespace morvel::adaptive {
namespace {

// The simultaneous corrector (one Newton iteration over the state and the sensitivities, with
// the state's matrix): on the binding model it took 15-25 % less CPU time than the staggered one
// (fewer steps: 3995 against 4312 on 1024 cells at 1e-3, 4946 against 6384 on 512 at 1e-4).
constexpr int kCorrector = CV_SIMULTANEOUS;

// The callbacks run inside C code: nothing may be thrown through it. What a callback's work
// throws (an allocation of its scratch vectors that fails) is kept for the session and ends the
// run: a negative return is an unrecoverable failure to CVODES.
template <class Work>
int Guarded(void* data, const Work& work) noexcept {
  auto& callback = *static_cast<CallbackData*>(data);
  try {
    work(callback);
    return 0;
  } catch (...) {
    callback.thrown = std::current_exception();
    return -1;
  }
}

int Rhs(sunrealtype t, N_Vector y, N_Vector ydot, void* data) noexcept {
  return Guarded(data, [&](const CallbackData& c) {
    RightHandSide(*c.transport, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  });
}

int Jacobian(sunrealtype /*t*/, N_Vector y, N_Vector /*fy*/, SUNMatrix jacobian, void* data,
             N_Vector /*tmp1*/, N_Vector /*tmp2*/, N_Vector /*tmp3*/) noexcept {
  return Guarded(data, [&](const CallbackData& c) {
    FillJacobian(*c.transport, N_VGetArrayPointer(y), jacobian);
  });
}

// CVODES gives ydot = f(t, y), the state's rates at y.
int SensitivityRhs(int count, sunrealtype t, N_Vector y, N_Vector ydot, N_Vector* yS,
                   N_Vector* ySdot, void* data, N_Vector /*tmp1*/, N_Vector /*tmp2*/) noexcept {
  return Guarded(data, [&](const CallbackData& c) {
    for (int k = 0; k < count; ++k) {
      SensitivityRightHandSide(*c.transport, (*c.derivatives)[static_cast<std::size_t>(k)], t,
                               N_VGetArrayPointer(y), N_VGetArrayPointer(ydot),
                               N_VGetArrayPointer(yS[k]), N_VGetArrayPointer(ySdot[k]));
    }
  });
}

// Outflow rates (speed x outlet value), then inflow rates (speed x inlet value).
int Quadrature(sunrealtype t, N_Vector y, N_Vector rates, void* data) noexcept {
  return Guarded(data, [&](const CallbackData& c) {
    const Transport& p = *c.transport;
    double* r = N_VGetArrayPointer(rates);
    OutletValues(p, N_VGetArrayPointer(y), r);
    InletValues(p, t, r + p.components);
    for (std::int32_t i = 0; i < p.components; ++i) {
      r[i] *= p.speeds[static_cast<std::size_t>(i)];
      r[p.components + i] *= p.speeds[static_cast<std::size_t>(i)];
    }
  });
}

// SUNDIALS' messages into the session's, instead of standard error. Warnings are dropped: what
// they warn of fails the run with a message of its own when it matters.
void KeepMessage(int code, const char* /*module*/, const char* function, char* message,
                 void* data) noexcept {
  if (code == CV_WARNING) return;
  try {
    *static_cast<std::string*>(data) = std::string(function) + ": " + message;
  } catch (...) {  // NOLINT(bugprone-empty-catch): the return code still fails the run
  }
}

// CVODES' name of a return code (which it allocates).
std::string FlagName(int code) {
  char* name = CVodeGetReturnFlagName(code);
  std::string text = name != nullptr ? name : std::to_string(code);
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc): CVODES allocates it with malloc
  return text;
}

// What to try when CVODES fails with `code`.
const char* Advice(int code) {
  switch (code) {
    case CV_TOO_MUCH_WORK:
      return "too many time steps between two output times: try a larger tolerance, fewer "
             "cells, or more output steps";
    case CV_TOO_MUCH_ACC:
      return "the tolerance asks for more than double precision gives: try a larger tolerance";
    case CV_ERR_FAILURE:
    case CV_CONV_FAILURE:
      return "the steps failed again and again at the smallest step size: check the rate "
             "constants and shapes for values that make the model blow up, or try a larger "
             "tolerance";
    default:
      return "check the model's numbers, or try a larger tolerance";
  }
}

// From this many cells on, BDF is kept to order 3 (below).
constexpr std::int32_t kFineGrid = 2048;

}  // namespace

CvodesSession::CvodesSession(const Transport& p, const std::vector<double>& initial,
                             double relativeTolerance, double absoluteTolerance,
                             std::int64_t maxStepsBetweenOutputs,
                             const std::vector<ParameterDerivative>& derivatives,
                             const std::vector<std::vector<double>>& initialSensitivities)
    : problem_(p), callbackData_{&p, derivatives.empty() ? nullptr : &derivatives, nullptr} {
  Check(SUNContext_Create(nullptr, &context_), "SUNContext_Create");
  const auto n = static_cast<sunindextype>(p.Unknowns());
  state_ = N_VNew_Serial(n, context_);
  quadratures_ = N_VNew_Serial(2 * static_cast<sunindextype>(p.components), context_);
  // No room for a band LU's fill-in: the cell block solver factors the matrix in its own storage.
  const auto upper = static_cast<sunindextype>(UpperBandwidth(p));
  matrix_ =
      SUNBandMatrixStorage(n, upper, static_cast<sunindextype>(LowerBandwidth(p)), upper, context_);
  memory_ = CVodeCreate(CV_BDF, context_);
  if (state_ == nullptr || quadratures_ == nullptr || matrix_ == nullptr || memory_ == nullptr) {
    Release();
    throw std::bad_alloc();
  }
  solver_ = NewCellBlockSolver(p.components, p.cells, context_);
  if (solver_ == nullptr) {
    Release();
    throw std::bad_alloc();
  }
  std::copy(initial.begin(), initial.end(), N_VGetArrayPointer(state_));
  N_VConst(0.0, quadratures_);
  try {
    Check(CVodeSetErrHandlerFn(memory_, KeepMessage, &message_), "CVodeSetErrHandlerFn");
    // Every vector CVODES makes is a clone of the state and takes its operations.
    UseCompiledOperations(state_);
    Check(CVodeInit(memory_, Rhs, 0.0, state_), "CVodeInit");
    Check(CVodeSetUserData(memory_, &callbackData_), "CVodeSetUserData");
    Check(CVodeSStolerances(memory_, relativeTolerance, absoluteTolerance), "CVodeSStolerances");
    Check(CVodeSetLinearSolver(memory_, solver_, matrix_), "CVodeSetLinearSolver");
    Check(CVodeSetJacFn(memory_, Jacobian), "CVodeSetJacFn");
    Check(CVodeSetMaxNumSteps(memory_, static_cast<long>(maxStepsBetweenOutputs)),
          "CVodeSetMaxNumSteps");
    // BDF of order 4 and 5 is unstable near the imaginary axis, where advection's eigenvalues
    // lie, and on fine grids CVODES held those orders by shrinking its steps: the dispersion
    // example at 1e-8 took 22,271 steps on 4,096 cells and 41,001 on 8,192 at order 5, 11,690 and
    // 11,552 at order 3. On coarser grids the steps are set by accuracy, and order 5 keeps the time
    // error smallest for the tolerance (bench/README.md, "Cost against tolerance").
    Check(CVodeSetMaxOrd(memory_, p.cells < kFineGrid ? 5 : 3), "CVodeSetMaxOrd");
    Check(CVodeQuadInit(memory_, Quadrature, quadratures_), "CVodeQuadInit");
    if (!derivatives.empty()) StartSensitivities(derivatives, initialSensitivities);
  } catch (...) {
    Release();
    throw;
  }
}

CvodesSession::~CvodesSession() { Release(); }

void CvodesSession::StartSensitivities(const std::vector<ParameterDerivative>& derivatives,
                                       const std::vector<std::vector<double>>& initial) {
  sensitivityCount_ = static_cast<int>(derivatives.size());
  sensitivities_ = N_VCloneVectorArray(sensitivityCount_, state_);
  if (sensitivities_ == nullptr) throw std::bad_alloc();
  for (int k = 0; k < sensitivityCount_; ++k) {
    const std::vector<double>& start = initial[static_cast<std::size_t>(k)];
    std::copy(start.begin(), start.end(), N_VGetArrayPointer(sensitivities_[k]));
  }
  Check(CVodeSensInit(memory_, sensitivityCount_, kCorrector, SensitivityRhs, sensitivities_),
        "CVodeSensInit");
  // The sensitivities take part in the error test, with the state's relative tolerance and its
  // absolute tolerance divided by the parameter's size: p du/dp is then held to the accuracy of
  // u. A parameter at 0 has size 1.
  std::vector<double> sizes;
  sizes.reserve(derivatives.size());
  for (const ParameterDerivative& d : derivatives) {
    sizes.push_back(d.value != 0 ? std::fabs(d.value) : 1.0);
  }
  Check(CVodeSetSensParams(memory_, nullptr, sizes.data(), nullptr), "CVodeSetSensParams");
  Check(CVodeSensEEtolerances(memory_), "CVodeSensEEtolerances");
  Check(CVodeSetSensErrCon(memory_, SUNTRUE), "CVodeSetSensErrCon");
}

void CvodesSession::Release() noexcept {
  if (memory_ != nullptr) CVodeFree(&memory_);
  if (sensitivities_ != nullptr) N_VDestroyVectorArray(sensitivities_, sensitivityCount_);
  sensitivities_ = nullptr;
  if (solver_ != nullptr) SUNLinSolFree(solver_);
  if (matrix_ != nullptr) SUNMatDestroy(matrix_);
  if (quadratures_ != nullptr) N_VDestroy(quadratures_);
  if (state_ != nullptr) N_VDestroy(state_);
  if (context_ != nullptr) SUNContext_Free(&context_);
  memory_ = nullptr;
  solver_ = nullptr;
  matrix_ = nullptr;
  quadratures_ = nullptr;
  state_ = nullptr;
}

void CvodesSession::Fail(const std::string& what) const {
  throw Error("the adaptive engine failed at t = " + ShortestText(time_) + " of runTime " +
              ShortestText(problem_.runTime) + " (" + std::to_string(problem_.cells) +
              " cells): " + what);
}

void CvodesSession::Check(int code, const char* call) const {
  if (code >= 0) return;
  if (callbackData_.thrown) std::rethrow_exception(callbackData_.thrown);
  if (code == CV_MEM_FAIL) throw std::bad_alloc();
  Fail(std::string(message_.empty() ? call : message_) + " (CVODES " + FlagName(code) + "); " +
       Advice(code));
}

void CvodesSession::AdvanceTo(double time, double stop) {
  Check(CVodeSetStopTime(memory_, stop), "CVodeSetStopTime");
  double reached = time_;
  const int code = CVode(memory_, time, state_, &reached, CV_NORMAL);
  if (code < 0) {
    // The time reached is the integrator's, not the output time asked for.
    double last = time_;
    if (CVodeGetCurrentTime(memory_, &last) == CV_SUCCESS) time_ = last;
  }
  Check(code, "CVode");
  time_ = reached;
  double quadratureTime = 0;
  Check(CVodeGetQuad(memory_, &quadratureTime, quadratures_), "CVodeGetQuad");
  if (sensitivities_ != nullptr) {
    double sensitivityTime = 0;
    Check(CVodeGetSens(memory_, &sensitivityTime, sensitivities_), "CVodeGetSens");
  }
}

void CvodesSession::Restart() {
  before_ = Counts();
  Check(CVodeReInit(memory_, time_, state_), "CVodeReInit");
  Check(CVodeQuadReInit(memory_, quadratures_), "CVodeQuadReInit");
  if (sensitivities_ != nullptr) {
    Check(CVodeSensReInit(memory_, kCorrector, sensitivities_), "CVodeSensReInit");
  }
}

const double* CvodesSession::State() const { return N_VGetArrayPointer(state_); }

const double* CvodesSession::Quadratures() const { return N_VGetArrayPointer(quadratures_); }

const double* CvodesSession::Sensitivity(std::size_t k) const {
  return N_VGetArrayPointer(sensitivities_[k]);
}

SolverCounts CvodesSession::Counts() const {
  long steps = 0, rhs = 0, newton = 0, newtonFailures = 0, jacobians = 0, testFailures = 0;
  long jacobianRhs = 0;
  CVodeGetNumSteps(memory_, &steps);
  CVodeGetNumRhsEvals(memory_, &rhs);
  CVodeGetNumNonlinSolvIters(memory_, &newton);
  CVodeGetNumNonlinSolvConvFails(memory_, &newtonFailures);
  CVodeGetNumJacEvals(memory_, &jacobians);
  CVodeGetNumErrTestFails(memory_, &testFailures);
  CVodeGetNumLinRhsEvals(memory_, &jacobianRhs);
  SolverCounts c = before_;
  c.timeSteps += steps;
  c.rhsEvaluations += rhs + jacobianRhs;
  c.newtonIterations += newton;
  c.newtonFailures += newtonFailures;
  c.jacobianEvaluations += jacobians;
  c.errorTestFailures += testFailures;
  return c;
}

}  // namespace morvel::adaptive
