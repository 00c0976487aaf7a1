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
// points to need the fewest nodes, h is the smallest step these bounds allow
// at the tolerance, and the sum runs until the terms have decayed below it.
#ifndef VELK_ACCURATE_CONTOUR_CONTOUR_PLAN_H
#define VELK_ACCURATE_CONTOUR_CONTOUR_PLAN_H

#include "contour/term_kernel.h"

namespace velk::accurate {

struct ContourPlan {
  double focus;        // the parabola's focus
  double scale;        // d: the crossing lies at focus + d
  double step;         // h
  int minimumNodes;    // nodes u = h, 2h, ... the Gaussian envelope needs
  double logScale;     // log of the value's expected size (the saddle estimate)
  double saddle;       // x*, the rate at which the value changes with time
  double errorRatio;   // modelled error of the rule at h over that at 2h
};

// refinement halves the step that many times.
ContourPlan PlanContour(const TermKernel& kernel, double tau, double tolerance, int refinement);

}  // namespace velk::accurate

#endif
