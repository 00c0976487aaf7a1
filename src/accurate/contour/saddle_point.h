// The real saddle point of a term's inversion integrand exp(s*tau)*K(s).
//
// Method: on the real axis right of every singularity, log K is convex (each
// factor is the Laplace transform of a non-negative function), so
// phi(x) = x*tau + log K(x) has exactly one minimum x*, the saddle point of
// the integrand.  Its derivative runs from -infinity at the rightmost
// singularity (a pole or a branch point) to tau > 0, and is found by
// safeguarded Newton steps in log(x - focus).  exp(phi(x*)) / sqrt(2 pi
// phi''(x*)) estimates the magnitude of the inverse transform (the saddle
// point approximation), which sets the scale of the contour sum.
#ifndef VELK_ACCURATE_CONTOUR_SADDLE_POINT_H
#define VELK_ACCURATE_CONTOUR_SADDLE_POINT_H

#include "contour/term_kernel.h"

namespace velk::accurate {

struct SaddlePoint {
  double focus;       // the rightmost singularity of K
  double location;    // x*
  double logValue;    // phi(x*) - log(sqrt(2 pi phi''(x*))): log of the value's size
  double curvature;   // phi''(x*)
};

// phi and its first two derivatives at a real x right of the focus.
struct PhiDerivatives {
  double value;
  double slope;
  double curvature;
};
PhiDerivatives EvaluatePhi(const TermKernel& kernel, double tau, double x);

// The rightmost singularity of the kernel; -infinity when it has none.
double RightmostSingularity(const TermKernel& kernel);

SaddlePoint FindSaddlePoint(const TermKernel& kernel, double tau);

}  // namespace velk::accurate

#endif
