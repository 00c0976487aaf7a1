// velk_evaluate_batch: many chains at the same times, on worker threads.
//
// Rows are handed out one at a time from a shared counter; each row is
// evaluated by exactly the code of velk_evaluate and written to its own
// cells, so the results do not depend on the number of threads or on which
// thread took which row.  The workers hold no rows: memory does not grow
// with the row count.  A worker that cannot be started is done without, so
// a process short of threads or memory still gets every row.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "api/evaluate_rows.h"
#include "api/usable_cores.h"
#include "velk.h"

namespace {

// Upper bound on worker threads, whatever the caller asks.
constexpr int MaxThreads = 256;

}  // namespace

extern "C" int velk_evaluate_batch(const double* path_rows, int row_count, int row_stride,
                                   const int* lengths, const double* times, int count,
                                   double tolerance, int threads, double* values,
                                   double* errors, int* row_status) {
  if (row_count < 0 || count < 0 || threads < 0 || row_stride < 0) return VELK_ERROR_BAD_ARGUMENT;
  if (row_count == 0) return VELK_OK;
  if (!path_rows || (count > 0 && (!times || !values || !errors))) return VELK_ERROR_BAD_ARGUMENT;
  if (!lengths && row_stride < velk::accurate::MinimumListLength) return VELK_ERROR_BAD_ARGUMENT;

  std::atomic<int> nextRow{0};
  std::atomic<int> failedRows{0};
  auto work = [&] {
    for (int row = nextRow++; row < row_count; row = nextRow++) {
      const int64_t cell = static_cast<int64_t>(row) * count;
      const int status = velk::accurate::EvaluateRow(
          path_rows + static_cast<int64_t>(row) * row_stride, lengths ? lengths[row] : row_stride,
          times, count, tolerance, values + cell, errors + cell);
      if (row_status) row_status[row] = status;
      if (status != VELK_OK) ++failedRows;
    }
  };
  int workers = threads > 0 ? threads : velk::accurate::UsableCores();
  workers = std::clamp(workers, 1, std::min(MaxThreads, row_count));
  std::vector<std::thread> pool;
  try {
    pool.reserve(workers - 1);
    for (int i = 1; i < workers; ++i) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // The system starts no more threads: the rows go to those that started.
  } catch (const std::bad_alloc&) {
    // No memory for the list of workers, or for a thread: likewise.
  }
  work();
  for (std::thread& worker : pool) worker.join();
  return failedRows.load();
}
