/*
 * Compares drop-in values with accurate ones and writes warnings to standard error. Findings
 * travel as indexes into the list of times, so a warning must be given the same times the findings
 * were made from. The two warnings that take a list of findings print nothing when it is empty, so
 * callers need not test for that.
 */
#include "evaluation/engine_warnings.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "evaluation/evaluation.h"
#include "velk.h"

namespace velk_tool {
namespace {

// ExactNumber keeps neighbouring times distinguishable, which a fixed short format could print
// alike.
std::string TimeList(const std::vector<double>& times, const std::vector<std::size_t>& indexes) {
  std::string list;
  for (std::size_t index : indexes) list += (list.empty() ? "" : ", ") + ExactNumber(times[index]);
  return list;
}

std::string OfTimes(std::size_t named, std::size_t total) {
  // The noun follows the total, not the number named: "1 of 3 times", but "1 of 1 time".
  return std::to_string(named) + " of " + std::to_string(total) + (total == 1 ? " time" : " times");
}

}  // namespace

std::vector<DropInDifference> DropInDifferences(const std::vector<double>& dropIn,
                                                const std::vector<double>& accurate) {
  std::vector<DropInDifference> differences;
  // Stops at the shorter list, so a surplus in either one is ignored.
  for (std::size_t i = 0; i < dropIn.size() && i < accurate.size(); ++i) {
    // A NaN accurate value, as a refused chain leaves, gives nothing to compare with.
    if (IsSpecialResult(dropIn[i]) || std::isnan(accurate[i])) continue;
    const double difference = std::fabs(dropIn[i] - accurate[i]);
    // Equal values leave here, so two zeros never reach the infinite case below.
    if (difference == 0.0) continue;
    const double relative = accurate[i] != 0.0 ? difference / std::fabs(accurate[i])
                                               : std::numeric_limits<double>::infinity();
    // For example, 1.00001 against 1 gives about 1e-5, above the bound of 1e-6, and is listed.
    if (relative > FaithfulDifferenceBound) differences.push_back({i, relative});
  }
  return differences;
}

void WarnToleranceShortfall(const std::string& label, const std::vector<double>& times,
                            const std::vector<std::size_t>& missing, double tolerance) {
  if (missing.empty()) return;
  // A tolerance finer than the engine works to is missed wherever the
  // value is not exact: say why.
  char finest[80] = "";
  if (tolerance < VELK_MINIMUM_TOLERANCE)
    std::snprintf(finest, sizeof finest, "; the engine works to %g at finest", VELK_MINIMUM_TOLERANCE);
  std::fprintf(stderr,
               "velk: warning: %s: the error estimate misses the tolerance %g (relative) at %s: "
               "t = %s%s\n",
               label.c_str(), tolerance, OfTimes(missing.size(), times.size()).c_str(),
               TimeList(times, missing).c_str(), finest);
}

void WarnDropInDifferences(const std::string& label, const std::vector<double>& times,
                           const std::vector<DropInDifference>& differences) {
  if (differences.empty()) return;
  std::vector<std::size_t> indexes;
  const DropInDifference* largest = &differences.front();
  for (const DropInDifference& difference : differences) {
    indexes.push_back(difference.index);
    // The strict comparison keeps the earliest time among equal differences. The pointer refers
    // into differences, which stays unchanged while it is used.
    if (difference.relative > largest->relative) largest = &difference;
  }
  std::fprintf(stderr,
               "velk: warning: %s: the drop-in library's value differs from the accurate "
               "engine's by more than %g (relative) at %s: t = %s (up to %.2g at t = %s)\n",
               label.c_str(), FaithfulDifferenceBound,
               OfTimes(differences.size(), times.size()).c_str(), TimeList(times, indexes).c_str(),
               largest->relative, ExactNumber(times[largest->index]).c_str());
}

void WarnNoComparison(const std::string& label, int status) {
  std::fprintf(stderr, "velk: warning: %s: no comparison with the accurate engine: %s\n",
               label.c_str(), velk_status_message(status));
}

}  // namespace velk_tool
