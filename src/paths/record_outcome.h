// The outcome of one record at one node: its transfer value, or a result that
// ends the whole evaluation (returned without the result floor).
#ifndef VELK_PATHS_RECORD_OUTCOME_H
#define VELK_PATHS_RECORD_OUTCOME_H

#include "base/complex.h"

namespace velk {

struct RecordOutcome {
  TransferValue value;
  bool endsEvaluation;
  double result;  // meaningful only when endsEvaluation
};

inline RecordOutcome Valued(TransferValue value) { return {value, false, 0.0}; }
inline RecordOutcome EndEvaluation(double result) { return {{0.0, 0.0}, true, result}; }

}  // namespace velk

#endif
