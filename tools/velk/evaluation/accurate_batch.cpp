#include "evaluation/accurate_batch.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "input/input_error.h"
#include "evaluation/progress_bar.h"
#include "velk.h"

namespace velk_tool {
namespace {

// With a progress bar: about this many engine calls over the batch, each of
// at least RowsPerThread rows per thread so that every thread has work.
constexpr std::size_t ProgressSteps = 50;
constexpr std::size_t RowsPerThread = 4;

}  // namespace

AccurateBatch EvaluateBatchAccurately(const BatchInput& batch, const std::vector<double>& times,
                                      double tolerance, const BatchRun& run) {
  const std::size_t rows = batch.chains.size();
  const std::size_t stride = static_cast<std::size_t>(batch.pathListLength);
  const std::size_t timeCount = times.size();
  if (rows > static_cast<std::size_t>(INT_MAX) || timeCount > static_cast<std::size_t>(INT_MAX))
    throw InputError("the batch is too large for the accurate engine's batch entry");
  std::vector<double> matrix(rows * stride, 0.0);
  std::vector<int> lengths(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<double>& list = batch.chains[r].pathList;
    std::copy(list.begin(), list.end(), matrix.begin() + static_cast<std::ptrdiff_t>(r * stride));
    lengths[r] = static_cast<int>(list.size());
  }
  AccurateBatch result;
  result.values.assign(rows * timeCount, std::numeric_limits<double>::quiet_NaN());
  result.errors.assign(rows * timeCount, std::numeric_limits<double>::quiet_NaN());
  result.rowStatus.assign(rows, 0);

  const std::size_t threads = static_cast<std::size_t>(std::max(1, run.threads));
  const std::size_t blockRows =
      run.progress ? std::max((rows + ProgressSteps - 1) / ProgressSteps, threads * RowsPerThread)
                   : rows;
  ProgressBar progress(rows, run.progress, run.progressAtOnce);
  for (std::size_t first = 0; first < rows; first += blockRows) {
    const std::size_t count = std::min(blockRows, rows - first);
    const int status = velk_evaluate_batch(
        matrix.data() + first * stride, static_cast<int>(count), static_cast<int>(stride),
        lengths.data() + first, times.data(), static_cast<int>(timeCount), tolerance,
        static_cast<int>(threads), result.values.data() + first * timeCount,
        result.errors.data() + first * timeCount, result.rowStatus.data() + first);
    if (status == VELK_ERROR_BAD_ARGUMENT)
      throw InputError(std::string("the accurate engine refused the batch: ") +
                       velk_status_message(status));
    progress.Advance(count);
  }
  progress.Finish();
  return result;
}

}  // namespace velk_tool
