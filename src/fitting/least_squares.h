// Weighted least squares of a chain's free parameters to measured data, by
// GSL's trust-region Levenberg-Marquardt solver with geodesic acceleration
// (gsl_multifit_nlinear, lmaccel) and the accurate engine's derivatives
// (velk_evaluate_gradient, or velk_evaluate_decay_chain_gradient for a decay
// chain) as the Jacobian: the one solver behind velk fit and velk.fit.
//
// Method: the residuals are r_i = (f(t_i; x) - y_i) / sigma_i (sigma_i = 1
// without sigma), f the chain's output, or for a decay chain the output of
// the member point i measures; the solver moves each free parameter in an
// unconstrained variable (bound_transform.h), the Jacobian's columns being
// the engine's derivatives times dx/du.  The chain (every member of a decay
// chain) is evaluated once per distinct time of all points, so repeated
// measurements at one time, and several members measured at one time, cost
// nothing extra.  The iteration ends
// when a step is below the step tolerance relative to the variables, or the
// scaled gradient below the gradient tolerance (gsl_multifit_nlinear_test),
// or after the iteration limit, or when no step reduces the sum of squares.
// The uncertainties are then taken from the Jacobian at the estimates
// (fit_uncertainty.h).
#ifndef VELK_FITTING_LEAST_SQUARES_H
#define VELK_FITTING_LEAST_SQUARES_H

#include <functional>

#include "fitting/fit_outcome.h"
#include "fitting/fit_problem.h"

namespace velk_fitting {

// Called after every iteration with its number and the sum of squares
// reached; returning false stops the fit (reported as not converged).
using FitProgress = std::function<bool(int iteration, double chiSquare)>;

// The fit (see above).  Throws FitInputError for a problem CheckFitProblem
// refuses, or a chain the engine cannot evaluate at the initial values or at
// the estimates.
FitOutcome Fit(const FitProblem& problem, const FitSettings& settings, const FitProgress& progress = nullptr);

}  // namespace velk_fitting

#endif
