// SmithQuotient: the quotient n / (x + i*y) of a real number by a complex one.
//
// Method: Smith's algorithm, which divides by the larger of |x| and |y| so that
// no intermediate square overflows.
//   |y| <= |x| (ties included): r = y/x, d = x + r*y, quotient (n/d, -(r*n)/d)
//   |y| >  |x|:                 r = x/y, d = r*x + y, quotient ((r*n)/d, -n/d)
// x = y = 0 is not tested: it takes the first branch and yields values that
// are not numbers, which run on through the evaluation.
#ifndef VELK_TRANSFER_SMITH_QUOTIENT_H
#define VELK_TRANSFER_SMITH_QUOTIENT_H

#include <cmath>

#include "shared/compare.h"
#include "base/complex.h"

namespace velk {

inline TransferValue SmithQuotient(double n, double x, double y) {
  if (IsLessOrEqual(std::fabs(y), std::fabs(x))) {
    const double r = y / x;
    const double d = x + r * y;
    return {n / d, -(r * n) / d};
  }
  const double r = x / y;
  const double d = r * x + y;
  return {(r * n) / d, -n / d};
}

}  // namespace velk

#endif
