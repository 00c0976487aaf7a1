// ManypathArray: many chains at many times, into a row-major result matrix.
//
// Row r is the path list at element r*rowStride of pathRows; cell (r, i) is
// results[r*timeCount + i].  Offsets are formed in 64 bits so that no product
// of two 32-bit counts overflows.  A row whose element 6 is not positive can
// only give zeros and is not evaluated.  The contour's nodes depend on the
// node count alone: one table serves every cell.
#include "velk_eng.h"

#include <cstddef>
#include <cstdint>

#include "entry/cell_evaluation.h"
#include "shared/path_list.h"

extern "C" VELK_EXPORT double VELK_CALL ManypathArray(
    const double* times, double shift, double aspect, double scale, int32_t method,
    int32_t terms, const uint16_t* pathListLength, int32_t /*reserved*/,
    const double* pathRows, int32_t rowCount, int32_t timeCount, int32_t rowStride,
    double* results) {
  if (rowCount <= 0) return results[0];
  const velk::ContourSettings settings{shift, aspect, scale, terms};
  velk::ContourNodeTable nodes(terms);
  for (int32_t r = 0; r < rowCount; ++r) {
    const double* row = pathRows + static_cast<std::ptrdiff_t>(int64_t{r} * rowStride);
    double* cells = results + static_cast<std::ptrdiff_t>(int64_t{r} * timeCount);
    if (!velk::HasPositiveLeadingAmplitude(row)) {
      for (int32_t i = 0; i < timeCount; ++i) cells[i] = 0.0;
      continue;
    }
    for (int32_t i = 0; i < timeCount; ++i) {
      cells[i] = velk::EvaluateCell(times[i], settings, method, pathListLength, row,
                                    velk::EntryPoint::ManypathArray, nodes);
    }
  }
  return results[0];
}
