// Derivatives of a curve's terms from shared contours: the times of a
// window (contour/curve_window.h) share one parabola's nodes for their
// derivatives as for their values.
//
// Method: at each node the kernel's parts (the legs' exponents, the poles'
// factor) and the log-derivatives d(log K)/dp of every parameter
// (contour/sensitivity_sum.h: per leg from its exponent, -1/(s + k) per
// pole, s for time) are formed once; each time's term exp(s t + log K(s) -
// logScale(t)) times the node's factor is then added to that time's value
// sums and, times each log-derivative, to its derivative sums.  Every time
// keeps the single-time sum's error estimates for its value (the even
// nodes' 2h rule, every fourth's 4h, the tail, the rounding) and the
// sensitivity sums' for each derivative.  Kernels with a closed form, a
// plateau, a storage leg or more derivatives than MaxWindowSensitivities
// are left to each time's own inversion, as is every time whose shared
// value misses the tolerance.
#ifndef VELK_ACCURATE_EVALUATION_WINDOW_GRADIENT_H
#define VELK_ACCURATE_EVALUATION_WINDOW_GRADIENT_H

#include "chain/chain_model.h"
#include "contour/curve_window.h"
#include "contour/sensitivity_sum.h"
#include "evaluation/invert_term.h"

namespace velk::accurate {

// The most derivatives a shared window carries per time (four plain legs
// and three poles, with time).
constexpr int MaxWindowSensitivities = 24;

struct SharedSensitivities {
  bool available;
  TermValue value;
  Sensitivity at[MaxWindowSensitivities];  // SensitivityCount(kernel) of them
};

struct CurveWindowSensitivities {
  SharedSensitivities atTau[MaxSourceTerms][MaxWindowTimes];
};

// Fills out for times[0 .. count), ascending, count <= MaxWindowTimes.
void PrepareWindowSensitivities(const ChainModel& model, const double* times, int count,
                                double tolerance, CurveWindowSensitivities* out);

}  // namespace velk::accurate

#endif
