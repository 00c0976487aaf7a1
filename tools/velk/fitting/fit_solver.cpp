/*
 * Fits the free elements of a chain to measured data by handing GSL two callbacks, one for the
 * residuals and one for their Jacobian. Both receive the same Problem, write the trial point into
 * its path list and then call the engine on that list. When the iteration ends, the last accepted
 * point is evaluated once more, this time with derivatives in the parameters themselves. Those
 * derivatives yield the standard errors, the correlations and the groups of parameters that cannot
 * be told apart.
 */
#include "fitting/fit_solver.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <limits>
#include <memory>

#include "fitting/fit_transform.h"
#include "input/input_error.h"
#include "velk.h"

namespace velk_tool {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What the solver's callbacks need: the chain whose free elements they set,
// the data and the transforms.
struct Problem {
  const FitChain* fit;
  const MeasuredData* data;
  std::vector<BoundTransform> transforms;
  double tolerance;
  std::vector<double> pathList;  // the chain at the current trial point
  // A later success does not reset it, so it has meaning only beside a failure that has just been
  // returned.
  int engineStatus = VELK_OK;    // of the last evaluation that failed
};

// Converts the solver's unconstrained variables to parameter values and writes them over the free
// elements. The other elements keep the values copied from the fitted chain at the start.
void SetParameters(Problem& problem, const gsl_vector* u) {
  for (std::size_t j = 0; j < problem.transforms.size(); ++j)
    problem.pathList[static_cast<std::size_t>(problem.fit->free[j].slot.element)] =
        problem.transforms[j].External(gsl_vector_get(u, j));
}

int Residuals(const gsl_vector* u, void* context, gsl_vector* residuals) {
  Problem& problem = *static_cast<Problem*>(context);
  SetParameters(problem, u);
  const MeasuredData& data = *problem.data;
  const std::size_t n = data.times.size();
  std::vector<double> values(n), errors(n);
  const int status = velk_evaluate(problem.pathList.data(), static_cast<int>(problem.pathList.size()),
                                   data.times.data(), static_cast<int>(n), problem.tolerance,
                                   values.data(), errors.data());
  // A negative status counts as failure and is turned into a GSL code, with the engine's own
  // status kept for the message. The residual vector is left unfilled in that case.
  if (status < 0) {
    problem.engineStatus = status;
    return GSL_EDOM;
  }
  // The sign here is model minus data, the opposite of the residuals reported in FitOutcome; the
  // sum of squares is the same for both.
  for (std::size_t i = 0; i < n; ++i)
    gsl_vector_set(residuals, i, (values[i] - data.values[i]) / data.sigmas[i]);
  return GSL_SUCCESS;
}

// The derivatives of every value with respect to the free parameters
// themselves: n x p, row i scaled by 1 / sigma_i.
int ParameterJacobian(Problem& problem, gsl_matrix* jacobian, std::vector<double>* values) {
  // Works on whatever path list is in the problem, so SetParameters must have been called for the
  // wanted point first.
  const MeasuredData& data = *problem.data;
  const std::size_t n = data.times.size(), length = problem.pathList.size();
  std::vector<double> v(n), e(n), gradients(n * length), gradientErrors(n * length);
  const int status = velk_evaluate_gradient(
      problem.pathList.data(), static_cast<int>(length), data.times.data(), static_cast<int>(n),
      problem.tolerance, v.data(), e.data(), gradients.data(), gradientErrors.data(), nullptr, nullptr);
  if (status < 0) {
    problem.engineStatus = status;
    return GSL_EDOM;
  }
  // The gradients come as one row of `length` entries per time, for fixed and free elements alike.
  // For a list of 12 elements, element 5 at time index 2 is entry 2 * 12 + 5 = 29.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < problem.transforms.size(); ++j)
      gsl_matrix_set(jacobian, i, j,
                     gradients[i * length + static_cast<std::size_t>(problem.fit->free[j].slot.element)] /
                         data.sigmas[i]);
  if (values) *values = v;
  return GSL_SUCCESS;
}

int Jacobian(const gsl_vector* u, void* context, gsl_matrix* jacobian) {
  Problem& problem = *static_cast<Problem*>(context);
  SetParameters(problem, u);
  const int status = ParameterJacobian(problem, jacobian, nullptr);
  if (status != GSL_SUCCESS) return status;
  for (std::size_t j = 0; j < problem.transforms.size(); ++j) {
    // Chain rule: the engine differentiates by the parameter, the solver steps in u, so each
    // column is multiplied by dx/du at the current u.
    const double slope = problem.transforms[j].Derivative(gsl_vector_get(u, j));
    for (std::size_t i = 0; i < jacobian->size1; ++i)
      gsl_matrix_set(jacobian, i, j, gsl_matrix_get(jacobian, i, j) * slope);
  }
  return GSL_SUCCESS;
}

struct WorkspaceFree {
  void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct MatrixFree {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};

std::string EndReason(int status, int info, const Problem& problem, int maxIterations) {
  // On success GSL sets info to 1 for a small step and to 2 for a small gradient.
  if (status == GSL_SUCCESS)
    return info == 1 ? "the step became smaller than the step tolerance"
                     : "the gradient became smaller than the gradient tolerance";
  if (status == GSL_EMAXITER)
    return "the iteration limit (" + std::to_string(maxIterations) + ") was reached first";
  if (status == GSL_ENOPROG)
    return "no step reduced the sum of squares any further before the tolerances were met";
  if (status == GSL_EDOM)
    return std::string("the accurate engine could not evaluate the chain at a trial point: ") +
           velk_status_message(problem.engineStatus);
  return std::string("the solver stopped: ") + gsl_strerror(status);
}

// Standard errors, correlations and the directions the data cannot
// determine, from the Jacobian in the parameters (see fit_solver.h).
void Uncertainties(const gsl_matrix* jacobian, const FitChain& fit, double varianceScale,
                   FitOutcome& outcome) {
  const std::size_t n = jacobian->size1, p = jacobian->size2;
  std::unique_ptr<gsl_matrix, MatrixFree> a(gsl_matrix_alloc(n, p)), v(gsl_matrix_alloc(p, p));
  std::unique_ptr<gsl_vector, VectorFree> s(gsl_vector_alloc(p)), work(gsl_vector_alloc(p));
  gsl_matrix_memcpy(a.get(), jacobian);
  std::vector<double> scale(p);
  // Unit columns keep a parameter's units from deciding which singular values look small. A column
  // of zeros is left as it is, to avoid dividing by zero, and its parameter is marked not
  // identifiable below.
  for (std::size_t j = 0; j < p; ++j) {
    gsl_vector_view column = gsl_matrix_column(a.get(), j);
    scale[j] = gsl_blas_dnrm2(&column.vector);
    if (scale[j] > 0.0) gsl_vector_scale(&column.vector, 1.0 / scale[j]);
  }
  // Overwrites the copy in `a`, not the caller's Jacobian. It needs at least as many rows as
  // columns, which FitChainToData ensures, and returns the singular values in descending order, so
  // the first is the largest.
  gsl_linalg_SV_decomp(a.get(), v.get(), s.get(), work.get());
  const double largest = gsl_vector_get(s.get(), 0);
  outcome.identifiable.assign(p, true);
  for (std::size_t j = 0; j < p; ++j)
    if (!(scale[j] > 0.0)) outcome.identifiable[j] = false;
  std::vector<std::size_t> determined;
  for (std::size_t k = 0; k < p; ++k) {
    const double singular = gsl_vector_get(s.get(), k);
    // With a largest value of 1.2, directions at or below 1.2e-6 are undetermined. If the whole
    // Jacobian is zero, the second test makes every direction undetermined.
    if (singular > RankTolerance * largest && largest > 0.0) {
      determined.push_back(k);
      continue;
    }
    std::vector<std::string> group;
    for (std::size_t j = 0; j < p; ++j) {
      const double share = gsl_matrix_get(v.get(), j, k);
      // The squares in a column of V sum to 1, so each one is a parameter's share of the
      // direction. Two parameters that act only through their sum have entries of about 0.707 in
      // size, a share of 0.5 each, and are both listed.
      if (share * share > NullShareFloor) {
        outcome.identifiable[j] = false;
        group.push_back(fit.free[j].slot.label);
      }
    }
    if (!group.empty()) outcome.confounded.push_back(group);
  }
  std::vector<std::vector<double>> covariance(p, std::vector<double>(p, 0.0));
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t l = 0; l < p; ++l) {
      if (!(scale[j] > 0.0) || !(scale[l] > 0.0)) continue;
      double sum = 0.0;
      for (std::size_t k : determined) {
        const double singular = gsl_vector_get(s.get(), k);
        // Sums V S^-2 V^T over the determined directions only; including a singular value near
        // zero would swamp the sum.
        sum += gsl_matrix_get(v.get(), j, k) * gsl_matrix_get(v.get(), l, k) / (singular * singular);
      }
      // Dividing by both column lengths undoes the scaling. For a single parameter with column
      // length 4 and a variance scale of 1, the variance is 1 / 16 and the standard error 0.25.
      covariance[j][l] = varianceScale * sum / (scale[j] * scale[l]);
    }
  outcome.stdErrors.assign(p, NaN);
  for (std::size_t j = 0; j < p; ++j)
    if (outcome.identifiable[j]) outcome.stdErrors[j] = std::sqrt(covariance[j][j]);
  outcome.correlation.assign(p, std::vector<double>(p, NaN));
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t l = 0; l < p; ++l)
      if (outcome.identifiable[j] && outcome.identifiable[l])
        outcome.correlation[j][l] = j == l ? 1.0
                                           : covariance[j][l] / (outcome.stdErrors[j] * outcome.stdErrors[l]);
}

}  // namespace

