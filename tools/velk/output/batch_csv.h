// velk batch's CSV, block by block: the long layout
// "chain,name,time,value,error" (one line per chain and time) or the wide
// one (one line per chain, each time's column followed by "TIME error"); no
// error columns with --faithful.  Each block's lines are formatted on all
// threads, each thread a run of consecutive rows into a buffer of its own,
// and written in row order: the bytes do not depend on the thread count.
// The header goes out with the first block, so that a batch refused in its
// first block writes nothing at all.
#ifndef VELK_TOOL_OUTPUT_BATCH_CSV_H
#define VELK_TOOL_OUTPUT_BATCH_CSV_H

#include <ostream>
#include <string>
#include <vector>

#include "output/result_block.h"

namespace velk_tool {

enum class BatchLayout { Long, Wide };

class BatchCsvWriter {
 public:
  BatchCsvWriter(std::ostream& out, const std::vector<double>& times, BatchLayout layout,
                 bool withErrors, int threads);
  void Write(const ResultBlock& block);

 private:
  void WriteHeader();
  void FormatRow(const ResultBlock& block, std::size_t r, std::string& text) const;

  std::ostream& out_;
  std::vector<double> times_;
  std::vector<std::string> timeTexts_;  // each time formatted once
  BatchLayout layout_;
  bool withErrors_;
  int threads_;
  bool headerWritten_ = false;
};

}  // namespace velk_tool

#endif
