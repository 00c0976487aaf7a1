// Each realisation's peak located between the times of its grid: bracketed
// on the grid, then refined to the root of the accurate engine's time
// derivative (of each member, for a decay chain).  velk.study's blocks call it for all their rows at once, on
// several threads, with the interpreter lock released.
#ifndef VELK_PYTHON_PEAK_SEARCH_H
#define VELK_PYTHON_PEAK_SEARCH_H

#include <cstdint>

namespace velk_python {

// A step this small, relative to the time, ends the search.
constexpr double PeakTimeRelative = 1e-13;
// Evaluations per peak, at most (bisection of a grid step to the rounding
// of a double takes about 50).
constexpr int MaxPeakSteps = 100;

// Peaks of `rowCount` chains, row r's path list at rows + r * stride
// (lengths[r] elements, or stride when lengths is null), whose values at the
// `count` increasing times are values[r * count ...].  Writes peakValue[r]
// and peakTime[r].  `threads` workers (at least 1; those the system will not
// start are done without); each row's search is its own, so the result does
// not depend on the thread count.
void FindPeaks(const double* rows, int64_t rowCount, int64_t stride, const int32_t* lengths,
               const double* times, int64_t count, const double* values, double tolerance,
               int threads, double* peakValue, double* peakTime);

// Peaks of every member of `rowCount` decay chains of `members` members,
// row r's path list at rows + r * stride (stride elements), member m's values
// at the times at values[(r * members + m) * count ...] (member-major, as
// velk_evaluate_decay_chain writes them); writes peakValue[r * members + m]
// and peakTime[...].  Threads as FindPeaks.
void FindMemberPeaks(const double* rows, int64_t rowCount, int64_t stride, int members,
                     const double* times, int64_t count, const double* values, double tolerance,
                     int threads, double* peakValue, double* peakTime);

}  // namespace velk_python

#endif
