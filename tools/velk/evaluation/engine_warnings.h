// The warnings on standard error about the values the tool prints: times
// whose accurate value falls short of the tolerance, and, with --faithful,
// times where the drop-in library's value differs from the accurate one.
// They never change the exit status: the values are printed either way, and
// the warning says which of them to doubt.  Each warning names the chain and
// every time it concerns, with full precision.
#ifndef VELK_TOOL_EVALUATION_ENGINE_WARNINGS_H
#define VELK_TOOL_EVALUATION_ENGINE_WARNINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace velk_tool {

// --faithful warns where the drop-in's value differs from the accurate
// engine's by more than this, relative to the accurate value.
constexpr double FaithfulDifferenceBound = 1e-6;

struct DropInDifference {
  std::size_t index;  // of the time
  double relative;    // |drop-in - accurate| / |accurate|, infinite for an accurate 0
};

// The times where the drop-in value differs from the accurate one beyond
// FaithfulDifferenceBound.  The drop-in's special results (negative: no
// closed form, zero dispersivity, ...) are not values and are left out.
std::vector<DropInDifference> DropInDifferences(const std::vector<double>& dropIn,
                                                const std::vector<double>& accurate);

// "velk: warning: LABEL: the error estimate misses the tolerance 1e-30
//  (relative) at 2 of 3 times: t = 5, 10"
void WarnToleranceShortfall(const std::string& label, const std::vector<double>& times,
                            const std::vector<std::size_t>& missing, double tolerance);

// "velk: warning: LABEL: the drop-in library's value differs from the
//  accurate engine's by more than 1e-06 (relative) at 2 of 7 times:
//  t = 0.5, 2 (up to 3.1e+04 at t = 0.5)"
void WarnDropInDifferences(const std::string& label, const std::vector<double>& times,
                           const std::vector<DropInDifference>& differences);

// "velk: warning: LABEL: no comparison with the accurate engine: REASON"
void WarnNoComparison(const std::string& label, int status);

}  // namespace velk_tool

#endif
