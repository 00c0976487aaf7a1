// Method: the times are taken in windows, runs of up to MaxWindowTimes
// ascending times in the order given; each window's terms get their values
// from shared contours (curve_window_values.h) and every time is then
// evaluated by EvaluateChain, which takes a shared value where it meets the
// tolerance and inverts the term alone where it does not.  A value thus
// depends, within its error estimate, on the times asked with it.  A window
// of fewer times than a shared contour serves (a single time) is evaluated
// without one.
#include "evaluation/evaluate_curve.h"

#include "evaluation/curve_window_values.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {
namespace {

// One window of at least MinimumWindowTimes times with its shared values.
void EvaluateSharedWindow(const ChainModel& model, const double* times, int count,
                          double tolerance, double* values, double* errors) {
  CurveWindowValues shared;
  PrepareWindowValues(model, times, count, tolerance, &shared);
  for (int i = 0; i < count; ++i) {
    const ChainValue result = EvaluateChain(model, times[i], tolerance, &shared, i);
    values[i] = result.value;
    errors[i] = result.error;
  }
}

}  // namespace

void EvaluateCurve(const ChainModel& model, const double* times, int count, double tolerance,
                   double* values, double* errors) {
  for (int first = 0; first < count;) {
    int end = first + 1;
    while (end < count && end - first < MaxWindowTimes && times[end] >= times[end - 1]) ++end;
    if (end - first >= MinimumWindowTimes) {
      EvaluateSharedWindow(model, times + first, end - first, tolerance, values + first,
                           errors + first);
    } else {
      for (int i = first; i < end; ++i) {
        const ChainValue result = EvaluateChain(model, times[i], tolerance);
        values[i] = result.value;
        errors[i] = result.error;
      }
    }
    first = end;
  }
}

}  // namespace velk::accurate
