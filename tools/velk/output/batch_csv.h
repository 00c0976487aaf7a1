// velk batch's CSV, block by block: the long layout
// "chain,name,time,value,error" (one line per chain and time) or the wide
// one (one line per chain, each time's column followed by "TIME error"); no
// error columns with --faithful.  Each block's lines are formatted on all
// threads, each thread a run of consecutive rows into a buffer of its own,
// and written in row order: the bytes do not depend on the thread count.
// The header goes out with the first block, so that a batch refused in its
// first block writes nothing at all.  The text goes to the stream from a
// thread of its own, so that the next block is formatted (and evaluated)
// while the last one is written.
#ifndef VELK_TOOL_OUTPUT_BATCH_CSV_H
#define VELK_TOOL_OUTPUT_BATCH_CSV_H

#include <exception>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "evaluation/bounded_queue.h"

#include "output/result_block.h"

namespace velk_tool {

enum class BatchLayout { Long, Wide };

class BatchCsvWriter {
 public:
  // `name` is how messages call the output ("results.csv").
  BatchCsvWriter(std::ostream& out, const std::string& name, const std::vector<double>& times,
                 BatchLayout layout, bool withErrors, int threads);
  ~BatchCsvWriter();  // stops the writing thread (after a failure)
  BatchCsvWriter(const BatchCsvWriter&) = delete;
  BatchCsvWriter& operator=(const BatchCsvWriter&) = delete;

  // Formats the block and hands its text to the writing thread (an
  // OutputFailure once a write has failed).
  void Write(const ResultBlock& block);
  // Waits until every block is written.
  void Finish();

 private:
  void WriteHeader(std::string& text) const;
  void WriteTexts();
  void Fail() const;
  // The most bytes row r's lines can take, and the lines written at `at`
  // (returning their end).
  std::size_t RowBound(const ResultBlock& block, std::size_t r) const;
  char* FormatRow(const ResultBlock& block, std::size_t r, char* at) const;

  std::ostream& out_;
  std::string name_;
  std::vector<double> times_;
  std::vector<std::string> timeTexts_;  // each time formatted once
  std::size_t longestTime_ = 0;
  BatchLayout layout_;
  bool withErrors_;
  int threads_;
  bool headerWritten_ = false;
  // A block's text: one buffer per run of rows, each used up to its mark.
  // The written ones come back for the next block (their pages stay
  // mapped: no fresh memory to fault in and clear for every block).
  struct Text {
    std::string buffer;
    std::size_t used = 0;
  };
  using BlockText = std::vector<Text>;
  BlockText TakeSpareText();
  BoundedQueue<BlockText> texts_;
  std::mutex spareMutex_;
  std::vector<BlockText> spare_;
  std::string failure_;  // the writing thread's, once a write failed
  std::thread writing_;
};

}  // namespace velk_tool

#endif
