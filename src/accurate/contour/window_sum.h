// The trapezoidal sums of one window's times on its shared parabola
// (curve_window.h), in double precision on the processor's vector units.
//
// Method: the nodes u_k = k h are taken in blocks of the vector width; each
// block forms s, the legs' exponents, the plateau and pole factors and the
// node's weight as the single-time vector sum (vector_contour_sum.h) does,
// with the factor exp((s - x) t0 + log K(s) - log K(x)) of the window's
// first time t0 (x the crossing).  Each later time t's term is that factor
// times exp((s - x)(t - t0)), which with s - x = d (2iu - u^2) goes from
// node to node by a turn exp(2i d h (t - t0)) and a narrowing Gaussian
// exp(-d h^2 (2k + 1)(t - t0)): products, formed directly at every fourth
// node (its rounding counted, WindowRecurrenceRounding) instead of a complex
// exponential at every node and time.  The node s itself is rounded, and
// the kernel is taken there: each time's factor is corrected to first
// order by the difference between the rounded s - x and d (2iu - u^2), so
// that the whole integrand is the one at s.  Each term is added to its
// time's even or odd sum, its magnitude and its rounding bound.  The sum
// stops when every time has had TailRun terms in a row below its tolerance
// share.  Each time's result and error estimates are formed as SumContour's
// (contour_sum.h) are, with the window's step, scale and error ratio; they
// differ between instruction sets only by the rounding of the vector
// elementary functions, as the single-time vector sum's do.
#ifndef VELK_ACCURATE_CONTOUR_WINDOW_SUM_H
#define VELK_ACCURATE_CONTOUR_WINDOW_SUM_H

#include "contour/contour_sum.h"
#include "contour/curve_window.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

// results[i]: the sum at taus[i], i < count <= MaxWindowTimes; taus within
// the window the plan was made for.  Allocates nothing and keeps no state.
void SumWindow(const TermKernel& kernel, const WindowPlan& plan, const double* taus, int count,
               double tolerance, ContourResult* results);

}  // namespace velk::accurate

#endif
