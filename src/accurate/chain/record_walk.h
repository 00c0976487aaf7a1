// The accurate engine's walk over the records of a path list: the records
// the shared walk (shared/path_walk.h) visits, in its order and by its start
// rule, reading nothing outside the list.
//
// The shared walk reads a record's length element (start + 1) as soon as
// the start lies inside the list, before anything looks at the record; a
// record that starts at the last element has its length element one past
// the end.  The drop-in library leaves such lists to its caller; the engine
// promises to refuse records outside the list, so this walk ends as
// malformed at such a start, before it reads.
#ifndef VELK_ACCURATE_CHAIN_RECORD_WALK_H
#define VELK_ACCURATE_CHAIN_RECORD_WALK_H

#include <cstdint>

#include "shared/path_list.h"
#include "shared/path_walk.h"

namespace velk::accurate {

// Calls visit(start) for each record in chain order; visit returns false to
// stop the walk at that record.  Only elements below list.length are read.
template <class Visitor>
WalkEnd WalkRecordsWithin(PathListView list, Visitor&& visit) {
  if (list.length <= LengthElement) return WalkEnd::Malformed;
  double lengthSum = list.elements[LengthElement];
  int32_t visits = 1;
  if (!visit(int32_t{0})) return WalkEnd::Stopped;
  for (;;) {
    if (!TruncationFitsInt32(lengthSum)) return WalkEnd::Malformed;
    const int32_t start = static_cast<int32_t>(lengthSum);
    if (start < 0) return WalkEnd::Malformed;
    if (start >= list.length) return WalkEnd::Finished;
    if (start + LengthElement >= list.length) return WalkEnd::Malformed;
    if (visits >= MaxRecordVisits) return WalkEnd::Malformed;
    ++visits;
    lengthSum = lengthSum + list.elements[start + LengthElement];
    if (!visit(start)) return WalkEnd::Stopped;
  }
}

}  // namespace velk::accurate

#endif
