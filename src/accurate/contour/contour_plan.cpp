#include "contour/contour_plan.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "chain/leg_transfer.h"
#include "contour/far_excess.h"
#include "contour/saddle_point.h"
#include "numeric/complex_number.h"
#include "numeric/double_double.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Margin, in e-folds, added to log(1/tolerance) for every error bound.
constexpr double LogSafety = 3.0;
// The fewest e-folds below the value's size any error bound aims at: where an
// absolute target lies above the value itself, its rule is still sampled
// finely enough to bound the value.
constexpr double MinimumLogTolerance = LogSafety + 2.3;
// A part of the rule's error modelled below this share of the tolerance at
// the chosen step cannot make it miss, whatever its ratio between steps.
constexpr double NegligiblePart = 1e-3;
// Factor of safety on a singular point's modelled error at the chosen step
// (its size is an estimate, and a branch point's error law is not quite a
// pole's).
constexpr double SingularModelSafety = 2.0;
// Candidate foci: the rightmost singularity and every leg's branch point.
constexpr int MaxFocusCandidates = MaxLegs + 1;
// Below this exp is 0 in double (the least subnormal is exp(-744.44)).
constexpr double LogBelowSubnormals = -746.0;
// Beyond this many nodes a parabola whose crossing lies ShiftExcess e-folds
// up the integrand, right of the saddle, is tried as well.
constexpr double ShiftNodes = 2000;
constexpr double ShiftExcess = 4.0;

// exp(x), without the call where it is 0 in double (below the subnormals).
double ExpOrZero(double x) { return x < LogBelowSubnormals ? 0.0 : std::exp(x); }

// log |exp(x tau) K(x)| at a real singular point x, without the factor that
// is singular there: a pole's own 1/(x + p), or at a leg's branch point that
// leg's value exp(P) (its square root vanishes there).
double LogSizeAt(const TermKernel& kernel, double tau, double x, int skipPole) {
  double size = x * tau;
  for (int j = 0; j < kernel.poleCount; ++j) {
    if (j == skipPole) continue;
    const double distance = std::abs(x + kernel.poles[j]);
    if (distance > 0) size -= std::log(distance);
  }
  if (kernel.plateauWidth > 0) {
    const double z = x * kernel.plateauWidth;
    size += z == 0 ? std::log(kernel.plateauWidth) : std::log(std::abs(std::expm1(-z) / x));
  }
  for (int l = 0; l < kernel.legCount; ++l) {
    const LegConstants<double> leg = MakeLegConstants<double>(kernel.legs[l]);
    const Complex<double> w = LegW(leg, Complex<double>{x, 0.0});
    const Complex<double> root = PrincipalSqrt(Complex<double>{1 + w.re, w.im});
    size += leg.peclet * (1 - root.re);
  }
  return size;
}

// The step a singular point at x allows when the parabola has this focus and
// scale: the point lies at distance a from the real u axis (1 when it is left
// of the focus, 1 - sqrt((x - focus)/d) between the focus and the crossing),
// and the rule's error from it is about its size times exp(-2 pi a/h).
double StepAllowedBy(double x, double logSize, double focus, double scale, double logValue,
                     double logTolerance, double* distance) {
  const double a = x <= focus ? 1.0 : 1.0 - std::sqrt((x - focus) / scale);
  *distance = a;
  const double logRatio = logTolerance + std::fmax(0.0, logSize - logValue);
  return 2 * Pi * a / std::fmax(logRatio, MinimumLogTolerance);
}

}  // namespace

PlanningPoints FindPlanningPoints(const TermKernel& kernel, double tau) {
  return FindPlanningPoints(kernel, tau, FindSaddlePoint(kernel, tau));
}

PlanningPoints FindPlanningPoints(const TermKernel& kernel, double tau, const SaddlePoint& saddle) {
  PlanningPoints points;
  points.saddle = saddle;
  // The kernel's real singular points and their sizes, the same for every
  // focus: the poles, then each leg's farther singular point and its branch
  // point (a dispersive leg's square root is linear in u about its own branch
  // point, so there it is no singularity when it is the focus).
  SingularPoint* singular = points.singular;
  int singularCount = 0;
  for (int j = 0; j < kernel.poleCount; ++j) {
    const double x = -kernel.poles[j];
    singular[singularCount++] = SingularPoint{x, LogSizeAt(kernel, tau, x, j), false};
  }
  for (int l = 0; l < kernel.legCount; ++l) {
    const Leg& leg = kernel.legs[l];
    if (leg.farSingularity == leg.farSingularity) {
      // At a pole of q (a finite matrix) the leg is at most exp(P).
      const double size = LogSizeAt(kernel, tau, leg.farSingularity, -1);
      singular[singularCount++] = SingularPoint{
          leg.farSingularity, std::isfinite(size) ? size : leg.farSingularity * tau + leg.peclet, false};
    }
    singular[singularCount++] = SingularPoint{leg.branchPoint, LogSizeAt(kernel, tau, leg.branchPoint, -1),
                                              leg.kind == LegKind::Dispersive};
  }
  points.singularCount = singularCount;
  return points;
}

