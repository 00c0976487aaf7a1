/*
 * Derives from the Jacobian at the estimates how well the data determine each parameter, and
 * writes the result into the outcome. Covariance scales and decomposes the Jacobian, marks what is
 * not identifiable and returns the covariance in w with its rank. FillUncertainties then sets the
 * degrees of freedom and the goodness of fit, and for a converged fit turns the covariance into
 * errors, intervals and correlations. The estimates, residuals, chi-square, confidence and the
 * converged and weighted flags must be set beforehand.
 */
#include "fitting/fit_uncertainty.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace velk_fitting {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Deleters that let unique_ptr release GSL's objects on every way out of Covariance.
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct MatrixFree {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};

// dx/dw of a parameter at x: x for a log parameter, 1 otherwise.
double ScaleSlope(const FreeElement& free, double x) { return free.log ? x : 1.0; }

// The covariance in w of the determined directions (NaN rows and columns
// for parameters that are not identifiable), unscaled, and the rank.
std::vector<std::vector<double>> Covariance(const FitProblem& problem, const std::vector<double>& jacobian,
                                            FitOutcome& outcome, std::size_t& rank) {
  const std::size_t n = outcome.residuals.size(), p = problem.free.size();
  std::unique_ptr<gsl_matrix, MatrixFree> a(gsl_matrix_alloc(n, p)), v(gsl_matrix_alloc(p, p));
  std::unique_ptr<gsl_vector, VectorFree> s(gsl_vector_alloc(p)), work(gsl_vector_alloc(p));
  // Chain rule: dr/dw = dr/dx dx/dw. For a log parameter at x = 4, an entry of 0.5 becomes 2.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j)
      gsl_matrix_set(a.get(), i, j, jacobian[i * p + j] * ScaleSlope(problem.free[j], outcome.estimates[j]));
  std::vector<double> scale(p);
  for (std::size_t j = 0; j < p; ++j) {
    gsl_vector_view column = gsl_matrix_column(a.get(), j);
    scale[j] = gsl_blas_dnrm2(&column.vector);
    // Unit columns keep the rank test independent of the parameters' units. A zero column is left
    // as it is, to avoid dividing by zero, and its parameter is marked below as not identifiable.
    if (scale[j] > 0.0) gsl_vector_scale(&column.vector, 1.0 / scale[j]);
  }
  // Golub-Kahan needs at least as many rows as columns: n > p holds.
  gsl_linalg_SV_decomp(a.get(), v.get(), s.get(), work.get());
  // GSL returns the singular values in non-increasing order, so the first is the largest.
  const double largest = gsl_vector_get(s.get(), 0);
  outcome.identifiable.assign(p, true);
  for (std::size_t j = 0; j < p; ++j)
    if (!(scale[j] > 0.0)) outcome.identifiable[j] = false;
  std::vector<std::size_t> determined;
  for (std::size_t k = 0; k < p; ++k) {
    const double singular = gsl_vector_get(s.get(), k);
    // If all columns are zero, largest is 0 and no direction counts as determined, so the rank is
    // 0.
    if (largest > 0.0 && singular > RankTolerance * largest) {
      determined.push_back(k);
      continue;
    }
    std::vector<int> group;
    for (std::size_t j = 0; j < p; ++j) {
      const double share = gsl_matrix_get(v.get(), j, k);
      // Squared shares of one direction sum to 1, as the columns of v have unit length. Two
      // parameters with identical scaled columns give singular values of about 1.41 and 0; the
      // second direction has shares of 0.5 each, so both are marked and form one group.
      if (share * share > NullShare) {
        outcome.identifiable[j] = false;
        group.push_back(static_cast<int>(j));
      }
    }
    // Groups are appended, so the outcome must arrive with this list empty.
    if (!group.empty()) outcome.confounded.push_back(group);
  }
  rank = determined.size();
  std::vector<std::vector<double>> covariance(p, std::vector<double>(p, NaN));
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t l = 0; l < p; ++l) {
      // Skipped entries stay NaN; this also keeps zero column lengths out of the division below.
      if (!outcome.identifiable[j] || !outcome.identifiable[l]) continue;
      double sum = 0.0;
      for (std::size_t k : determined) {
        const double singular = gsl_vector_get(s.get(), k);
        sum += gsl_matrix_get(v.get(), j, k) * gsl_matrix_get(v.get(), l, k) / (singular * singular);
      }
      // Undoes the column scaling, which had multiplied each parameter's unit by its column
      // length.
      covariance[j][l] = sum / (scale[j] * scale[l]);
    }
  return covariance;
}

