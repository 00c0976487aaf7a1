#include "commands/batch_stream.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "evaluation/bounded_queue.h"
#include "evaluation/parallel_rows.h"
#include "evaluation/progress_bar.h"
#include "evaluation/thread_group.h"

namespace velk_tool {
namespace {

// Blocks waiting between two stages: one being worked on beyond it, so
// that neither side waits for the other more than a block's time.
constexpr std::size_t WaitingBlocks = 2;

struct PendingBlock {
  std::size_t first = 0;
  std::vector<PendingRow> rows;
};

}  // namespace

std::size_t BlockRowsFromEnvironment(std::size_t fallback) {
  const char* text = std::getenv("VELK_BATCH_BLOCK_ROWS");
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long rows = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || rows == 0 || text[0] == '-') return fallback;
  return static_cast<std::size_t>(rows);
}

void StreamBatch(BatchSource& source, const StreamSettings& settings,
                 const std::function<void(ResultBlock&, ProgressBar&)>& evaluate,
                 const std::function<void(const ResultBlock&)>& write) {
  ProgressBar progress(source.KnownRows(), settings.progress, settings.progressAtOnce);
  BoundedQueue<PendingBlock> read(WaitingBlocks);
  BoundedQueue<ResultBlock> evaluated(WaitingBlocks);
  std::exception_ptr readFailure, writeFailure;
  std::atomic<bool> abandoned{false};

  // Ends both threads, whatever this thread has come to: a failed run
  // closes the queues first, so that neither waits for the other.
  ThreadGroup stages;
  auto stop = [&](bool failed) {
    if (failed) abandoned.store(true);
    read.Close();
    evaluated.Close();
    stages.JoinAll();
  };
  try {
    stages.Start([&] {
      try {
        std::size_t first = 0;
        for (;;) {
          PendingBlock block;
          block.first = first;
          if (!source.Read(settings.blockRows, block.rows)) break;
          first += block.rows.size();
          const std::size_t count = block.rows.size();
          if (!read.Push(std::move(block))) return;
          progress.Advance(ProgressBar::Read, count);
        }
        progress.ReadingDone();
      } catch (...) {
        readFailure = std::current_exception();
      }
      read.Close();
    });
    stages.Start([&] {
      try {
        while (std::optional<ResultBlock> block = evaluated.Pop()) {
          if (abandoned.load()) break;
          write(*block);
          progress.Advance(ProgressBar::Written, block->chainCount);
        }
      } catch (...) {
        writeFailure = std::current_exception();
      }
      evaluated.Close();
    });
  } catch (...) {
    stop(true);
    throw;
  }

  try {
    while (std::optional<PendingBlock> pending = read.Pop()) {
      ResultBlock block;
      block.first = pending->first;
      block.chains.resize(pending->rows.size());
      block.chainCount = pending->rows.size();
      ForRowsInParallel(pending->rows.size(), settings.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
          block.chains[r] = source.Build(pending->rows[r], block.first + r);
      });
      evaluate(block, progress);
      progress.Advance(ProgressBar::Evaluated, block.chainCount);
      if (!evaluated.Push(std::move(block))) break;  // the writer failed
    }
  } catch (...) {
    stop(true);
    throw;
  }
  // The writer takes what is left, then ends; a reader still waiting (the
  // writer failed) stops.
  stop(false);
  if (readFailure) std::rethrow_exception(readFailure);
  if (writeFailure) std::rethrow_exception(writeFailure);
  progress.Complete();
  progress.Finish();
}

}  // namespace velk_tool