ParabolaSampling SampleParabola(const TermKernel& kernel, double tau, const PlanningPoints& points,
                                double focus, double scale, double tolerance, double givenStep,
                                int refinement, double logAbsoluteTarget, bool modelErrors) {
  const SaddlePoint& saddle = points.saddle;
  const SingularPoint* singular = points.singular;
  const int singularCount = points.singularCount;
  // The error allowed, relative to the value's size: the tolerance, or the
  // absolute target where that is the larger.  A singular point's part is
  // held to it whatever its size (its bound below); the Gaussian's rule and
  // reach aim at least MinimumLogTolerance below the value.
  const double logRelative = AllowedLogError(tolerance, logAbsoluteTarget, saddle);
  const double logTolerance = -logRelative + LogSafety;
  const double gaussianLogTolerance = std::fmax(logTolerance, MinimumLogTolerance);
  const PhiDerivatives phi = EvaluatePhi(kernel, tau, focus + scale);

  // Near the crossing log G(u) ~ log G(0) + 2 i d phi' u - beta u^2 with
  // beta = d phi' + 2 d^2 phi'': a Gaussian centred at u = i c, c =
  // d phi'/beta (0 at the saddle).  The rule's error for it is about
  // exp(-pi^2/(beta h^2) + 2 pi c/h); solved for the tolerance.
  const double beta = std::fmax(scale * phi.slope + 2 * scale * scale * phi.curvature, 1e-300);
  const double shift = std::fmax(0.0, scale * phi.slope / beta);
  const double inverseStep =
      beta * (shift + std::sqrt(shift * shift + gaussianLogTolerance / beta));
  double step = Pi / inverseStep;
  // Each singular point, at its distance a for this focus, bounds the step;
  // the distances are kept to model the rule's error.
  double distances[MaxSingularPoints];
  double exposure = 0;
  for (int i = 0; i < singularCount; ++i) {
    if (singular[i].linearAtFocus && singular[i].x == focus) {
      distances[i] = 0;  // no singularity: left out of the model below
      continue;
    }
    step = std::fmin(step, StepAllowedBy(singular[i].x, singular[i].logSize, focus, scale,
                                         saddle.logValue, logTolerance, &distances[i]));
    exposure = std::fmax(exposure, singular[i].logSize - saddle.logValue);
  }
  step = givenStep > 0 ? givenStep : refinement == 0 ? step : std::ldexp(step, -refinement);

  // exp(s tau) decays as exp(-tau d u^2) along the parabola; a plateau's
  // factor grows as exp(width d u^2) against it.
  const double damping = scale * (tau - kernel.plateauWidth);
  const double excess = std::fmax(0.0, phi.value - saddle.logValue);
  const double reach = std::sqrt((gaussianLogTolerance + excess) / std::fmax(damping, 1e-300));
  if (!modelErrors) return ParabolaSampling{step, reach, 0.0, excess, exposure, 0.0};

  // How much smaller the rule's error is at h than at 2h.  The rule's
  // error is a sum of parts, the Gaussian's exp(-pi^2/(beta h^2) + 2 pi
  // c/h) and each singular point's size times exp(-2 pi a/h); whatever
  // their mix, the error at h is at most the largest of the parts' own
  // ratios times the error at 2h.  The sizes are only estimates (at 2h the
  // Gaussian's far exceeds the truth when c is large), so they only leave
  // out a part that cannot matter at h: one modelled below
  // NegligiblePart of the tolerance.
  const double logNegligible = std::log(NegligiblePart) + logRelative;
  // The singular error is relative to the plan's scale (PlanLogScale).
  const double logValueOverScale = saddle.logValue - PlanLogScale(saddle, logAbsoluteTarget);
  double errorRatio = std::exp(-0.75 * Pi * Pi / (beta * step * step) + Pi * shift / step);
  double singularError = 0;
  for (int i = 0; i < singularCount; ++i) {
    if (singular[i].linearAtFocus && singular[i].x == focus) continue;
    const double logSizeOverValue = std::fmax(0.0, singular[i].logSize - saddle.logValue);
    const double logPart = logSizeOverValue - 2 * Pi * distances[i] / step;
    singularError += SingularModelSafety * ExpOrZero(logPart + logValueOverScale);
    if (logPart < logNegligible) continue;
    errorRatio = std::fmax(errorRatio, std::exp(-Pi * distances[i] / step));
  }
  // A plateau's kernel mixes two time scales (tau and tau - width) that the
  // model does not follow: its rule is judged by |I_h - I_2h| alone.
  if (kernel.plateauWidth > 0) errorRatio = 1.0;
  errorRatio = std::fmin(1.0, errorRatio);
  return ParabolaSampling{step, reach, errorRatio, excess, exposure, singularError};
}

