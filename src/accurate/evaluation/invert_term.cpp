// Method: the closed form where the kernel has one and its error estimate
// meets the tolerance; otherwise the parabolic contour in double precision,
// refined (the step halved) while its discretisation or truncation misses
// the tolerance; when rounding is what misses it (a steep front's large
// exponents, a tail that cancels), the same contour in double with its
// exponents taken relative to the crossing (contour_sum.h), then in
// double-double, and where that still misses, in quad precision.  The most accurate of the
// attempts is returned with its estimate.
#include "evaluation/invert_term.h"

#include <cmath>

#include "closedform/term_closed_form.h"
#include "contour/contour_plan.h"
#include "contour/contour_sum.h"
#include "contour/saddle_point.h"
#include "contour/vector_contour_sum.h"
#include "contour/sensitivity_sum.h"
#include "numeric/binary_scaled.h"
#include "numeric/working_precision.h"

namespace velk::accurate {
namespace {

// How many times the double contour may halve its step before giving up.
constexpr int MaxRefinements = 3;
// A rule whose discretisation is this many times its rounding missed by its
// step alone: a finer precision on the same plan would miss as well.
constexpr double StepDominance = 10;
// Tolerance asked of the double-double and quad contours: as fine as their
// rounding allows.
constexpr double QuadTargetTolerance = 1e-20;
// Relative step of the central difference that estimates a closed form's
// log-derivative in time (only to size an error).
constexpr double SlopeStep = 1e-6;

double TotalError(const ContourResult& r) { return r.discretisation + r.truncation + r.rounding; }

// The relative change of a value when a computed delay moves tau by
// delayError: its log-derivative in time, about the saddle point.  A kernel
// without singularities (a finished plateau alone) is constant.
double SaddleDelaySensitivity(const TermKernel& kernel, double tau, double delayError) {
  if (!(delayError > 0) || !std::isfinite(RightmostSingularity(kernel))) return 0.0;
  return std::abs(FindSaddlePoint(kernel, tau).location) * delayError;
}

TermValue FromContour(const ContourResult& r, double error) {
  return TermValue{r.value, error, r.valueResidual, r.exponent};
}

}  // namespace

double ErrorInUnitsOf(const TermValue& a, const TermValue& b) {
  return TimesPowerOfTwo(a.error, a.exponent - b.exponent);
}

ClosedFormTerm EvaluateClosedFormTerm(const TermKernel& kernel, double tau, double delayError,
                                      const TimeAfterDelay* exactTime) {
  const ClosedFormValue closed = exactTime && exactTime->residualKnown
                                     ? EvaluateClosedFormAtExactTime(kernel, tau, exactTime->residual)
                                     : EvaluateClosedForm(kernel, tau);
  return ClosedFormTermFrom(closed, kernel, tau, delayError, exactTime);
}

ClosedFormTerm ClosedFormTermFrom(const ClosedFormValue& closed, const TermKernel& kernel,
                                  double tau, double delayError, const TimeAfterDelay* exactTime) {
  // A computed delay moves tau; the value moves by its log-derivative times
  // that: from the closed form by a central difference where there is one,
  // else about the saddle point.  A closed form that takes the exact time
  // leaves tau's own rounding out of its delay error.
  const double closedDelayError =
      closed.tookResidual ? std::fmax(delayError - std::abs(exactTime->residual), 0.0) : delayError;
  ClosedFormTerm out{closed.available, TermValue{0.0, INFINITY}, 0.0};
  auto relativeTo = [&](const ClosedFormValue& v) {
    return TimesPowerOfTwo(v.value, v.exponent - closed.exponent);
  };
  // An ended plateau's computed delay is its width: the term moves with it
  // by the release's response without the step (the kernel without B and
  // its 1/s) at tau - width.
  const TermKernel release{kernel.legs, kernel.legCount, kernel.poles, kernel.poleCount, 0.0};
  const ClosedFormValue releaseResponse =
      kernel.plateauWidth > 0 && delayError > 0 && closed.available && closed.value != 0
          ? EvaluateClosedForm(release, tau - kernel.plateauWidth)
          : ClosedFormValue{false, 0.0, 0.0};
  if (releaseResponse.available) {
    out.delaySensitivity = std::abs(relativeTo(releaseResponse) / closed.value) * delayError;
  } else if (delayError > 0 && closed.available && closed.value != 0) {
    const double step = SlopeStep * tau;
    const double slope = (relativeTo(EvaluateClosedForm(kernel, tau + step)) -
                          relativeTo(EvaluateClosedForm(kernel, tau - step))) / (2 * step);
    out.delaySensitivity = std::abs(slope / closed.value) * delayError;
  } else {
    out.delaySensitivity = SaddleDelaySensitivity(kernel, tau, delayError);
  }
  if (closed.available) {
    const double closedSensitivity =
        delayError > 0 ? out.delaySensitivity * (closedDelayError / delayError) : 0.0;
    out.value = TermValue{closed.value, closed.error + std::abs(closed.value) * closedSensitivity,
                          0.0, closed.exponent};
  }
  return out;
}

TermValue InvertTerm(const TermKernel& kernel, double tau, double delayError, double tolerance,
                     double logAbsoluteTarget, Precisions precisions,
                     const TimeAfterDelay* exactTime) {
  auto meets = [&](const TermValue& v) { return MeetsTermTarget(v, tolerance, logAbsoluteTarget); };
  const ClosedFormTerm closed = EvaluateClosedFormTerm(kernel, tau, delayError, exactTime);
  const double delaySensitivity = closed.delaySensitivity;
  TermValue best{0.0, INFINITY};
  if (closed.available && precisions != Precisions::RaisedOnly) {
    best = closed.value;
    if (meets(best)) return best;
  }

  const double target = tolerance * ContourTargetFraction;
  // The plans aim at the same share of an absolute target.
  const double logTarget = logAbsoluteTarget + std::log(ContourTargetFraction);
  const PlanningPoints points = FindPlanningPoints(kernel, tau);
  FarExcessCache farExcesses;
  ContourResult result{};
  ContourPlan plan{};
  // The plans at the target, by refinement: the same for the sum in double,
  // the centred sum and double-double's.
  ContourPlan targetPlans[MaxRefinements + 1];
  bool planned[MaxRefinements + 1] = {};
  auto planAtTarget = [&](int refinement) {
    if (!planned[refinement]) {
      targetPlans[refinement] =
          PlanContour(kernel, tau, points, target, refinement, &farExcesses, logTarget);
      planned[refinement] = true;
    }
    return targetPlans[refinement];
  };
  auto attempt = [&](const ContourResult& r) {
    const TermValue value = FromContour(r, TotalError(r) + std::abs(r.value) * delaySensitivity);
    if (ErrorInUnitsOf(value, best) < best.error) best = value;
    return meets(best);
  };
  // An error of this size about the sum's value meets the target.
  auto allows = [&](const ContourResult& r, double error) {
    return MeetsTermTarget(TermValue{r.value, error, 0.0, r.exponent}, tolerance, logAbsoluteTarget);
  };
  // The first step at which no rule has yet missed by its discretisation
  // alone (its rounding far below it): a finer precision on the same plans
  // starts there, as its rule would miss as well before it.
  int firstUseful = 0;
  auto learn = [&](const ContourResult& r, int refinement) {
    const double step = r.discretisation + r.truncation;
    if (refinement == firstUseful && refinement < MaxRefinements && !allows(r, step) &&
        r.rounding * StepDominance < step)
      firstUseful = refinement + 1;
  };
  // Whether a finer step can no longer help this precision: its rounding
  // outweighs the step's error, or alone misses the target.
  auto roundingBound = [&](const ContourResult& r) {
    return r.rounding > 0.5 * (r.discretisation + r.truncation) || !allows(r, r.rounding);
  };
  const bool doubles = precisions != Precisions::RaisedOnly;
  for (int refinement = 0; doubles && refinement <= MaxRefinements; ++refinement) {
    plan = planAtTarget(refinement);
    result = SumContourVector(kernel, tau, plan, target);
    if (attempt(result)) return best;
    learn(result, refinement);
    if (roundingBound(result)) break;
  }
  // What no precision removes: the value moves with its delay's rounding by
  // delaySensitivity of itself.  Where that alone misses the target, no
  // finer sum is tried.
  if (doubles && !allows(result, std::abs(result.value) * delaySensitivity)) return best;

  // Rounding was what missed.  First the sum with its exponents taken
  // relative to the crossing (where their size is what double's rounding
  // missed by: a steep leg, a long time), while the rounding of its terms
  // leaves room; then the whole sum in double-double (its rounding is 2^-52
  // times double's); quad precision, as fine as its rounding allows, where
  // that still misses.
  for (int refinement = firstUseful; doubles && refinement <= MaxRefinements; ++refinement) {
    plan = planAtTarget(refinement);
    result = SumContourCentredVector(kernel, tau, plan, target);
    if (attempt(result)) return best;
    learn(result, refinement);
    if (roundingBound(result)) break;
  }
  if (precisions == Precisions::DoubleOnly) return best;
  auto raised = [&](auto precision, double aim, int from) {
    using Real = decltype(precision);
    for (int refinement = from; refinement <= MaxRefinements; ++refinement) {
      plan = aim == target ? planAtTarget(refinement)
                           : PlanContour(kernel, tau, points, aim, refinement, &farExcesses, logTarget);
      result = SumContour<Real>(kernel, tau, plan, aim);
      if (attempt(result)) return true;
    }
    return false;
  };
  if (raised(DoubleDouble(0), target, firstUseful)) return best;
  // Quad precision aims finer, on plans of its own.
  raised(Quad(0), std::fmin(target, QuadTargetTolerance), 0);
  return best;
}

TermValue InvertTermInQuad(const TermKernel& kernel, double tau, double delayError) {
  const double delaySensitivity = SaddleDelaySensitivity(kernel, tau, delayError);
  TermValue best{0.0, INFINITY};
  auto raised = [&](auto precision) {
    using Real = decltype(precision);
    for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
      const ContourPlan plan = PlanContour(kernel, tau, QuadTargetTolerance, refinement);
      const ContourResult result = SumContour<Real>(kernel, tau, plan, QuadTargetTolerance);
      const TermValue attempt =
          FromContour(result, TotalError(result) + std::abs(result.value) * delaySensitivity);
      if (ErrorInUnitsOf(attempt, best) < best.error) best = attempt;
      if (best.error <= QuadTargetTolerance * std::abs(best.value)) return true;
    }
    return false;
  };
  if (!raised(DoubleDouble(0))) raised(Quad(0));
  return best;
}

