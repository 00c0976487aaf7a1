// What every entry point promises of its results, whatever the chain: a
// value is finite (with a status >= 0) or the call fails with a negative
// status that names why, and a tolerance is worked to no finer than the
// engine can honour.
#ifndef VELK_ACCURATE_API_VALUE_CONTRACT_H
#define VELK_ACCURATE_API_VALUE_CONTRACT_H

#include <cmath>

#include "velk.h"

namespace velk::accurate {

// The tolerance asked: the default for one that is not positive or not
// finite.
inline double AskedTolerance(double tolerance) {
  return tolerance > 0 && std::isfinite(tolerance) ? tolerance : VELK_DEFAULT_TOLERANCE;
}

// The tolerance worked to: the one asked, no finer than the engine can
// honour and no coarser than its contours are planned for.  Values are
// still judged against the tolerance asked.
inline double WorkingTolerance(double asked) {
  return std::fmin(std::fmax(asked, VELK_MINIMUM_TOLERANCE), VELK_MAXIMUM_TOLERANCE);
}

// VELK_OK for a finite result; an infinite one lies beyond the largest
// double; one that is not a number lost its way through a quantity outside
// the double range.
inline int ResultStatus(double result) {
  if (std::isfinite(result)) return VELK_OK;
  return std::isinf(result) ? VELK_ERROR_OVERFLOW : VELK_ERROR_NOT_REPRESENTABLE;
}

// An error estimate as reported: one that could not be formed (not a
// number) bounds nothing, so it is infinite.
inline double ReportedError(double error) { return std::isnan(error) ? INFINITY : error; }

}  // namespace velk::accurate

#endif
