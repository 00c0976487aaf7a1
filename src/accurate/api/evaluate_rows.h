// One row (a chain at every time) of the entry points, shared by
// velk_evaluate and every row of velk_evaluate_batch.
#ifndef VELK_ACCURATE_API_EVALUATE_ROWS_H
#define VELK_ACCURATE_API_EVALUATE_ROWS_H

namespace velk::accurate {

// The element counts a path list may have.
constexpr int MinimumListLength = 7;
constexpr int MaximumListLength = 65535;

// Returns the row's status as velk_evaluate does; on a negative status every
// value and error is NaN.
int EvaluateRow(const double* pathList, int length, const double* times, int count,
                double tolerance, double* values, double* errors);

}  // namespace velk::accurate

#endif
