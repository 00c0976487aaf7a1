#include "fitting/least_squares.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "fitting/bound_transform.h"
#include "fitting/fit_uncertainty.h"
#include "velk.h"

namespace velk_fitting {

using Part = FitInputError::Part;
namespace {

// The chain at the data's distinct times, at the solver's current point:
// what the solver's callbacks share.
class Model {
 public:
  Model(const FitProblem& problem, double tolerance)
      : problem_(problem),
        tolerance_(tolerance),
        path_(problem.pathList),
        members_(DecayChainMembers(problem.pathList)),
        distinct_(problem.times) {
    // Every member is evaluated at the distinct times of all points.
    std::sort(distinct_.begin(), distinct_.end());
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    for (std::size_t i = 0; i < problem.times.size(); ++i) {
      const std::size_t time = static_cast<std::size_t>(
          std::lower_bound(distinct_.begin(), distinct_.end(), problem.times[i]) - distinct_.begin());
      const std::size_t member = members_ > 0 ? static_cast<std::size_t>(problem.members[i]) : 0;
      row_.push_back(member * distinct_.size() + time);
    }
    for (const FreeElement& free : problem.free) transforms_.emplace_back(free.low, free.high, free.log);
    if (problem.sigmas.empty()) {
      double largest = 0.0;
      for (double value : problem.values) largest = std::max(largest, std::fabs(value));
      solverScale_ = 1.0 / largest;  // CheckFitProblem: some value is positive
    }
    const std::size_t rows = distinct_.size() * static_cast<std::size_t>(std::max(members_, 1));
    values_.resize(rows);
    errors_.resize(rows);
    gradients_.resize(rows * path_.size());
    gradientErrors_.resize(gradients_.size());
  }

  std::size_t Points() const { return row_.size(); }
  std::size_t Free() const { return transforms_.size(); }
  const BoundTransform& Transform(std::size_t j) const { return transforms_[j]; }
  double Measured(std::size_t i) const { return problem_.values[i]; }
  double Weight(std::size_t i) const { return problem_.sigmas.empty() ? 1.0 : 1.0 / problem_.sigmas[i]; }
  // The solver's residuals are the weighted ones times this: without sigma,
  // one over the largest |value|, so that its tests, which compare the
  // gradient and the step with the sum of squares and with 1, read the data
  // in their own scale (unscaled, data of about 1e-8 passed the gradient test
  // at the initial values).  It changes neither the minimum nor the
  // uncertainties, which are taken from the weighted residuals.
  double SolverScale() const { return solverScale_; }
  double Value(std::size_t i) const { return values_[row_[i]]; }
  // d f(t_i) / d x_j, f the value of point i's member
  double Slope(std::size_t i, std::size_t j) const {
    return gradients_[row_[i] * path_.size() + static_cast<std::size_t>(problem_.free[j].element)];
  }
  int evaluations = 0;
  int worstStatus = 0;   // the most values of one call that missed the tolerance
  int failedStatus = 0;  // of the last call that failed

  void SetSolverPoint(const gsl_vector* u) {
    for (std::size_t j = 0; j < Free(); ++j)
      path_[static_cast<std::size_t>(problem_.free[j].element)] =
          transforms_[j].External(gsl_vector_get(u, j));
  }

  // A decay chain's values and derivatives come member-major, row
  // n * count + i for member n at time i, as row_ reads them.
  bool EvaluateValues() {
    const auto evaluate = members_ > 0 ? velk_evaluate_decay_chain : velk_evaluate;
    return Record(
        evaluate(path_.data(), Length(), distinct_.data(), Count(), tolerance_, values_.data(), errors_.data()));
  }

  bool EvaluateGradients() {
    const auto evaluate = members_ > 0 ? velk_evaluate_decay_chain_gradient : velk_evaluate_gradient;
    return Record(evaluate(path_.data(), Length(), distinct_.data(), Count(), tolerance_, values_.data(),
                           errors_.data(), gradients_.data(), gradientErrors_.data(), nullptr, nullptr));
  }

 private:
  const FitProblem& problem_;
  double tolerance_;
  std::vector<double> path_;
  int members_;  // of a decay chain; 0 for a single substance
  double solverScale_ = 1.0;
  std::vector<double> distinct_;
  std::vector<std::size_t> row_;  // point i's value is values_[row_[i]]
  std::vector<BoundTransform> transforms_;
  std::vector<double> values_, errors_, gradients_, gradientErrors_;

