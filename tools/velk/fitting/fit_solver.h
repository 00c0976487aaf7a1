// Weighted least squares for velk fit, by GSL's trust-region
// Levenberg-Marquardt solver (gsl_multifit_nlinear), with the accurate
// engine's derivatives (velk_evaluate_gradient) as the Jacobian.
//
// Method: the residuals are r_i = (f(t_i; x) - y_i) / sigma_i; the solver
// moves each free parameter in an unconstrained variable (fit_transform.h),
// the Jacobian's columns being the engine's derivatives times dx/du.  At
// the end the Jacobian J in the parameters themselves, its columns scaled to
// unit length, is decomposed into singular values: a direction whose
// singular value is below RankTolerance times the largest is one the data
// cannot determine, and each parameter with a share of more than
// NullShareFloor in it is reported as not identifiable, with no standard
// error.  The covariance of the rest is the pseudo-inverse of J^T J over the
// determined directions; with sigma given it stands as it is (sigma are
// standard deviations), without sigma it is scaled by chi-square / (n - p).
#ifndef VELK_TOOL_FITTING_FIT_SOLVER_H
#define VELK_TOOL_FITTING_FIT_SOLVER_H

#include <string>
#include <vector>

#include "input/fit_chain.h"
#include "input/fit_data.h"

namespace velk_tool {

constexpr double RankTolerance = 1e-6;
constexpr double NullShareFloor = 0.1;

struct FitSettings {
  double tolerance = 1e-12;  // asked of the accurate engine
  int maxIterations = 200;
  double stepTolerance = 1e-10;      // relative step that ends the iteration
  double gradientTolerance = 1e-10;  // scaled gradient that ends it
};

struct FitOutcome {
  bool converged = false;
  std::string reason;  // why the iteration ended, in words
  int iterations = 0;
  std::vector<double> estimates;   // the last iterate when not converged
  std::vector<double> stdErrors;   // NaN where not identifiable
  std::vector<bool> identifiable;
  std::vector<std::vector<std::string>> confounded;  // groups of labels acting together
  std::vector<std::vector<double>> correlation;      // NaN where not identifiable
  std::vector<double> fitted;      // f(t_i) at the estimates
  std::vector<double> residuals;   // y_i - f(t_i)
  double chiSquare = 0.0;          // sum of squared weighted residuals
  int degreesOfFreedom = 0;        // n - p
  double intervalFactor = 0.0;     // 95 % half-width / standard error
};

FitOutcome FitChainToData(const FitChain& fit, const MeasuredData& data, const FitSettings& settings);

}  // namespace velk_tool

#endif
