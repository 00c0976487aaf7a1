/*
 * Packs chains of differing lengths into one rectangular matrix, evaluates them all in a single
 * engine call, and returns values, errors and a status for each row. Failures of the call as a
 * whole become exceptions here, while a refused chain shows only in its row's status, which the
 * caller has to read.
 */
#include "evaluation/accurate_batch.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "input/input_error.h"
#include "velk.h"

namespace velk_tool {

AccurateBatch EvaluateBatchAccurately(const BatchInput& batch, const std::vector<double>& times,
                                      double tolerance, const BatchRun& run) {
  const std::size_t rows = batch.chains.size();
  const std::size_t stride = static_cast<std::size_t>(batch.pathListLength);
  const std::size_t timeCount = times.size();
  if (rows > static_cast<std::size_t>(INT_MAX) || timeCount > static_cast<std::size_t>(INT_MAX))
    throw InputError("the batch is too large for the accurate engine's batch entry");
  // Row r starts at r * stride, so with a stride of 10 row 2 starts at element 20. No list may be
  // longer than the stride, or its copy would run into the next row. The zeros left behind a
  // shorter list are not part of it: lengths tells the engine where each row ends.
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

  const int status = velk_evaluate_batch(
      matrix.data(), static_cast<int>(rows), static_cast<int>(stride), lengths.data(), times.data(),
      static_cast<int>(timeCount), tolerance, std::max(1, run.threads), result.values.data(),
      result.errors.data(), result.rowStatus.data());
  // Other statuses fall through to the return, so one refused chain does not discard the other
  // rows.
  if (status == VELK_ERROR_BAD_ARGUMENT)
    throw InputError(std::string("the accurate engine refused the batch: ") + velk_status_message(status));
  if (status == VELK_ERROR_OUT_OF_RESOURCES)
    throw MachineFailure(std::string("the accurate engine stopped: ") + velk_status_message(status));
  return result;
}

}  // namespace velk_tool
