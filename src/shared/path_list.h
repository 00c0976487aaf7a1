// The caller's path list: records laid end to end in an array of doubles, and
// the kind of a record read from its kind code.
#ifndef VELK_SHARED_PATH_LIST_H
#define VELK_SHARED_PATH_LIST_H

#include <cstdint>

#include "shared/compare.h"
#include "shared/record_layout.h"

namespace velk {

struct PathListView {
  const double* elements;  // element 0 of the list
  int32_t length;          // element count, read once per evaluation
};

// Positions within a record.
constexpr int32_t KindElement = 0;
constexpr int32_t LengthElement = 1;

// The entry points test element 6 of the whole list before anything else:
// the amplitude of the first record when it is a source.
constexpr int32_t LeadingAmplitudeElement = record_layout::source::Amplitude;

// The element-6 rule: a list whose element 6 (the first record's amplitude
// when it is a source) is not positive, or not a number, gives 0.0 without
// being walked.  True when the list is to be evaluated.
inline bool HasPositiveLeadingAmplitude(const double* paths) {
  return IsGreater(paths[LeadingAmplitudeElement], 0.0);
}

enum class RecordKind {
  ExponentialSource,        // kind code 0
  SolubilityLimitedSource,  // kind code -2
  DivisorPath,              // any other negative kind code
  DispersivePath,           // any positive kind code
};

// Exact tests in a fixed order, the first that holds decides; a kind code that
// is not a number passes the first test and reads as an exponential source.
inline RecordKind ClassifyRecord(double kindCode) {
  if (IsEqual(kindCode, 0.0)) return RecordKind::ExponentialSource;
  if (IsEqual(kindCode, -2.0)) return RecordKind::SolubilityLimitedSource;
  if (IsLess(kindCode, 0.0)) return RecordKind::DivisorPath;
  return RecordKind::DispersivePath;
}

}  // namespace velk

#endif
