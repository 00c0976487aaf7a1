// Shared pieces of the tool tests: the path lists of the bundled examples, as
// the library defines the layout, and the relative-error helper.
#ifndef VELK_TESTS_TOOL_TOOL_TEST_SUPPORT_H
#define VELK_TESTS_TOOL_TOOL_TEST_SUPPORT_H

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "run_tool.h"

// Records: source [0, 7, rate, decay, inventory, start, amplitude]; leg
// [1, 7, velocity, dispersivity, retardation, decay, length]; divisor
// [-1, 3, divisor]; solubility-limited source [-2, 10, rate, decay,
// inventory, start, amplitude, f1, f2, f3].
inline const std::vector<double> SourcePathList = {0, 7, 0.1, 0.01, 2, 1, 3};
inline const std::vector<double> SourceLegDivisorPathList = {0, 7, 0.1, 0, 2, 0, 3,  1, 7, 1,
                                                             0.5, 1, 0.01, 10, -1, 3, 2};
inline const std::vector<double> SolubilityPathList = {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1,
                                                       1,  7,  2,   1,    1.5, 0, 20};
inline const std::vector<double> SteepFrontPathList = {0, 7, 0.1, 0, 2, 0, 3,
                                                       1, 7, 1,   0.05, 1, 0, 10};

// |actual - expected| / |expected|, with equal values (infinities and zeros
// included) at 0 and a NaN on either side at +inf, so that it fails any bound.
inline double RelativeError(double actual, double expected) {
  if (std::isnan(actual) || std::isnan(expected)) return std::numeric_limits<double>::infinity();
  if (actual == expected) return 0.0;
  if (expected == 0.0) return std::numeric_limits<double>::infinity();
  return std::fabs(actual - expected) / std::fabs(expected);
}

inline double ToDouble(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::numeric_limits<double>::quiet_NaN();
  return value;
}

#endif
