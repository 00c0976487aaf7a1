// Where the contour runs and how finely it is sampled, for one term at one
// time.
//
// Method: the contour is the parabola s(u) = focus + d*(1 + iu)^2, u real,
// with its focus at the kernel's rightmost singularity (a pole or a leg's
// branch point); it crosses the real axis at focus + d and encloses every
// singularity.  Every real singularity maps to the line Im u = 1, so the
// integrand is analytic in the strip |Im u| < 1 whatever the chain.  For a
// leg whose branch point is the focus, sqrt(s - focus) is linear in u and,
// with d at the saddle point, exp(s tau) H(s) is exactly a Gaussian in u:
// the parabola is the path of steepest descent (the parabolic contours of
// Weideman and Trefethen, Math. Comp. 76 (2007), here placed by the saddle
// point instead of by a fixed rule).  Through the saddle the terms of the
// sum are no larger than the value, so a steep front or a tail far below the
// peak loses no digits to cancellation.
//
// Sampling: the trapezoidal rule with step h on u >= 0 (the integrand is
// conjugate-symmetric).  Near the crossing the integrand behaves like a
// Gaussian exp(-beta u^2); the rule's error for it is about
// exp(-pi^2/(beta h^2)).  A singular point at distance a from the real u
// axis adds about its size times exp(-2 pi a/h): a pole's residue, or a
// branch point's exp(P) (the growth of a leg's transfer function there, which
// at a steep front dwarfs the value).  Every real singularity left of the
// focus lies at a = 1; one between the focus and the crossing nearer.  The
// focus is chosen among the rightmost singularity and the legs' branch
// points to need the fewest nodes (among those whose singular points are not
// so large against the value that double's rounding of the terms near them
// would miss the tolerance), h is the smallest step these bounds allow
// at the tolerance, and the sum runs until the terms have decayed below it.
#ifndef VELK_ACCURATE_CONTOUR_CONTOUR_PLAN_H
#define VELK_ACCURATE_CONTOUR_CONTOUR_PLAN_H

#include <cmath>

#include "chain/chain_model.h"
#include "contour/saddle_point.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

struct ContourPlan {
  double focus;        // the parabola's focus
  double scale;        // d: the crossing lies at focus + d
  double step;         // h
  int minimumNodes;    // nodes u = h, 2h, ... the Gaussian envelope needs
  double logScale;     // log of the value's expected size (the saddle estimate; PlanLogScale)
  double saddle;       // x*, the rate at which the value changes with time
  double errorRatio;   // modelled error of the rule at h over that at 2h
  // The modelled error at h of the singular points' parts, relative to
  // exp(logScale): a floor under the discretisation bound, which |I_h -
  // I_2h| would not give where the parts' fall from 2h to h is misjudged or
  // left out of errorRatio as too small for the tolerance.
  double singularError;
};

// Whether a plan places a parabola at all.  None can where its crossing or
// its sampling is no finite double: at a time so soon after the term's
// start that 1/tau or the saddle point's offset from the focus overflows
// (below about 1/DBL_MAX; a leg's saddle grows as 1/tau^2).  Such a plan
// has step 0, and a sum of it is unknown (an infinite error) without a node.
inline bool PlacesParabola(const ContourPlan& plan) { return plan.step > 0; }

// The crossing is kept at least this many units of 1/tau right of the focus:
// nearer, the factor exp(s tau) no longer damps the contour's far parts and
// the sum would need ever more nodes.
constexpr double MinimumDamping = 1.0;

// A real singular point of the kernel: where, and log |exp(x tau) K| there.
struct SingularPoint {
  double x;
  double logSize;
  bool linearAtFocus;  // a dispersive leg's branch point
};
constexpr int MaxSingularPoints = MaxPolesPerTerm + 2 * MaxLegs;

// What every parabola planned for a kernel at one time is measured against:
// the saddle point and the kernel's real singular points with their sizes.
struct PlanningPoints {
  SaddlePoint saddle;
  int singularCount;
  SingularPoint singular[MaxSingularPoints];
};
PlanningPoints FindPlanningPoints(const TermKernel& kernel, double tau);
// The same about a saddle point already found at tau.
PlanningPoints FindPlanningPoints(const TermKernel& kernel, double tau, const SaddlePoint& saddle);