  int Length() const { return static_cast<int>(path_.size()); }
  int Count() const { return static_cast<int>(distinct_.size()); }
  bool Record(int status) {
    ++evaluations;
    if (status < 0) {
      failedStatus = status;
      return false;
    }
    if (status > worstStatus) worstStatus = status;
    return true;
  }
};

int Residuals(const gsl_vector* u, void* context, gsl_vector* residuals) {
  Model& model = *static_cast<Model*>(context);
  model.SetSolverPoint(u);
  if (!model.EvaluateValues()) return GSL_EDOM;
  for (std::size_t i = 0; i < model.Points(); ++i)
    gsl_vector_set(residuals, i, (model.Value(i) - model.Measured(i)) * model.Weight(i) * model.SolverScale());
  return GSL_SUCCESS;
}

// d r_i / d u_j: the engine's derivatives, weighted, times dx/du.
int Jacobian(const gsl_vector* u, void* context, gsl_matrix* jacobian) {
  Model& model = *static_cast<Model*>(context);
  model.SetSolverPoint(u);
  if (!model.EvaluateGradients()) return GSL_EDOM;
  for (std::size_t j = 0; j < model.Free(); ++j) {
    const double slope = model.Transform(j).Derivative(gsl_vector_get(u, j)) * model.SolverScale();
    for (std::size_t i = 0; i < model.Points(); ++i)
      gsl_matrix_set(jacobian, i, j, model.Slope(i, j) * model.Weight(i) * slope);
  }
  return GSL_SUCCESS;
}

struct WorkspaceFree {
  void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};

bool AllZero(const gsl_matrix* jacobian) {
  for (std::size_t i = 0; i < jacobian->size1; ++i)
    for (std::size_t j = 0; j < jacobian->size2; ++j)
      if (gsl_matrix_get(jacobian, i, j) != 0.0) return false;
  return true;
}

std::string EngineFailure(const Model& model) { return velk_status_message(model.failedStatus); }

std::string ConvergedReason(int info) {
  return info == 1 ? "the step became smaller than the step tolerance"
                   : "the gradient became smaller than the gradient tolerance";
}

// Of the weighted residuals (the solver's, unscaled).
double SumOfSquares(gsl_multifit_nlinear_workspace* workspace, const Model& model) {
  const gsl_vector* f = gsl_multifit_nlinear_residual(workspace);
  double sum = 0.0;
  gsl_blas_ddot(f, f, &sum);
  return sum / (model.SolverScale() * model.SolverScale());
}

}  // namespace

FitOutcome Fit(const FitProblem& problem, const FitSettings& settings, const FitProgress& progress) {
  CheckFitProblem(problem, settings);
  // GSL's default handler would end the process; switched off once, before
  // any fit, so that fits in several threads do not race on it.
  static const bool handlerOff = (gsl_set_error_handler_off(), true);
  (void)handlerOff;
  Model model(problem, settings.tolerance);
  const std::size_t n = model.Points(), p = model.Free();
  std::unique_ptr<gsl_vector, VectorFree> u(gsl_vector_alloc(p));
  for (std::size_t j = 0; j < p; ++j)
    gsl_vector_set(u.get(), j, model.Transform(j).Internal(problem.free[j].initial));

  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = Residuals;
  fdf.df = Jacobian;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &model;
  gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
  // Geodesic acceleration (its second directional derivative by finite
  // differences): plain Levenberg-Marquardt strays into a far worse minimum
  // in half of the measured fits that free both a leg's velocity and its
  // retardation, this one in none (README, Fitting parameters).
  parameters.trs = gsl_multifit_nlinear_trs_lmaccel;
  std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceFree> workspace(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p));
  if (gsl_multifit_nlinear_init(u.get(), &fdf, workspace.get()) != GSL_SUCCESS)
    throw FitInputError(Part::Chain, "the accurate engine cannot evaluate the chain at the initial values: " +
                                         EngineFailure(model));

  FitOutcome outcome;
  if (AllZero(gsl_multifit_nlinear_jac(workspace.get()))) {
    outcome.reason =
        "no free parameter changes the chain's values at the data's times (every "
        "derivative is 0 at the initial values)";
  } else {
    for (int iteration = 1;; ++iteration) {
      outcome.iterations = iteration;
      const int status = gsl_multifit_nlinear_iterate(workspace.get());
      if (status == GSL_ENOPROG && iteration == 1) {
        // As GSL's own driver: no step from the initial values lowered the
        // sum of squares, and more iterations will not find one.  A later
        // iteration without progress resets the trust region and goes on.
        outcome.reason = "no step from the initial values reduced the sum of squares";
        break;
      }
      if (status != GSL_SUCCESS && status != GSL_ENOPROG) {
        outcome.reason =
            status == GSL_EDOM
                ? "the accurate engine could not evaluate the chain at a trial point: " + EngineFailure(model)
                : std::string("the solver stopped: ") + gsl_strerror(status);
        break;
      }
      int info = 0;
      if (gsl_multifit_nlinear_test(settings.stepTolerance, settings.gradientTolerance, 0.0, &info,
                                    workspace.get()) == GSL_SUCCESS) {
        outcome.converged = true;
        outcome.reason = ConvergedReason(info);
        break;
      }
      if (progress && !progress(iteration, SumOfSquares(workspace.get(), model))) {
        outcome.reason = "stopped on request before the fit converged";
        break;
      }
      if (iteration == settings.maxIterations) {
        outcome.reason =
            "the iteration limit (" + std::to_string(settings.maxIterations) + ") was reached first";
        break;
      }
    }
  }

  // The last accepted iterate, and the fit and the Jacobian in x there.
  const gsl_vector* last = gsl_multifit_nlinear_position(workspace.get());
  model.SetSolverPoint(last);
  for (std::size_t j = 0; j < p; ++j) {
    outcome.estimates.push_back(model.Transform(j).External(gsl_vector_get(last, j)));
    outcome.atBound.push_back(model.Transform(j).AtBound(outcome.estimates.back()));
  }
  if (!model.EvaluateGradients())
    throw FitInputError(Part::Chain, "the accurate engine cannot evaluate the chain at the last iterate: " +
                                         EngineFailure(model));
  std::vector<double> jacobian(n * p);
  for (std::size_t i = 0; i < n; ++i) {
    outcome.fitted.push_back(model.Value(i));
    outcome.residuals.push_back(problem.values[i] - model.Value(i));
    const double weighted = outcome.residuals.back() * model.Weight(i);
    outcome.chiSquare += weighted * weighted;
    for (std::size_t j = 0; j < p; ++j) jacobian[i * p + j] = model.Slope(i, j) * model.Weight(i);
  }
  outcome.evaluations = model.evaluations;
  outcome.engineStatus = model.worstStatus;
  outcome.confidence = settings.confidence;
  outcome.weighted = !problem.sigmas.empty();
  FillUncertainties(problem, jacobian, outcome);
  return outcome;
}

}  // namespace velk_fitting
