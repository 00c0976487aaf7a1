// The terms' values that one window of a curve's times got from shared
// contours (contour/curve_window.h), for EvaluateChain to take where they
// meet the tolerance.
#ifndef VELK_ACCURATE_EVALUATION_CURVE_WINDOW_VALUES_H
#define VELK_ACCURATE_EVALUATION_CURVE_WINDOW_VALUES_H

#include "chain/chain_model.h"
#include "contour/curve_window.h"
#include "evaluation/invert_term.h"

namespace velk::accurate {

// A term's inverse transform at one time from a shared contour, when one
// served that time.
struct SharedTermValue {
  bool available;
  TermValue value;
};

// Per source term and time of the window: its kernel at tau = t - delay
// (for a plateau term the step kernel, with the pole 0 and no plateau, which
// serves both the plateau's time and, ended, the step response at tau), and
// for a plateau term the step kernel at tau - width and, after the
// plateau's end, its own kernel (with the plateau) at tau.
struct CurveWindowValues {
  SharedTermValue atTau[MaxSourceTerms][MaxWindowTimes];
  SharedTermValue beforeEnd[MaxSourceTerms][MaxWindowTimes];
  SharedTermValue boxed[MaxSourceTerms][MaxWindowTimes];
};

// Fills values for times[0 .. count), ascending, count <= MaxWindowTimes.
void PrepareWindowValues(const ChainModel& model, const double* times, int count,
                         double tolerance, CurveWindowValues* values);

}  // namespace velk::accurate

#endif
