// velk_evaluate_gradient: one chain at many times with its derivatives.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/evaluate_rows.h"
#include "api/value_contract.h"
#include "chain/read_chain.h"
#include "evaluation/evaluate_curve.h"
#include "evaluation/evaluate_gradient.h"
#include "evaluation/window_gradient.h"
#include "velk.h"

extern "C" int velk_evaluate_gradient(const double* path_list, int length, const double* times,
                                      int count, double tolerance, double* values, double* errors,
                                      double* gradients, double* gradient_errors,
                                      double* time_derivatives, double* time_derivative_errors) {
  using namespace velk::accurate;
  // A null path list is not caught here but below, where refuse can mark the outputs, because the
  // arrays are known to be usable by then.
  if (count < 0 || (count > 0 && (!times || !values || !errors || !gradients || !gradient_errors)))
    return VELK_ERROR_BAD_ARGUMENT;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Marks every row NaN and passes the status on. The gradient rows are filled only when length is
  // within the allowed range, since their size follows from it; with a bad length they are left
  // untouched.
  auto refuse = [&](int status) {
    for (int i = 0; i < count; ++i) {
      values[i] = errors[i] = nan;
      if (time_derivatives) time_derivatives[i] = nan;
      if (time_derivative_errors) time_derivative_errors[i] = nan;
      if (length > 0 && length <= MaximumListLength)
        for (int e = 0; e < length; ++e)
          gradients[static_cast<int64_t>(i) * length + e] =
              gradient_errors[static_cast<int64_t>(i) * length + e] = nan;
    }
    return status;
  };
  if (!path_list || length < MinimumListLength || length > MaximumListLength)
    return refuse(VELK_ERROR_BAD_ARGUMENT);
  const double asked = AskedTolerance(tolerance);
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(times[i])) return refuse(VELK_ERROR_NON_FINITE_TIME);
  ChainModel model;
  const int status = ReadChain(path_list, length, &model);
  if (status != VELK_OK) return refuse(status);
  // The values are velk_evaluate's (a curve's shared contours), bit for bit.
  EvaluateCurve(model, times, count, WorkingTolerance(asked), values, errors);
  // A value that is not finite fails the call before any derivative is
  // worked for.
  for (int i = 0; i < count; ++i)
    if (ResultStatus(values[i]) != VELK_OK) return refuse(ResultStatus(values[i]));
  int shortfalls = 0;
  // The times in the curve's windows, whose terms share their contours'
  // nodes for the derivatives as for the values.
  CurveWindowSensitivities shared;
  // Both start at 0, so the first pass of the loop opens a window.
  int windowStart = 0, windowEnd = 0;
  for (int i = 0; i < count; ++i) {
    if (i == windowEnd) {
      windowStart = i;
      windowEnd = i + 1;
      // A window takes consecutive times while they do not decrease, up to MaxWindowTimes. If that
      // limit is at least 4, the times 1, 2, 2, 5, 3 give a window of the first four and another
      // holding just 3.
      while (windowEnd < count && windowEnd - i < MaxWindowTimes && times[windowEnd] >= times[windowEnd - 1])
        ++windowEnd;
      // Has to run before the first EvaluateChainGradient of the window. The same object is
      // refilled for each window, and slot below counts from the window's start.
      PrepareWindowSensitivities(model, times + i, windowEnd - i, WorkingTolerance(asked), &shared);
    }
    const int slot = i - windowStart;
    double slope, slopeError;
    const int64_t row = static_cast<int64_t>(i) * length;
    // Takes the value's error as EvaluateCurve left it, which is why errors[i] is converted only
    // further down.
    EvaluateChainGradient(model, path_list, length, times[i], WorkingTolerance(asked),
                          ChainValue{values[i], errors[i]}, gradients + row, gradient_errors + row,
                          &slope, &slopeError, &shared, slot);
    // The value and every derivative are finite, or the call fails.
    int rowStatus = ResultStatus(values[i]);
    if (rowStatus == VELK_OK) rowStatus = ResultStatus(slope);
    // Checks each derivative before converting its error, and stops at the first that is not
    // finite; refuse then overwrites the rows of every time.
    for (int e = 0; e < length && rowStatus == VELK_OK; ++e) {
      rowStatus = ResultStatus(gradients[row + e]);
      gradient_errors[row + e] = ReportedError(gradient_errors[row + e]);
    }
    if (rowStatus != VELK_OK) return refuse(rowStatus);
    errors[i] = ReportedError(errors[i]);
    if (time_derivatives) time_derivatives[i] = slope;
    if (time_derivative_errors) time_derivative_errors[i] = ReportedError(slopeError);
    // Counts times, not elements: a time adds at most one, and the derivative errors play no part.
    if (!WithinTolerance(ChainValue{values[i], errors[i]}, asked)) ++shortfalls;
  }
  return shortfalls;
}
