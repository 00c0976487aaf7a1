// velk_evaluate: one chain at many times.
#include <cmath>
#include <limits>

#include "api/evaluate_rows.h"
#include "velk.h"

extern "C" int velk_evaluate(const double* path_list, int length, const double* times, int count,
                             double tolerance, double* values, double* errors) {
  // Null arrays pass when count is 0. The path list and its length are left to EvaluateRow, which
  // answers a bad one with NaN in every cell.
  if (count < 0 || (count > 0 && (!times || !values || !errors))) return VELK_ERROR_BAD_ARGUMENT;
  return velk::accurate::EvaluateRow(path_list, length, times, count, tolerance, values, errors);
}
