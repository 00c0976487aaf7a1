// velk batch's stream: rows are read, evaluated and written in blocks, three
// stages on their own threads with at most two blocks waiting between two
// stages, so that memory does not grow with the batch and reading, the
// engine and the output overlap.
//   reader thread   reads a block of rows (BatchSource::Read)
//   this thread     builds its chains on all threads, evaluates the block
//                   (the engine on all threads) and warns, in row order
//   writer thread   formats and writes the block (on all threads for CSV)
// The first failure of any stage ends the run with its message; the
// writer then writes nothing more.
#ifndef VELK_TOOL_COMMANDS_BATCH_STREAM_H
#define VELK_TOOL_COMMANDS_BATCH_STREAM_H

#include <cstddef>
#include <functional>

#include "evaluation/progress_bar.h"
#include "input/batch_input.h"
#include "output/result_block.h"

namespace velk_tool {

struct StreamSettings {
  std::size_t blockRows = 4096;
  int threads = 1;              // for building the chains
  bool progress = false;        // draw a progress bar on standard error
  bool progressAtOnce = false;  // from the start (--progress), not only after a moment
};

// The rows of a block unless VELK_BATCH_BLOCK_ROWS (a positive whole
// number, for tests and measurements) sets it.
std::size_t BlockRowsFromEnvironment(std::size_t fallback);

// `evaluate` fills a block's values and errors (this thread, blocks in
// order), printing its warnings through the bar's Quietly; `write` takes
// each evaluated block (the writer thread, in order).
void StreamBatch(BatchSource& source, const StreamSettings& settings,
                 const std::function<void(ResultBlock&, ProgressBar&)>& evaluate,
                 const std::function<void(const ResultBlock&)>& write);

}  // namespace velk_tool

#endif
