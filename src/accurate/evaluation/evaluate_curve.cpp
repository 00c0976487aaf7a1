// Method: the times are taken in windows, runs of up to MaxWindowTimes
// ascending times in the order given; each window's terms get their values
// from shared contours (curve_window_values.h) and every time is then
// evaluated by EvaluateChain, which takes a shared value where it meets the
// tolerance and inverts the term alone where it does not.  A value thus
// depends, within its error estimate, on the times asked with it.
#include "evaluation/evaluate_curve.h"

#include "evaluation/curve_window_values.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

void EvaluateCurve(const ChainModel& model, const double* times, int count, double tolerance,
                   double* values, double* errors) {
  CurveWindowValues shared;
  for (int first = 0; first < count;) {
    int end = first + 1;
    while (end < count && end - first < MaxWindowTimes && times[end] >= times[end - 1]) ++end;
    PrepareWindowValues(model, times + first, end - first, tolerance, &shared);
    for (int i = first; i < end; ++i) {
      const ChainValue result = EvaluateChain(model, times[i], tolerance, &shared, i - first);
      values[i] = result.value;
      errors[i] = result.error;
    }
    first = end;
  }
}

}  // namespace velk::accurate
