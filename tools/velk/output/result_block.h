// One block of a streamed batch with its results, as the writers take it.
#ifndef VELK_TOOL_OUTPUT_RESULT_BLOCK_H
#define VELK_TOOL_OUTPUT_RESULT_BLOCK_H

#include <cstddef>
#include <vector>

#include "input/chain.h"

namespace velk_tool {

struct ResultBlock {
  std::size_t first = 0;       // index in the batch of the block's first chain
  std::vector<Chain> chains;
  std::vector<double> values;  // [r * times + i]: the block's chain r at time i
  std::vector<double> errors;  // likewise; empty with --faithful (no estimates)
};

}  // namespace velk_tool

#endif
