// Many chains at many times by the accurate engine's batch entry
// (velk_evaluate_batch), which runs its own worker threads.
//
// The chains go in one matrix, one row each, every row with its own element
// count (no padding), in one engine call; the engine's results do not
// depend on the thread count or on how a batch is cut into calls, bit for
// bit (velk batch streams its rows through in blocks).
#ifndef VELK_TOOL_EVALUATION_ACCURATE_BATCH_H
#define VELK_TOOL_EVALUATION_ACCURATE_BATCH_H

#include <vector>

#include "input/batch_input.h"
#include "evaluation/parallel_batch.h"

namespace velk_tool {

struct AccurateBatch {
  std::vector<double> values;  // [r * times.size() + i]: chain r at time i
  std::vector<double> errors;  // the estimated absolute errors, likewise
  std::vector<int> rowStatus;  // velk_evaluate's status of each chain
};

// Every chain; a chain the engine refuses (negative status) leaves NaN in
// its row and its status in rowStatus: the caller decides.
AccurateBatch EvaluateBatchAccurately(const BatchInput& batch, const std::vector<double>& times,
                                      double tolerance, const BatchRun& run);

}  // namespace velk_tool

#endif
