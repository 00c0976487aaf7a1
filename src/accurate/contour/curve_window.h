// One parabolic contour shared by the times of a window [tLow, tHigh] of a
// curve: the kernel K is evaluated once per node, and only exp(s t) is per
// time.
//
// Method: the parabola of contour_plan.h, with its focus at one of the
// candidate singular points and its scale d the geometric mean of the
// saddle-point scales x*(t) - focus at the window's two ends, so that the
// crossing focus + d lies between the two saddles (Weideman and Trefethen,
// Math. Comp. 76 (2007), give such parabolas for t in [t0, L t0] with an
// error that falls geometrically in N / log L; here the parabola is placed
// by the saddle points instead of by their fixed rule).  At either end the
// error bounds of contour_plan.h give the largest step and the reach; the
// window takes the smaller step and the larger reach, and the larger of the
// ends' modelled error ratios at that step, to turn each time's |I_h -
// I_2h| into its error.  Away from its own saddle the integrand at the
// crossing exceeds the value at that time (by convexity of phi, at most at
// the window's ends); a window where it exceeds phi(x*) at an end by more
// than MaxWindowExcess e-folds would lose digits to cancellation and is
// refused, for the caller to split.
//
// Each time keeps its own scale, the size of its integrand at the crossing,
// log |exp(x t) K(x)| at x = focus + d: exp(s t + log K(s) - that) stays
// within double's range along the contour.
#ifndef VELK_ACCURATE_CONTOUR_CURVE_WINDOW_H
#define VELK_ACCURATE_CONTOUR_CURVE_WINDOW_H

#include <cmath>

#include "contour/contour_plan.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

// The most times one window serves (its per-time sums live on the stack).
constexpr int MaxWindowTimes = 64;
// The largest ratio tHigh / tLow of one window.
constexpr double WindowSpan = 4.0;
// The most e-folds the integrand at the crossing may exceed its size at the
// saddle point, at a window's end: beyond, the sum loses more digits to
// cancellation than the tolerance leaves.
constexpr double MaxWindowExcess = 3.0;

struct WindowPlan {
  bool usable;
  // focus, scale, step and minimumNodes of the shared parabola; logScale is
  // per time (below), saddle is the larger saddle point of the ends (the
  // value's log-derivative in time is at most it), errorRatio the larger of
  // the ends'.
  ContourPlan contour;
  double logKernelAtCrossing;  // log K(focus + scale)
};

// low, high: FindPlanningPoints at tLow and tHigh.
WindowPlan PlanWindow(const TermKernel& kernel, double tLow, const PlanningPoints& low, double tHigh,
                      const PlanningPoints& high, double tolerance);

// Whether a window between times whose saddle points are low and high can
// pass PlanWindow's excess test at all: about each saddle phi grows as
// phi''/2 (x - x*)^2, and the best crossing between the two saddles still
// exceeds one of them by (x_high - x_low)^2/2 (s_low s_high/(s_low +
// s_high))^2, s = sqrt(phi'').  A cheap test that spares the planning of
// windows whose saddles lie too far apart (steep fronts).
inline bool WindowCanPass(const SaddlePoint& low, const SaddlePoint& high) {
  const double sLow = std::sqrt(low.curvature), sHigh = std::sqrt(high.curvature);
  const double apart = (high.location - low.location) * sLow * sHigh / (sLow + sHigh);
  return !(0.5 * apart * apart > MaxWindowExcess);
}

// log of the scale of time tau's sum: log |exp(x tau) K(x)| at the crossing.
inline double WindowLogScale(const WindowPlan& plan, double tau) {
  return (plan.contour.focus + plan.contour.scale) * tau + plan.logKernelAtCrossing;
}

// Fewer times than this are cheaper each on its own contour: a window of
// fewer gets no shared contour.
constexpr int MinimumWindowTimes = 3;

// The windows of a curve: taus[first..count) positive and ascending, cut from
// each time on into the longest run within WindowSpan whose plan (to the
// target) is not refused, halved while it is; serve(plan, start, times) for
// each window, a time that no window takes left to its own contour.  Each
// time's saddle point is found once, however many windows try it.
template <class Serve>
void ForEachCurveWindow(const TermKernel& kernel, const double* taus, int first, int count,
                        double target, Serve&& serve) {
  SaddlePoint saddles[MaxWindowTimes];
  bool found[MaxWindowTimes] = {};
  auto saddleAt = [&](int i) -> const SaddlePoint& {
    if (!found[i]) {
      saddles[i] = FindSaddlePoint(kernel, taus[i]);
      found[i] = true;
    }
    return saddles[i];
  };
  auto pointsAt = [&](int i) { return FindPlanningPoints(kernel, taus[i], saddleAt(i)); };
  while (count - first >= MinimumWindowTimes) {
    int last = first;
    while (last + 1 < count && taus[last + 1] <= WindowSpan * taus[first]) ++last;
    const PlanningPoints low = pointsAt(first);
    WindowPlan plan{};
    while (last - first + 1 >= MinimumWindowTimes) {
      plan = WindowCanPass(saddleAt(first), saddleAt(last))
                 ? PlanWindow(kernel, taus[first], low, taus[last], pointsAt(last), target)
                 : WindowPlan{};
      if (plan.usable) break;
      last = first + (last - first) / 2;
    }
    if (!plan.usable) {
      ++first;  // this time on its own contour
      continue;
    }
    serve(plan, first, last - first + 1);
    first = last + 1;
  }
}

}  // namespace velk::accurate

#endif
