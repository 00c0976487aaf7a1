// The trapezoidal sums of one window's times on its shared parabola
// (curve_window.h), in double precision on the processor's vector units.
//
// Method: the nodes u_k = k h are taken in blocks of the vector width; each
// block forms s, the legs' exponents, the plateau and pole factors and the
// node's weight exactly as the single-time vector sum (vector_contour_sum.h)
// does, without the factor exp(s t).  Then for each node the window's times
// are taken a vector at a time: exp(s t + log K(s) - logScale(t)) times the
// node's factor, added to that time's even or odd sum, its magnitude and
// its rounding bound.  The sum stops when every time has had TailRun terms
// in a row below its tolerance share.  Each time's result and error
// estimates are formed as SumContour's (contour_sum.h) are, with the
// window's step, scale and error ratio; they differ between instruction
// sets only by the rounding of the vector elementary functions, as the
// single-time vector sum's do.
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
