// One block of a streamed batch with its results, as the writers take it.
#ifndef VELK_TOOL_OUTPUT_RESULT_BLOCK_H
#define VELK_TOOL_OUTPUT_RESULT_BLOCK_H

#include <cstddef>
#include <vector>

#include "input/chain.h"

namespace velk_tool {

// A decay chain gives one row per member (ChainsByMember): `chains` and the
// results then hold its members' rows, and `chainOfRow` the index in the
// batch of each row's chain; empty when every row is a chain of its own
// (row r is chain first + r).
struct ResultBlock {
  std::size_t first = 0;       // index in the batch of the block's first chain
  std::size_t chainCount = 0;  // the chains the block was read with
  std::vector<Chain> chains;
  std::vector<std::size_t> chainOfRow;
  std::vector<double> values;  // [r * times + i]: the block's chain r at time i
  std::vector<double> errors;  // likewise; empty with --faithful (no estimates)

  std::size_t ChainOfRow(std::size_t r) const { return chainOfRow.empty() ? first + r : chainOfRow[r]; }
};

}  // namespace velk_tool

#endif
