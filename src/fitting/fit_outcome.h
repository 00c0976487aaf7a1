// What a fit found: how the iteration ended, the estimates with their
// standard errors and intervals, the parameters the data cannot determine,
// the correlations, the fit at the data and its goodness.  Numbers that do
// not exist are NaN: the standard error, interval and correlations of a
// parameter that is not identifiable, and of every parameter of a fit that
// did not converge (its estimates are the last iterate).
#ifndef VELK_FITTING_FIT_OUTCOME_H
#define VELK_FITTING_FIT_OUTCOME_H

#include <string>
#include <vector>

namespace velk_fitting {

struct FitOutcome {
  bool converged = false;
  std::string reason;  // why the iteration ended, in words
  int iterations = 0;
  int evaluations = 0;   // calls of the accurate engine (values or derivatives)
  int engineStatus = 0;  // the most times of one call that missed the tolerance

  std::vector<double> estimates;
  std::vector<double> stdErrors;
  std::vector<double> intervalLow, intervalHigh;  // at the confidence level
  std::vector<bool> identifiable;
  std::vector<bool> atBound;
  std::vector<std::vector<int>> confounded;  // free parameters (indices) acting together
  std::vector<std::vector<double>> correlation;

  std::vector<double> fitted;     // the chain at the estimates, at each data point
  std::vector<double> residuals;  // value - fitted
  double chiSquare = 0.0;         // sum of squared (weighted) residuals
  int degreesOfFreedom = 0;       // points - rank of the Jacobian
  double pValue;                  // of chi-square; NaN without sigma
  double rSquared;                // weighted; NaN for data without spread
  double confidence = 0.95;
  bool weighted = false;
};

}  // namespace velk_fitting

#endif