double FarExcess(const TermKernel& kernel, double tau, double focus, double scale, double reach,
                 const SaddlePoint& saddle) {
  if (kernel.legCount < 2 || kernel.plateauWidth > 0) return 0.0;
  // The integrand's log at the saddle itself: logValue carries the
  // Gaussian's width.
  const double logPeak = saddle.logValue + 0.5 * std::log(2 * Pi * saddle.curvature);
  LegConstants<double> legs[MaxLegs];
  for (int l = 0; l < kernel.legCount; ++l) legs[l] = MakeLegConstants<double>(kernel.legs[l]);
  // Each leg's exponent is at most its P: beyond the reach plus the u at
  // which tau d u^2 is the legs' P, nothing outgrows the Gaussian's fall.
  double peclets = 0;
  for (int l = 0; l < kernel.legCount; ++l) peclets += legs[l].peclet;
  const double far = std::fmax(reach, std::sqrt(peclets / std::fmax(tau * scale, 1e-300)) + reach);
  const double worst = LargestFarLogTerm(kernel, legs, tau, focus, scale, far);
  if (std::isnan(worst)) return INFINITY;
  return worst - logPeak;
}

ContourPlan PlanContour(const TermKernel& kernel, double tau, double tolerance, int refinement) {
  return PlanContour(kernel, tau, FindPlanningPoints(kernel, tau), tolerance, refinement);
}

