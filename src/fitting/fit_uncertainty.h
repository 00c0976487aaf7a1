// Standard errors, intervals, correlations and the parameters the data
// cannot determine, from the Jacobian at the estimates.
//
// Method: the Jacobian J of the weighted residuals is taken in w, the scale
// of each parameter (ln x for a log parameter, x itself otherwise; see
// bound_transform.h), and its columns are scaled to unit length.  A
// direction whose singular value is below RankTolerance times the largest is
// one the data cannot determine; each parameter with a squared share of more
// than NullShare in such a direction is not identifiable and gets no
// standard error, and the parameters of one direction are reported together.
// The covariance in w of the rest is the pseudo-inverse of J^T J over the
// determined directions; with sigma given it stands as it is (sigma are
// standard deviations), without sigma it is scaled by chi-square / (n - rank).
// Intervals are w +- q s_w, q the normal quantile of the confidence with
// sigma, Student's t on n - rank degrees of freedom without; a log
// parameter's interval is thereby exp(ln x +- q s_w), always positive, and
// its standard error x s_w (to first order that of x).
#ifndef VELK_FITTING_FIT_UNCERTAINTY_H
#define VELK_FITTING_FIT_UNCERTAINTY_H

#include <vector>

#include "fitting/fit_outcome.h"
#include "fitting/fit_problem.h"

namespace velk_fitting {

// Derivative errors of the engine are about 1e-12 relative, and 1e-7 for the
// kinds whose derivatives are central differences: directions below this
// share of the largest singular value are left to noise.
constexpr double RankTolerance = 1e-6;
constexpr double NullShare = 1e-4;

// Fills the outcome's uncertainties, degrees of freedom, p-value and
// R-squared from `jacobian` (points x free, row-major, d r_i / d x_j, the
// residuals weighted), the estimates and residuals already in `outcome`.
void FillUncertainties(const FitProblem& problem, const std::vector<double>& jacobian, FitOutcome& outcome);

}  // namespace velk_fitting

#endif
