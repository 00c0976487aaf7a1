/*
 * Formats blocks of results as CSV on several threads and hands the text to one writing thread
 * through a bounded queue. Write splits a block's rows into runs, formats each into its own buffer
 * and pushes them together, so the file keeps the order of the Write calls. Written buffers come
 * back through a spare list guarded by a mutex, which saves allocating them anew. A write error
 * closes the queue, and the next Write or Finish throws it. Finish must be called to learn of a
 * late failure, because the destructor only stops the thread.
 */
#include "output/batch_csv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "evaluation/parallel_rows.h"
#include "evaluation/thread_group.h"
#include "output/number_format.h"
#include "output/output_file.h"
#include "output/table_output.h"

namespace velk_tool {
namespace {

// Blocks of text waiting for the writing thread.
constexpr std::size_t WaitingTexts = 2;

// A CSV cell as CsvRow writes it, without its line feed.
std::string CsvCell(const std::string& text) {
  std::string row = CsvRow({text});
  row.pop_back();
  return row;
}

}  // namespace

BatchCsvWriter::BatchCsvWriter(std::ostream& out, const std::string& name, const std::vector<double>& times,
                               BatchLayout layout, bool withErrors, int threads)
    : out_(out), name_(name), times_(times), layout_(layout), withErrors_(withErrors), threads_(threads),
      texts_(WaitingTexts) {
  // The times are the same for every chain, so their text is made once here. The longest one
  // enters the size bound in RowBound.
  for (double time : times) {
    std::string text;
    AppendExactNumber(text, time);
    timeTexts_.push_back(text);
    longestTime_ = std::max(longestTime_, text.size());
  }
  // Started last, when the members that the constructor fills are ready, since the thread works on
  // this object.
  writing_ = StartThread([this] { WriteTexts(); });
}

BatchCsvWriter::~BatchCsvWriter() {
  // The thread uses this object's members, so it must have ended before they are destroyed. After
  // Finish it is no longer joinable and the join is skipped.
  texts_.Close();
  if (writing_.joinable()) writing_.join();
}

void BatchCsvWriter::WriteTexts() {
  while (std::optional<BlockText> texts = texts_.Pop()) {
    // Only the first `used` bytes count: a reused buffer may be longer and hold old text after
    // them.
    for (const Text& text : *texts)
      if (!out_.write(text.buffer.data(), static_cast<std::streamsize>(text.used))) {
        // The message is stored before the queue is closed, so a Write whose Push is then refused
        // finds it in failure_.
        failure_ = "writing " + name_ + " failed: " + std::strerror(errno);
        texts_.Close();
        return;
      }
    std::lock_guard<std::mutex> lock(spareMutex_);
    spare_.push_back(std::move(*texts));
  }
}

BatchCsvWriter::BlockText BatchCsvWriter::TakeSpareText() {
  std::lock_guard<std::mutex> lock(spareMutex_);
  if (spare_.empty()) return {};
  BlockText text = std::move(spare_.back());
  spare_.pop_back();
  return text;
}

void BatchCsvWriter::Fail() const {
  throw OutputFailure(failure_.empty() ? "writing " + name_ + " failed" : failure_);
}

void BatchCsvWriter::Finish() {
  texts_.Close();
  // Joining first means that the thread has finished with failure_ before it is read here.
  if (writing_.joinable()) writing_.join();
  if (!failure_.empty()) Fail();
}

void BatchCsvWriter::WriteHeader(std::string& text) const {
  std::vector<std::string> header = {"chain", "name"};
  if (layout_ == BatchLayout::Long) {
    header.insert(header.end(), {"time", "value"});
    if (withErrors_) header.push_back("error");
  } else {
    // With times 1 and 5 and errors, the header is chain,name,1,1 error,5,5 error. FormatRow must
    // write its cells in this same order.
    for (const std::string& time : timeTexts_) {
      header.push_back(time);
      if (withErrors_) header.push_back(time + " error");
    }
  }
  text = CsvRow(header);
}

std::size_t BatchCsvWriter::RowBound(const ResultBlock& block, std::size_t r) const {
  const std::size_t timeCount = times_.size();
  // The chain number, the name quoted with every character doubled, and
  // the commas and line feeds.
  const std::size_t lead = 24 + 2 * block.chains[r].name.size() + 4;
  // Room for a value, an error, and up to four commas and line feeds. FormatRow does not check for
  // space, so any cell or separator added there must be counted here too. The long layout repeats
  // the lead on every line, the wide one has it once.
  const std::size_t cell = 2 * ExactNumberMaxChars + 4;
  if (layout_ == BatchLayout::Long) return timeCount * (lead + longestTime_ + cell);
  return lead + timeCount * cell;
}

char* BatchCsvWriter::FormatRow(const ResultBlock& block, std::size_t r, char* at) const {
  const std::size_t timeCount = times_.size();
  char lead[ExactNumberMaxChars];
  // to_chars adds no terminator, so the text's length comes from the end pointer it returns.
  char* const leadEnd = std::to_chars(lead, lead + sizeof lead, block.ChainOfRow(r) + 1).ptr;
  const std::string name = CsvCell(block.chains[r].name);
  // Values lie row after row: with 3 times, row 2 starts at index 6. Errors have the same
  // arrangement and are null when not wanted.
  const double* values = block.values.data() + r * timeCount;
  const double* errors = withErrors_ ? block.errors.data() + r * timeCount : nullptr;
  // The cursor is captured by reference, so each call moves the position that the rest of the
  // function writes at.
  auto put = [&at](const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    at += length;
  };
  auto putLead = [&] {
    put(lead, static_cast<std::size_t>(leadEnd - lead));
    *at++ = ',';
    put(name.data(), name.size());
  };
  if (layout_ == BatchLayout::Long) {
    for (std::size_t i = 0; i < timeCount; ++i) {
      putLead();
      *at++ = ',';
      put(timeTexts_[i].data(), timeTexts_[i].size());
      *at++ = ',';
      at = WriteExactNumber(at, values[i]);
      if (errors) {
        *at++ = ',';
        at = WriteExactNumber(at, errors[i]);
      }
      *at++ = '\n';
    }
    return at;
  }
  putLead();
  for (std::size_t i = 0; i < timeCount; ++i) {
    *at++ = ',';
    at = WriteExactNumber(at, values[i]);
    if (errors) {
      *at++ = ',';
      at = WriteExactNumber(at, errors[i]);
    }
  }
  *at++ = '\n';
  return at;
}

void BatchCsvWriter::Write(const ResultBlock& block) {
  const std::size_t rows = block.chains.size();
  // No more runs than rows, so 3 rows on 8 threads make 3 runs; and at least one, so that a block
  // without rows still sends the header and does not divide by zero.
  const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(rows, static_cast<std::size_t>(threads_)));
  BlockText texts = TakeSpareText();
  texts.resize(runs + 1);  // the header (once), then each run's lines
  // A reused buffer may be the one that held the header; without this reset, the header would be
  // written again.
  texts[0].used = 0;
  if (!headerWritten_) {
    WriteHeader(texts[0].buffer);
    texts[0].used = texts[0].buffer.size();
  }
  headerWritten_ = true;
  ForRowsInParallel(runs, static_cast<int>(runs), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      Text& text = texts[k + 1];
      // Whole-number division shares the rows out without gaps or overlaps: 10 rows in 4 runs
      // start at 0, 2, 5 and 7. Each run writes only to its own text, so no lock is needed.
      const std::size_t firstRow = rows * k / runs, endRow = rows * (k + 1) / runs;
      std::size_t bound = 0;
      for (std::size_t r = firstRow; r < endRow; ++r) bound += RowBound(block, r);
      // The buffer only grows, so later blocks of similar size reuse it as it is. It must be large
      // enough before FormatRow gets a pointer into it.
      if (text.buffer.size() < bound) text.buffer.resize(bound);
      char* at = text.buffer.data();
      for (std::size_t r = firstRow; r < endRow; ++r) at = FormatRow(block, r, at);
      text.used = static_cast<std::size_t>(at - text.buffer.data());
    }
  });
  // A refused Push means that the queue is closed, usually by a failed write, and the error is
  // thrown on the caller's thread.
  if (!texts_.Push(std::move(texts))) Fail();
}

}  // namespace velk_tool