ContourPlan PlanContour(const TermKernel& kernel, double tau, const PlanningPoints& points,
                        double tolerance, int refinement, FarExcessCache* cache,
                        double logAbsoluteTarget) {
  const SaddlePoint& saddle = points.saddle;

  double candidates[MaxFocusCandidates];
  int candidateCount = 0;
  candidates[candidateCount++] = saddle.focus;
  for (int l = 0; l < kernel.legCount; ++l)
    if (kernel.legs[l].branchPoint < saddle.focus) candidates[candidateCount++] = kernel.legs[l].branchPoint;

  // The fewest nodes among the foci whose singular points stay within what
  // double's rounding leaves of the tolerance; else among those within what
  // double-double's leaves (the sum is then redone in it); else the focus
  // whose singular points are the least exposed.
  const double logRelative = AllowedLogError(tolerance, logAbsoluteTarget, saddle);
  const double aboveTolerance = logRelative - std::log(tolerance);  // 0 without an absolute target
  const double headroom = std::log(tolerance / DBL_EPSILON) + aboveTolerance;
  const double extendedHeadroom = std::log(tolerance / DoubleDoubleUnitRoundoff) + aboveTolerance;
  auto rank = [&](double exposure) {
    return exposure <= headroom ? 0 : exposure <= extendedHeadroom ? 1 : 2;
  };
  // Before all of that, a parabola whose far part exceeds the saddle's
  // integrand by more than MaxFarExcess e-folds only when every one's does
  // (then the least such).
  ContourPlan best{};  // step 0: no parabola placed until one is taken
  double bestNodes = INFINITY, bestExposure = INFINITY, bestFarExcess = INFINITY;
  int bestRank = 3;
  auto consider = [&](double focus, double scale, const ParabolaSampling& sampling) {
    const double nodes = std::ceil(sampling.reach / sampling.step);
    // A parabola beyond the double range places no contour (PlacesParabola).
    if (!std::isfinite(focus + scale) || !std::isfinite(sampling.step) || !(sampling.step > 0) ||
        std::isnan(nodes))
      return;
    const int r = rank(sampling.exposure);
    const bool aheadOfBest =
        r < bestRank ||
        (r == bestRank && (r < 2 ? nodes < bestNodes : sampling.exposure < bestExposure));
    // The far excess is never below MaxFarExcess: a parabola behind a best
    // one at that least excess cannot win, whatever its own.
    if (bestFarExcess == MaxFarExcess && !aheadOfBest) return;
    auto farExcessOf = [&] {
      if (!cache) return FarExcess(kernel, tau, focus, scale, sampling.reach, saddle);
      for (int i = 0; i < cache->count; ++i) {
        const FarExcessCache::Entry& e = cache->entries[i];
        if (e.focus == focus && e.scale == scale && e.reach == sampling.reach) return e.value;
      }
      const double value = FarExcess(kernel, tau, focus, scale, sampling.reach, saddle);
      if (cache->count < FarExcessCache::Capacity)
        cache->entries[cache->count++] = FarExcessCache::Entry{focus, scale, sampling.reach, value};
      return value;
    };
    const double farExcess = std::fmax(MaxFarExcess, farExcessOf());
    const bool better = farExcess < bestFarExcess || (farExcess == bestFarExcess && aheadOfBest);
    if (better) {
      bestNodes = nodes;
      bestRank = r;
      bestExposure = sampling.exposure;
      bestFarExcess = farExcess;
      // A count that is not a number or not positive (a sampling of a kernel
      // outside the double range) is taken as the largest, as a huge one is.
      // The error model is the chosen parabola's alone (below).
      best = ContourPlan{focus, scale, sampling.step,
                         nodes >= 0 && nodes <= 1e6 ? static_cast<int>(nodes) : 1000000,
                         PlanLogScale(saddle, logAbsoluteTarget), saddle.location, 0.0, 0.0};
    }
  };
  // The foci in the order of their rank and nodes (or exposure), ties in
  // their own order: the least far excess is then usually met by the first,
  // and the others need not be sampled for theirs.  The plan is the one the
  // foci's own order gives, as the choice is the least of (far excess,
  // rank, nodes) with ties to the earlier.
  ParabolaSampling samplings[MaxFocusCandidates];
  double scales[MaxFocusCandidates], keys[MaxFocusCandidates];
  int ranks[MaxFocusCandidates], order[MaxFocusCandidates];
  bool ordered = true;
  for (int c = 0; c < candidateCount; ++c) {
    scales[c] = std::fmax(saddle.location - candidates[c], MinimumDamping / tau);
    samplings[c] = SampleParabola(kernel, tau, points, candidates[c], scales[c], tolerance, 0.0,
                                  refinement, logAbsoluteTarget, false);
    ranks[c] = rank(samplings[c].exposure);
    keys[c] = ranks[c] < 2 ? std::ceil(samplings[c].reach / samplings[c].step) : samplings[c].exposure;
    if (std::isnan(keys[c])) ordered = false;
    order[c] = c;
  }
  if (ordered) {
    for (int i = 1; i < candidateCount; ++i)
      for (int j = i; j > 0; --j) {
        const int a = order[j - 1], b = order[j];
        if (!(ranks[b] < ranks[a] || (ranks[b] == ranks[a] && keys[b] < keys[a]))) break;
        std::swap(order[j - 1], order[j]);
      }
  }
  for (int i = 0; i < candidateCount; ++i) {
    const int c = order[i];
    consider(candidates[c], scales[c], samplings[c]);
  }
  // A singular point just left of the saddle (a mild leg's branch point in
  // a steep chain's tail) asks a wide parabola for a step of its tiny
  // distance: the crossing moved right by the width at which the integrand
  // has grown ShiftExcess e-folds keeps it away, at that cost in rounding.
  if (kernel.legCount >= 2 && bestNodes > ShiftNodes && saddle.curvature > 0) {
    const double shift = std::sqrt(2 * ShiftExcess / saddle.curvature);
    for (int c = 0; c < candidateCount; ++c) {
      const double scale = std::fmax(saddle.location + shift - candidates[c], MinimumDamping / tau);
      consider(candidates[c], scale,
               SampleParabola(kernel, tau, points, candidates[c], scale, tolerance, 0.0, refinement,
                              logAbsoluteTarget, false));
    }
  }
  if (PlacesParabola(best)) {
    const ParabolaSampling model = SampleParabola(kernel, tau, points, best.focus, best.scale,
                                                  tolerance, 0.0, refinement, logAbsoluteTarget);
    best.errorRatio = model.errorRatio;
    best.singularError = model.singularError;
  }
  return best;
}

}  // namespace velk::accurate
