// The two simple kinds of path: the first-order source and the divisor.
//
// ExponentialSourceTransfer(k, lambda, a, M, t0, s) = a*M*exp(-lambda*t0)/(s + k):
// the Laplace transform of a release a*M*exp(-lambda*t0)*exp(-k*(t - t0)) that
// starts at t0; the delay itself is carried by the inversion time, not by the
// value.  The quotient is formed first and exp(-(lambda*t0)) is applied to each
// part afterwards.
//
// DivisorPathTransfer(d) = (1/d, 0): the chain's output divided by d.
#ifndef VELK_TRANSFER_SIMPLE_PATHS_H
#define VELK_TRANSFER_SIMPLE_PATHS_H

#include <cmath>

#include "base/complex.h"
#include "transfer/smith_quotient.h"

namespace velk {

inline TransferValue ExponentialSourceTransfer(double releaseRate, double decay,
                                               double amplitude, double inventory,
                                               double startTime, NodePoint s) {
  const double numerator = amplitude * inventory;
  const TransferValue q = SmithQuotient(numerator, s.re + releaseRate, s.im);
  const double delayDecay = std::exp(-(decay * startTime));
  return {delayDecay * q.re, delayDecay * q.im};
}

inline TransferValue DivisorPathTransfer(double divisor) {
  return {1.0 / divisor, 0.0};
}

}  // namespace velk

#endif
