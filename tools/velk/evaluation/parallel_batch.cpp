/*
 * Copies the chains into one padded row-major matrix, then lets the calling thread and its helpers
 * claim blocks of rows from a shared counter until none are left. Each block writes its own range
 * of the results, so the atomic counter is the one thing the threads change in common.
 */
#include "evaluation/parallel_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "evaluation/thread_group.h"
#include "input/input_error.h"
#include "velk_eng.h"

namespace velk_tool {
namespace {

// Rows per ManypathArray call: small enough to share the work out evenly,
// large enough that a call is not just overhead.
constexpr std::size_t MaxBlockRows = 64;
constexpr std::size_t BlocksPerThread = 8;

}  // namespace

std::vector<double> EvaluateBatch(const BatchInput& batch, const std::vector<double>& times,
                                  const ContourSettings& settings, const BatchRun& run) {
  const std::size_t rows = batch.chains.size();
  const std::size_t stride = static_cast<std::size_t>(batch.pathListLength);
  const std::size_t timeCount = times.size();
  if (rows > static_cast<std::size_t>(INT32_MAX) || timeCount > static_cast<std::size_t>(INT32_MAX))
    throw InputError("the batch is too large for one library call per block");
  std::vector<double> matrix(rows * stride);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<double> padded = PaddedPathList(batch.chains[r], batch.pathListLength);
    std::copy(padded.begin(), padded.end(), matrix.begin() + static_cast<std::ptrdiff_t>(r * stride));
  }
  std::vector<double> results(rows * timeCount, 0.0);

  const std::size_t threads = std::max<std::size_t>(1, static_cast<std::size_t>(run.threads));
  // 1000 rows on 4 threads give 1000 / 32 = 31 rows a block, so 33 blocks, the last with 8 rows.
  // The lower bound of 1 keeps the next division from being by zero when there are few rows.
  const std::size_t blockRows =
      std::clamp<std::size_t>(rows / (threads * BlocksPerThread), 1, MaxBlockRows);
  const std::size_t blocks = (rows + blockRows - 1) / blockRows;
  const uint16_t length = static_cast<uint16_t>(stride);
  std::atomic<std::size_t> nextBlock{0};

  auto work = [&] {
    for (;;) {
      const std::size_t block = nextBlock.fetch_add(1);
      if (block >= blocks) return;
      const std::size_t first = block * blockRows;
      const std::size_t count = std::min(blockRows, rows - first);
      ManypathArray(times.data(), settings.shift, settings.aspect, settings.scale,
                    MethodCode(settings.method), settings.terms, &length, 0,
                    matrix.data() + first * stride, static_cast<int32_t>(count),
                    static_cast<int32_t>(timeCount), static_cast<int32_t>(stride),
                    results.data() + first * timeCount);
    }
  };

  {
    ThreadGroup workers;
    // Counting from 1 leaves a share for this thread, and no more threads start than there are
    // blocks. The group joins its threads at the closing brace, before the results are returned
    // and the locals that the lambda refers to are gone.
    for (std::size_t t = 1; t < std::min(threads, blocks); ++t) workers.Start(work);
    work();
  }

  return results;
}

}  // namespace velk_tool