FitOutcome FitChainToData(const FitChain& fit, const MeasuredData& data, const FitSettings& settings) {
  const std::size_t n = data.times.size(), p = fit.free.size();
  // Requiring n > p leaves at least one degree of freedom, which is a divisor further down.
  if (n <= p)
    throw InputError(data.path + ": " + std::to_string(n) + " data rows for " + std::to_string(p) +
                     " free parameters; a fit needs more rows than free parameters");
  // The setting holds for the whole process and is not restored here. From then on GSL reports
  // errors through return codes, which the checks below rely on.
  gsl_set_error_handler_off();  // GSL's default handler would end the process
  Problem problem{&fit, &data, {}, settings.tolerance, fit.chain.pathList};
  std::unique_ptr<gsl_vector, VectorFree> u(gsl_vector_alloc(p));
  for (std::size_t j = 0; j < p; ++j) {
    const FreeParameter& parameter = fit.free[j];
    // Transforms are added in the order of fit.free, so index j means the same parameter in u, in
    // the transforms and in the Jacobian's columns.
    problem.transforms.emplace_back(parameter.low, parameter.high, parameter.log);
    gsl_vector_set(u.get(), j, problem.transforms.back().Internal(parameter.initial));
  }

  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = Residuals;
  fdf.df = Jacobian;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &problem;
  gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
  std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceFree> workspace(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p));
  FitOutcome outcome;
  int status = gsl_multifit_nlinear_init(u.get(), &fdf, workspace.get());
  if (status != GSL_SUCCESS)
    throw InputError(fit.chain.origin + ": the accurate engine cannot evaluate the chain at the "
                     "initial values: " + velk_status_message(problem.engineStatus));
  int info = 0;
  status = gsl_multifit_nlinear_driver(static_cast<std::size_t>(settings.maxIterations),
                                       settings.stepTolerance, settings.gradientTolerance, 0.0,
                                       nullptr, nullptr, &info, workspace.get());
  outcome.converged = status == GSL_SUCCESS;
  outcome.reason = EndReason(status, info, problem, settings.maxIterations);
  outcome.iterations = static_cast<int>(gsl_multifit_nlinear_niter(workspace.get()));

  // The last accepted iterate, and the fit and Jacobian there.
  const gsl_vector* last = gsl_multifit_nlinear_position(workspace.get());
  // The solver's last trial may have been a rejected step, which would leave the path list at
  // another point than the accepted one. ParameterJacobian reads that list, so it must be set
  // again first.
  SetParameters(problem, last);
  for (std::size_t j = 0; j < p; ++j)
    outcome.estimates.push_back(problem.transforms[j].External(gsl_vector_get(last, j)));
  std::unique_ptr<gsl_matrix, MatrixFree> jacobian(gsl_matrix_alloc(n, p));
  if (ParameterJacobian(problem, jacobian.get(), &outcome.fitted) != GSL_SUCCESS)
    throw InputError(fit.chain.origin + ": the accurate engine cannot evaluate the chain at the "
                     "last iterate: " + velk_status_message(problem.engineStatus));
  for (std::size_t i = 0; i < n; ++i) {
    outcome.residuals.push_back(data.values[i] - outcome.fitted[i]);
    const double weighted = outcome.residuals.back() / data.sigmas[i];
    outcome.chiSquare += weighted * weighted;
  }
  outcome.degreesOfFreedom = static_cast<int>(n - p);
  // Without sigma, a chi-square of 18 from 12 rows and 3 parameters gives 18 / 9 = 2, which
  // multiplies every covariance.
  const double varianceScale = data.hasSigma ? 1.0 : outcome.chiSquare / outcome.degreesOfFreedom;
  // The 0.975 quantile leaves 2.5 % in each tail: about 1.96 for the normal distribution, and
  // about 2.26 for Student's t with 9 degrees of freedom, since there the scatter is itself
  // estimated from the data.
  outcome.intervalFactor = data.hasSigma ? gsl_cdf_ugaussian_Pinv(0.975)
                                         : gsl_cdf_tdist_Pinv(0.975, outcome.degreesOfFreedom);
  Uncertainties(jacobian.get(), fit, varianceScale, outcome);
  return outcome;
}

}  // namespace velk_tool
