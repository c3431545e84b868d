// CVODES for the adaptive engine: one integrator with its vectors, band matrix and linear
// solver, and the forward sensitivities when asked, owned and freed together, and every return
// code turned into a morvel::Error. SUNDIALS' own messages go through an error handler into those
// errors: the library prints nothing.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "adaptive/grid_run.h"
#include "adaptive/parameter_derivatives.h"
#include "adaptive/transport.h"

namespace morvel::adaptive {

// What CVODES' callbacks read, and what one of them threw: the callbacks return a failure code
// to CVODES instead, and the session throws it again once CVODES has returned.
struct CallbackData {
  const Transport* transport;
  const std::vector<ParameterDerivative>* derivatives;
  std::exception_ptr thrown;
};

class CvodesSession {
 public:
  // Starts at time 0 from `initial` (p.Unknowns() values). The quadratures are the amounts that
  // left through the outlet (first p.components) and came through the inlet (next ones). With
  // `derivatives`, CVODES integrates the sensitivity to each parameter too, from
  // `initialSensitivities` (one state's worth each), under the same error control; `p` and
  // `derivatives` must outlive the session.
  CvodesSession(const Transport& p, const std::vector<double>& initial, double relativeTolerance,
                double absoluteTolerance, std::int64_t maxStepsBetweenOutputs,
                const std::vector<ParameterDerivative>& derivatives = {},
                const std::vector<std::vector<double>>& initialSensitivities = {});
  ~CvodesSession();
  CvodesSession(const CvodesSession&) = delete;
  CvodesSession& operator=(const CvodesSession&) = delete;

  // Advances to `time` (> the time reached), not stepping past `stop` (>= time). The state and
  // quadratures are then those at `time`.
  void AdvanceTo(double time, double stop);
  // Restarts the integrator at the time reached, from the state reached: after a jump of the
  // inlet, so that no step straddles it.
  void Restart();

  double Time() const { return time_; }
  const double* State() const;
  const double* Quadratures() const;
  // du/dp of the k-th parameter of `derivatives`, at the time reached.
  const double* Sensitivity(std::size_t k) const;
  // The counts so far, over restarts.
  SolverCounts Counts() const;

 private:
  void StartSensitivities(const std::vector<ParameterDerivative>& derivatives,
                          const std::vector<std::vector<double>>& initial);
  void Check(int code, const char* call) const;
  [[noreturn]] void Fail(const std::string& what) const;
  void Release() noexcept;

  const Transport& problem_;
  CallbackData callbackData_;
  SUNContext context_ = nullptr;
  N_Vector state_ = nullptr;
  N_Vector quadratures_ = nullptr;
  SUNMatrix matrix_ = nullptr;
  SUNLinearSolver solver_ = nullptr;
  void* memory_ = nullptr;
  N_Vector* sensitivities_ = nullptr;
  int sensitivityCount_ = 0;
  double time_ = 0;
  SolverCounts before_;  // counts of the integrations before the last restart
  std::string message_;  // the last message of SUNDIALS' error handler
};

}  // namespace morvel::adaptive
