/*
 * Evaluates one chain at a set of times, for a single call, for each row of a batch and for a
 * decay chain of one member. The list's length and the times are checked, ReadChain builds the
 * model, and EvaluateCurve fills values and errors. A last pass converts the errors and counts the
 * cells short of the tolerance. A refusal at any stage sets every cell to NaN and returns the
 * status.
 */
#include "api/evaluate_rows.h"

#include <cmath>
#include <limits>

#include "api/value_contract.h"
#include "chain/read_chain.h"
#include "evaluation/evaluate_chain.h"
#include "evaluation/evaluate_curve.h"
#include "velk.h"

namespace velk::accurate {
namespace {

int Refuse(int status, int count, double* values, double* errors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < count; ++i) values[i] = errors[i] = nan;
  return status;
}

}  // namespace

int EvaluateRow(const double* pathList, int length, const double* times, int count,
                double tolerance, double* values, double* errors) {
  if (!pathList || length < MinimumListLength || length > MaximumListLength)
    return Refuse(VELK_ERROR_BAD_ARGUMENT, count, values, errors);
  const double asked = AskedTolerance(tolerance);
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(times[i])) return Refuse(VELK_ERROR_NON_FINITE_TIME, count, values, errors);
  ChainModel model;
  const int status = ReadChain(pathList, length, &model);
  if (status != VELK_OK) return Refuse(status, count, values, errors);
  EvaluateCurve(model, times, count, WorkingTolerance(asked), values, errors);
  int shortfalls = 0;
  for (int i = 0; i < count; ++i) {
    const int valueStatus = ResultStatus(values[i]);
    if (valueStatus != VELK_OK) return Refuse(valueStatus, count, values, errors);
    // Converted before the test, so the shortfall is judged on the error the caller receives.
    errors[i] = ReportedError(errors[i]);
    if (!WithinTolerance(ChainValue{values[i], errors[i]}, asked)) ++shortfalls;
  }
  return shortfalls;
}

}  // namespace velk::accurate
