// The outcome of one record at one node: its transfer value, or a result that
// ends the whole evaluation (returned without the result floor); and the
// timing step before it, which may end the evaluation or change the pass.
#ifndef VELK_TRANSFER_RECORD_OUTCOME_H
#define VELK_TRANSFER_RECORD_OUTCOME_H

#include "base/complex.h"
#include "transfer/phase_clock.h"

namespace velk {

struct RecordOutcome {
  TransferValue value;
  bool endsEvaluation;
  double result;  // meaningful only when endsEvaluation
};

inline RecordOutcome Valued(TransferValue value) { return {value, false, 0.0}; }
inline RecordOutcome EndEvaluation(double result) { return {{0.0, 0.0}, true, result}; }

// What a source decides from the clock before it is valued: to end the
// evaluation, or to go on after the pass change it returns (often none).
struct RecordTiming {
  bool endsEvaluation;
  double result;  // meaningful only when endsEvaluation
  PassChange change;
};

inline RecordTiming EndsEvaluationAt(double result) { return {true, result, NoPassChange()}; }
inline RecordTiming GoesOnWith(PassChange change) { return {false, 0.0, change}; }

}  // namespace velk

#endif
