#include "contour/contour_plan.h"

#include <cfloat>
#include <cmath>

#include "chain/leg_transfer.h"
#include "contour/saddle_point.h"
#include "numeric/complex_number.h"
#include "numeric/double_double.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Margin, in e-folds, added to log(1/tolerance) for every error bound.
constexpr double LogSafety = 3.0;
// A part of the rule's error modelled below this share of the tolerance at
// the chosen step cannot make it miss, whatever its ratio between steps.
constexpr double NegligiblePart = 1e-3;
// Candidate foci: the rightmost singularity and every leg's branch point.
constexpr int MaxFocusCandidates = MaxLegs + 1;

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
  return 2 * Pi * a / (logTolerance + std::fmax(0.0, logSize - logValue));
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
                                int refinement) {
  const SaddlePoint& saddle = points.saddle;
  const SingularPoint* singular = points.singular;
  const int singularCount = points.singularCount;
  const double logTolerance = -std::log(tolerance) + LogSafety;
  const PhiDerivatives phi = EvaluatePhi(kernel, tau, focus + scale);

  // Near the crossing log G(u) ~ log G(0) + 2 i d phi' u - beta u^2 with
  // beta = d phi' + 2 d^2 phi'': a Gaussian centred at u = i c, c =
  // d phi'/beta (0 at the saddle).  The rule's error for it is about
  // exp(-pi^2/(beta h^2) + 2 pi c/h); solved for the tolerance.
  const double beta = std::fmax(scale * phi.slope + 2 * scale * scale * phi.curvature, 1e-300);
  const double shift = std::fmax(0.0, scale * phi.slope / beta);
  const double inverseStep = beta * (shift + std::sqrt(shift * shift + logTolerance / beta));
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
  step = givenStep > 0 ? givenStep : std::ldexp(step, -refinement);

  // How much smaller the rule's error is at h than at 2h.  The rule's
  // error is a sum of parts, the Gaussian's exp(-pi^2/(beta h^2) + 2 pi
  // c/h) and each singular point's size times exp(-2 pi a/h); whatever
  // their mix, the error at h is at most the largest of the parts' own
  // ratios times the error at 2h.  The sizes are only estimates (at 2h the
  // Gaussian's far exceeds the truth when c is large), so they only leave
  // out a part that cannot matter at h: one modelled below
  // NegligiblePart of the tolerance.
  const double negligible = NegligiblePart * tolerance;
  double errorRatio = std::exp(-0.75 * Pi * Pi / (beta * step * step) + Pi * shift / step);
  for (int i = 0; i < singularCount; ++i) {
    if (singular[i].linearAtFocus && singular[i].x == focus) continue;
    const double logSizeOverValue = std::fmax(0.0, singular[i].logSize - saddle.logValue);
    if (logSizeOverValue - 2 * Pi * distances[i] / step < std::log(negligible)) continue;
    errorRatio = std::fmax(errorRatio, std::exp(-Pi * distances[i] / step));
  }
  // A plateau's kernel mixes two time scales (tau and tau - width) that the
  // model does not follow: its rule is judged by |I_h - I_2h| alone.
  if (kernel.plateauWidth > 0) errorRatio = 1.0;
  errorRatio = std::fmin(1.0, errorRatio);

  // exp(s tau) decays as exp(-tau d u^2) along the parabola; a plateau's
  // factor grows as exp(width d u^2) against it.
  const double damping = scale * (tau - kernel.plateauWidth);
  const double excess = std::fmax(0.0, phi.value - saddle.logValue);
  const double reach = std::sqrt((logTolerance + excess) / std::fmax(damping, 1e-300));
  return ParabolaSampling{step, reach, errorRatio, excess, exposure};
}

ContourPlan PlanContour(const TermKernel& kernel, double tau, double tolerance, int refinement) {
  return PlanContour(kernel, tau, FindPlanningPoints(kernel, tau), tolerance, refinement);
}

ContourPlan PlanContour(const TermKernel& kernel, double tau, const PlanningPoints& points,
                        double tolerance, int refinement) {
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
  const double headroom = std::log(tolerance / DBL_EPSILON);
  const double extendedHeadroom = std::log(tolerance / DoubleDoubleUnitRoundoff);
  auto rank = [&](double exposure) {
    return exposure <= headroom ? 0 : exposure <= extendedHeadroom ? 1 : 2;
  };
  ContourPlan best{};
  double bestNodes = INFINITY, bestExposure = INFINITY;
  int bestRank = 3;
  for (int c = 0; c < candidateCount; ++c) {
    const double focus = candidates[c];
    const double scale = std::fmax(saddle.location - focus, MinimumDamping / tau);
    const ParabolaSampling sampling =
        SampleParabola(kernel, tau, points, focus, scale, tolerance, 0.0, refinement);
    const double nodes = std::ceil(sampling.reach / sampling.step);
    const int r = rank(sampling.exposure);
    const bool better = r < bestRank || (r == bestRank && (r < 2 ? nodes < bestNodes
                                                                 : sampling.exposure < bestExposure));
    if (better) {
      bestNodes = nodes;
      bestRank = r;
      bestExposure = sampling.exposure;
      best = ContourPlan{focus, scale, sampling.step, nodes > 1e6 ? 1000000 : static_cast<int>(nodes),
                         saddle.logValue, saddle.location, sampling.errorRatio};
    }
  }
  return best;
}

}  // namespace velk::accurate
