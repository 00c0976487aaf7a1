// Relative error and the named tolerance tiers of the tests.
#ifndef VELK_TESTS_SUPPORT_TOLERANCE_H
#define VELK_TESTS_SUPPORT_TOLERANCE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velk_test {

// |actual - expected| / |expected|; with expected 0 the absolute error.  Two
// NaNs or two equal infinities agree exactly; any other mix of a non-finite
// value with something else is an infinite error.
inline double RelativeError(double actual, double expected) {
  if (std::isnan(actual) || std::isnan(expected)) {
    return std::isnan(actual) && std::isnan(expected) ? 0.0
                                                       : std::numeric_limits<double>::infinity();
  }
  if (std::isinf(actual) || std::isinf(expected)) {
    return actual == expected ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (expected == 0.0) return std::fabs(actual);
  return std::fabs(actual - expected) / std::fabs(expected);
}

inline bool SameBits(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Tolerance tiers, relative.
constexpr double BitIdentical = 0.0;
constexpr double FewUlps = 1e-15;
// A value the examples give to about ten significant digits.
constexpr double TenDigits = 5e-10;
// Agreement of the three summation methods with one another.
constexpr double MethodAgreement = 1e-10;
// The closed form's error-function approximations against the contour.
constexpr double ClosedFormAccuracy = 1e-6;

}  // namespace velk_test

#endif