double WeightedRSquared(const FitProblem& problem, double chiSquare) {
  double weights = 0.0, weightedSum = 0.0;
  for (std::size_t i = 0; i < problem.values.size(); ++i) {
    const double w = problem.sigmas.empty() ? 1.0 : 1.0 / (problem.sigmas[i] * problem.sigmas[i]);
    weights += w;
    weightedSum += w * problem.values[i];
  }
  const double mean = weightedSum / weights;
  double total = 0.0;
  for (std::size_t i = 0; i < problem.values.size(); ++i) {
    const double w = problem.sigmas.empty() ? 1.0 : 1.0 / (problem.sigmas[i] * problem.sigmas[i]);
    total += w * (problem.values[i] - mean) * (problem.values[i] - mean);
  }
  // Unweighted values 1, 2, 3 have mean 2 and total 2, so a chi-square of 0.5 gives 0.75. With all
  // values equal the total is 0 and the ratio does not exist.
  return total > 0.0 ? 1.0 - chiSquare / total : NaN;
}

}  // namespace

void FillUncertainties(const FitProblem& problem, const std::vector<double>& jacobian, FitOutcome& outcome) {
  const std::size_t n = outcome.residuals.size(), p = problem.free.size();
  std::size_t rank = 0;
  std::vector<std::vector<double>> covariance = Covariance(problem, jacobian, outcome, rank);
  outcome.degreesOfFreedom = static_cast<int>(n - rank);
  const double dof = outcome.degreesOfFreedom;
  const double varianceScale = outcome.weighted ? 1.0 : outcome.chiSquare / dof;
  // The interval is two-sided: a confidence of 0.95 leaves 0.025 in each tail, so the quantile is
  // taken at 0.975, about 1.96 for the normal distribution.
  const double tail = 0.5 + 0.5 * outcome.confidence;
  const double quantile = outcome.weighted ? gsl_cdf_ugaussian_Pinv(tail) : gsl_cdf_tdist_Pinv(tail, dof);
  outcome.pValue = outcome.weighted ? gsl_cdf_chisq_Q(outcome.chiSquare, dof) : NaN;
  outcome.rSquared = WeightedRSquared(problem, outcome.chiSquare);

  // Sized for every parameter before the early return, because FitReport indexes these arrays even
  // when the fit did not converge.
  outcome.stdErrors.assign(p, NaN);
  outcome.intervalLow.assign(p, NaN);
  outcome.intervalHigh.assign(p, NaN);
  outcome.correlation.assign(p, std::vector<double>(p, NaN));
  if (!outcome.converged) return;      // a last iterate is no estimate to state errors of
  std::vector<double> spread(p, NaN);  // in w
  for (std::size_t j = 0; j < p; ++j) {
    if (!outcome.identifiable[j]) continue;
    const FreeElement& free = problem.free[j];
    const double x = outcome.estimates[j];
    spread[j] = std::sqrt(varianceScale * covariance[j][j]);
    outcome.stdErrors[j] = spread[j] * ScaleSlope(free, x);
    const double w = free.log ? std::log(x) : x;
    const double low = w - quantile * spread[j], high = w + quantile * spread[j];
    outcome.intervalLow[j] = free.log ? std::exp(low) : low;
    outcome.intervalHigh[j] = free.log ? std::exp(high) : high;
  }
  // Each spread holds the square root of varianceScale, so that factor cancels and the correlation
  // is the same with or without it. The diagonal is set to exactly 1, free of rounding.
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t l = 0; l < p; ++l)
      if (outcome.identifiable[j] && outcome.identifiable[l])
        outcome.correlation[j][l] = j == l ? 1.0 : varianceScale * covariance[j][l] / (spread[j] * spread[l]);
}

}  // namespace velk_fitting
