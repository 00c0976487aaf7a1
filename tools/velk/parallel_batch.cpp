/*
 * Evaluates a batch by flattening its chains into one row-major matrix, cutting the rows into
 * blocks and letting threads claim blocks from an atomic counter. Each block reads its own rows
 * and writes its own slice of the results, so the workers need no lock. A second atomic counts
 * finished rows for an optional progress thread, which sleeps on a condition variable. The workers
 * are joined first, then the progress thread is told to stop, and the results are returned.
 */
#include "parallel_batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "input_error.h"
#include "velk_eng.h"

namespace velk_tool {
namespace {

// Rows per ManypathArray call: small enough to share the work out evenly and
// to move the progress bar, large enough that a call is not just overhead.
constexpr std::size_t MaxBlockRows = 64;
constexpr std::size_t BlocksPerThread = 8;

// The bar waits this long before it shows, so that short runs print nothing.
constexpr std::chrono::milliseconds ProgressDelay{500};
constexpr std::chrono::milliseconds ProgressInterval{100};
constexpr int ProgressWidth = 40;

// Time left is extrapolated from the mean pace: 25 of 100 rows after 2 s give 2 * 75 / 25 = 6 s.
// With nothing done there is no pace, so it is omitted. An empty batch counts as complete.
void DrawProgress(std::size_t done, std::size_t total, std::chrono::steady_clock::duration elapsed) {
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * ProgressWidth);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char remaining[48] = "";
  if (done > 0 && done < total)
    std::snprintf(remaining, sizeof remaining, ", about %.0f s left",
                  seconds * static_cast<double>(total - done) / static_cast<double>(done));
  // The carriage return redraws in place; the trailing blanks cover the remains of a longer line.
  std::fprintf(stderr, "\r[%s%s] %3.0f%%  %zu/%zu chains%s   ", std::string(filled, '#').c_str(),
               std::string(ProgressWidth - filled, '.').c_str(), 100.0 * fraction, done, total,
               remaining);
  std::fflush(stderr);
}

}  // namespace

std::vector<double> EvaluateBatch(const BatchInput& batch, const std::vector<double>& times,
                                  const ContourSettings& settings, const BatchRun& run) {
  const std::size_t rows = batch.chains.size();
  const std::size_t stride = static_cast<std::size_t>(batch.pathListLength);
  const std::size_t timeCount = times.size();
  if (rows > static_cast<std::size_t>(INT32_MAX) || timeCount > static_cast<std::size_t>(INT32_MAX))
    throw InputError("the batch is too large for one library call per block");
  // A path list must not exceed the stride, or its copy would run into the next row.
  std::vector<double> matrix(rows * stride);
  for (std::size_t r = 0; r < rows; ++r)
    std::copy(batch.chains[r].pathList.begin(), batch.chains[r].pathList.end(),
              matrix.begin() + static_cast<std::ptrdiff_t>(r * stride));
  std::vector<double> results(rows * timeCount, 0.0);

  const std::size_t threads = std::max<std::size_t>(1, static_cast<std::size_t>(run.threads));
  // With 1000 rows and 4 threads this gives 1000 / 32 = 31 rows, hence 33 blocks; the lower bound
  // 1 avoids a division by zero for small batches.
  const std::size_t blockRows =
      std::clamp<std::size_t>(rows / (threads * BlocksPerThread), 1, MaxBlockRows);
  const std::size_t blocks = (rows + blockRows - 1) / blockRows;
  const uint16_t length = static_cast<uint16_t>(stride);
  std::atomic<std::size_t> nextBlock{0};
  std::atomic<std::size_t> rowsDone{0};

  auto work = [&] {
    for (;;) {
      // fetch_add gives a block index to one worker alone.
      const std::size_t block = nextBlock.fetch_add(1);
      if (block >= blocks) return;
      const std::size_t first = block * blockRows;
      const std::size_t count = std::min(blockRows, rows - first);
      ManypathArray(times.data(), settings.shift, settings.aspect, settings.scale,
                    MethodCode(settings.method), settings.terms, &length, 0,
                    matrix.data() + first * stride, static_cast<int32_t>(count),
                    static_cast<int32_t>(timeCount), static_cast<int32_t>(stride),
                    results.data() + first * timeCount);
      rowsDone.fetch_add(count);
    }
  };

  std::mutex mutex;
  std::condition_variable finished;
  bool allDone = false;
  std::thread progress;
  if (run.progress) {
    progress = std::thread([&] {
      const auto started = std::chrono::steady_clock::now();
      bool shown = false;
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        // The predicate catches an allDone set before the wait began; the mutex is released while
        // waiting.
        const bool over = finished.wait_for(lock, ProgressInterval, [&] { return allDone; });
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (over) {
          if (shown || run.progressAtOnce) {
            DrawProgress(rows, rows, elapsed);
            std::fputc('\n', stderr);
          }
          return;
        }
        if (run.progressAtOnce || elapsed >= ProgressDelay) {
          DrawProgress(rowsDone.load(), rows, elapsed);
          shown = true;
        }
      }
    });
  }

  std::vector<std::thread> workers;
  // The calling thread is a worker too, so one fewer is started, and no more than there are
  // blocks.
  for (std::size_t t = 1; t < std::min(threads, blocks); ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();

  if (progress.joinable()) {
    {
      // Setting the flag under the mutex keeps the wakeup from falling between the predicate check
      // and the wait.
      std::lock_guard<std::mutex> lock(mutex);
      allDone = true;
    }
    finished.notify_one();
    progress.join();
  }
  return results;
}

}  // namespace velk_tool