// The closed form's derivatives where it has them to the tolerance (a
// computed delay moves the value by its time derivative times the delay's
// rounding); else the same attempts as InvertTerm's contours, each summing
// the derivatives with the value.
TermValue InvertTermWithSensitivities(const TermKernel& kernel, double tau, double delayError,
                                      double tolerance, Sensitivity* sensitivities,
                                      double logAbsoluteTarget, bool withRates) {
  auto meets = [&](const TermValue& v) { return MeetsTermTarget(v, tolerance, logAbsoluteTarget); };
  // Until an attempt measures them, the derivatives are unknown.
  for (int i = 0; i < SensitivityCount(kernel); ++i) sensitivities[i] = Sensitivity{0.0, INFINITY};
  const ClosedFormValue closed =
      EvaluateClosedFormWithSensitivities(kernel, tau, tolerance, sensitivities, logAbsoluteTarget,
                                          withRates);
  if (closed.available) {
    const double slope = std::abs(sensitivities[TimeSensitivity(kernel.legCount, kernel.poleCount)].value);
    const TermValue value{closed.value, closed.error + slope * delayError, 0.0, closed.exponent};
    if (meets(value)) return value;
    for (int i = 0; i < SensitivityCount(kernel); ++i) sensitivities[i] = Sensitivity{0.0, INFINITY};
  }
  const double delaySensitivity = SaddleDelaySensitivity(kernel, tau, delayError);
  TermValue best{0.0, INFINITY};
  const double target = tolerance * ContourTargetFraction;
  auto attempt = [&](auto precision, double aim, int refinement) {
    using Real = decltype(precision);
    const ContourPlan plan = PlanContour(kernel, tau, aim, refinement);
    SensitivitySums<Real> sums(kernel);
    const ContourResult result = SumContour<Real>(kernel, tau, plan, aim, sums);
    const TermValue candidate = FromContour(result, TotalError(result) + std::abs(result.value) * delaySensitivity);
    if (ErrorInUnitsOf(candidate, best) < best.error) {
      best = candidate;
      sums.Finish(plan, sensitivities);
    }
    return result;
  };
  for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
    const ContourResult result = attempt(0.0, target, refinement);
    if (meets(best)) return best;
    if (result.rounding > 0.5 * (result.discretisation + result.truncation)) break;
  }
  for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
    attempt(DoubleDouble(0), target, refinement);
    if (meets(best)) return best;
  }
  for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
    attempt(Quad(0), std::fmin(target, QuadTargetTolerance), refinement);
    if (meets(best)) return best;
  }
  return best;
}

}  // namespace velk::accurate
