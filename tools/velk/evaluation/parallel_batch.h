// Many chains at many times on several threads, by the drop-in library
// (velk batch --faithful).
//
// The chains are laid in one matrix, one row each, and cut into blocks of
// consecutive rows; each thread takes the next block and calls ManypathArray
// on it.  Every cell is an independent evaluation, so the results are the
// same, bit for bit, as those of one ManypathArray call over all rows on one
// thread, whatever the number of threads or the size of the blocks.
#ifndef VELK_TOOL_EVALUATION_PARALLEL_BATCH_H
#define VELK_TOOL_EVALUATION_PARALLEL_BATCH_H

#include <vector>

#include "input/batch_input.h"
#include "evaluation/evaluation.h"

namespace velk_tool {

struct BatchRun {
  int threads = 1;             // the tool's own workers (drop-in) or the engine's (accurate)
};

// results[r * times.size() + i]: chain r at time i.
std::vector<double> EvaluateBatch(const BatchInput& batch, const std::vector<double>& times,
                                  const ContourSettings& settings, const BatchRun& run);

}  // namespace velk_tool

#endif
