// The walk over the records of a path list, shared by the contour mode and the
// closed form.
//
// The start of each record is the running sum of all earlier record lengths,
// truncated toward zero (not a sum of truncated lengths): lengths 7.5 and 2.5
// start records at 0, 7 and 10.  The first record is always visited; the walk
// ends at the first start that is not below the list's element count.
//
// Lengths come from the caller and may not move the walk forward.  The walk
// ends as malformed, where it finds the fault, when the running sum is not a
// number or truncates outside the signed 32-bit range, when a start falls
// before element 0, or when more than MaxRecordVisits records would be
// visited.  A well-formed list of at most 65535 elements never comes near it.
#ifndef VELK_SHARED_PATH_WALK_H
#define VELK_SHARED_PATH_WALK_H

#include <cstdint>

#include "shared/path_list.h"

namespace velk {

constexpr int32_t MaxRecordVisits = 65536;

enum class WalkEnd { Finished, Stopped, Malformed };

// True when truncating the running sum toward zero yields a signed 32-bit
// integer; a sum that is not a number fails both comparisons.
inline bool TruncationFitsInt32(double lengthSum) {
  return lengthSum > -2147483649.0 && lengthSum < 2147483648.0;
}

// Calls visit(start) for each record in chain order; visit returns false to
// stop the walk at that record.
template <class Visitor>
WalkEnd WalkPathList(PathListView list, Visitor&& visit) {
  double lengthSum = list.elements[LengthElement];
  int32_t visits = 1;
  if (!visit(int32_t{0})) return WalkEnd::Stopped;
  for (;;) {
    if (!TruncationFitsInt32(lengthSum)) return WalkEnd::Malformed;
    const int32_t start = static_cast<int32_t>(lengthSum);
    if (start < 0) return WalkEnd::Malformed;
    if (start >= list.length) return WalkEnd::Finished;
    if (visits >= MaxRecordVisits) return WalkEnd::Malformed;
    ++visits;
    lengthSum = lengthSum + list.elements[start + LengthElement];
    if (!visit(start)) return WalkEnd::Stopped;
  }
}

}  // namespace velk

#endif