// The largest log |exp(s tau) K(s)| on the parabola of this focus and scale
// (sampled out to where nothing can outgrow the Gaussian's fall), over log
// of the integrand at the saddle.  Several legs of distinct steepness: a
// parabola narrow enough for a mild leg's branch point beside the saddle
// runs close along the real axis, past a steep leg's branch point, where
// that leg's exponent grows towards +P; its sum then cancels terms of e^P
// times the value, in any precision.  0 for one leg, whose parabola is
// shaped by the leg itself, and for a plateau's kernel.
double FarExcess(const TermKernel& kernel, double tau, double focus, double scale, double reach,
                 const SaddlePoint& saddle);
// Beyond this far excess a parabola is taken only when no other will do.
constexpr double MaxFarExcess = 8.0;

// The far excesses one term's plans at one time have found, by parabola
// (focus, scale, reach): the same for every refinement of a tolerance, and
// several times the cost of a sum of few nodes.
struct FarExcessCache {
  static constexpr int Capacity = 4 * (MaxLegs + 1);
  struct Entry {
    double focus, scale, reach, value;
  };
  int count = 0;
  Entry entries[Capacity];
};

// No absolute target: every term must meet its relative tolerance.
constexpr double NoAbsoluteTarget = -INFINITY;

// log of the error a plan may leave, relative to the value's expected size:
// the relative tolerance, or an absolute error exp(logAbsoluteTarget) where
// that is the larger (a term far below the others of its chain, a value far
// below the underflow limit).  Above 0 where the value lies below the target.
inline double AllowedLogError(double tolerance, double logAbsoluteTarget,
                              const SaddlePoint& saddle) {
  return std::fmax(std::log(tolerance), logAbsoluteTarget - saddle.logValue);
}

// The scale a plan's sum is formed and its result expressed in: the value's
// expected size, or the absolute target where the value lies below it (its
// error, of the target's size, would not be representable in the value's
// units; its terms, far below the target, may vanish).
inline double PlanLogScale(const SaddlePoint& saddle, double logAbsoluteTarget) {
  return std::fmax(saddle.logValue, logAbsoluteTarget);
}

// refinement halves the step that many times.  The kernel's planning points
// at tau serve every tolerance and refinement; given, they are not found
// again, nor the far excesses a cache holds.  The error aimed at is the
// tolerance relative to the value or exp(logAbsoluteTarget), whichever is
// the larger: a value known to matter only absolutely is not sampled for
// digits it need not have.
ContourPlan PlanContour(const TermKernel& kernel, double tau, const PlanningPoints& points,
                        double tolerance, int refinement, FarExcessCache* cache = nullptr,
                        double logAbsoluteTarget = NoAbsoluteTarget);
ContourPlan PlanContour(const TermKernel& kernel, double tau, double tolerance, int refinement);

// How finely the parabola of this focus and scale must be sampled at tau:
// the largest step its error bounds allow (halved refinement times), or the
// given step when givenStep > 0; how far it must reach in u; the modelled
// error ratio of the rule at that step over that at twice it; and how far,
// in e-folds, the integrand at the crossing exceeds the value; and the
// largest size, relative to the value, of a singular point the rule sees at
// this focus (near it the terms dwarf the value, and their rounding with
// them); the modelled error of the singular points' parts at that step,
// relative to the plan's scale (PlanLogScale).
struct ParabolaSampling {
  double step;
  double reach;
  double errorRatio;
  double excess;
  double exposure;
  double singularError;
};
// Without the error model (modelErrors false) errorRatio and singularError
// are left 0: the choice among parabolas needs only the step, reach, excess
// and exposure, the plan taken its model.
ParabolaSampling SampleParabola(const TermKernel& kernel, double tau, const PlanningPoints& points,
                                double focus, double scale, double tolerance, double givenStep,
                                int refinement, double logAbsoluteTarget = NoAbsoluteTarget,
                                bool modelErrors = true);

}  // namespace velk::accurate

#endif
