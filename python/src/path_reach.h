// What the walk over a path list reads, checked against the memory the caller
// handed over.
//
// Neither engine compares what it reads with the size of the caller's array
// (velk_eng.h, "What the caller guarantees").  Before a list goes to an engine
// the package walks it the way the engines do -- each record starts at the
// running sum of the earlier lengths, truncated toward zero; the walk ends at
// the first start not below the element count, or as malformed where the
// running sum stops being a 32-bit start or too many records are visited --
// and refuses the list when a visited record reaches past the array.  A
// malformed walk is not refused here: the engines report it themselves.
#ifndef VELK_PYTHON_PATH_REACH_H
#define VELK_PYTHON_PATH_REACH_H

#include <cstdint>
#include <string>

namespace velk_python {

// How the engine that will read the list treats a record.
enum class ReadRule {
  // velk_eng in the closed form: a solubility-limited record reads as a
  // divisor.
  FaithfulClosedForm,
  // velk_eng in the contour mode: a solubility-limited record that is not
  // the first ends the process, so it is refused before the call.
  FaithfulContour,
  // The accurate engine: every visited record may be read in full.
  Accurate,
};

// The first record that the walk visits and that does not fit, or none.
struct ReachFault {
  bool found = false;
  bool misplacedSolubilitySource = false;
  int64_t start = 0;    // element where the record begins
  int64_t needed = 0;   // elements it reads from its start
  std::string kind;     // its kind, in words
};

// Walks the list of `length` elements at `list`, of which `available` exist
// in memory, and reports the first record that would be read past them.
// Needs available >= 7 (element 6 is read by every call).
ReachFault FindReachFault(const double* list, int32_t length, int64_t available, ReadRule rule);

// "the dispersive leg at element 14 reads 7 elements, to element 20, but only
// 17 exist".
std::string DescribeReachFault(const ReachFault& fault, int64_t available);

}  // namespace velk_python

#endif
