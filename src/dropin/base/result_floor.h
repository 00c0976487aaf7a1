// The result floor: the one rule by which a computed result becomes 0.0.
//
// A computed result not at or above ResultFloor (a value not a number
// included, by the comparison rule of compare.h) is returned as 0.0.  The
// special results, and the results with which a record ends the evaluation,
// are returned as they stand and never pass through here.
#ifndef VELK_BASE_RESULT_FLOOR_H
#define VELK_BASE_RESULT_FLOOR_H

#include "shared/compare.h"
#include "base/constants.h"

namespace velk {

inline double ApplyResultFloor(double value) {
  return IsGreaterOrEqual(value, ResultFloor) ? value : NoOutput;
}

}  // namespace velk

#endif
