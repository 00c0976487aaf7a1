// DispersivePathTransfer: one-dimensional advection-dispersion over a leg.
//
// Method: the Laplace-domain output at distance L of
//   R*dc/dt = alpha*v*d2c/dz2 - v*dc/dz - R*mu*c
// for a unit input at z = 0 into an empty leg:
//   F(s) = exp((L/(2*alpha)) * (1 - sqrt(1 + 4*alpha*R*(s + mu)/v))).
// Steps, in this grouping:
//   x = ((((sr + mu)*alpha)*R)*4)/v + 1,  y = (((si*alpha)*R)*4)/v
//   (u, w) = ComplexSqrt(x, y),  P = L/(alpha + alpha)
//   E = exp(P - P*u),  F = (E*cos(-(P*w)), E*sin(-(P*w)))
// x turns negative at the far nodes of the contour (sr + mu < -v/(4*alpha*R)),
// so both branches of the square root occur in ordinary use.  A dispersivity
// of exactly 0 is caught by the walk before this is reached.
//
// ComplexSqrt(x, y): the principal root u + i*w, scaled by the larger of |x|
// and |y| so that r = min/max <= 1 and nothing overflows:
//   x = y = 0:  (0, 0)
//   |x| < |y|:  r = |x|/|y|, m = sqrt|y| * sqrt((sqrt(r*r + 1) + r)*0.5)
//   otherwise:  r = |y|/|x|, m = sqrt|x| * sqrt((sqrt(r*r + 1) + 1)*0.5)
//   x >= 0:     u = m, w = y/(m + m)
//   x <  0:     w = -m if y < 0 else m (a zero y of either sign gives m),
//               u = y/(w + w)
#ifndef VELK_TRANSFER_DISPERSIVE_PATH_H
#define VELK_TRANSFER_DISPERSIVE_PATH_H

#include <cmath>

#include "shared/compare.h"
#include "base/complex.h"

namespace velk {

inline ComplexRoot ComplexSqrt(double x, double y) {
  if (IsEqual(x, 0.0) && IsEqual(y, 0.0)) return {0.0, 0.0};
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  double m;
  if (IsLess(ax, ay)) {
    const double r = ax / ay;
    m = std::sqrt(ay) * std::sqrt((std::sqrt(r * r + 1.0) + r) * 0.5);
  } else {
    const double r = ay / ax;
    m = std::sqrt(ax) * std::sqrt((std::sqrt(r * r + 1.0) + 1.0) * 0.5);
  }
  if (!IsLess(x, 0.0)) return {m, y / (m + m)};
  const double w = IsLess(y, 0.0) ? -m : m;
  return {y / (w + w), w};
}

inline TransferValue DispersivePathTransfer(double velocity, double dispersivity,
                                            double retardation, double decay,
                                            double length, NodePoint s) {
  const double x = ((((s.re + decay) * dispersivity) * retardation) * 4.0) / velocity + 1.0;
  const double y = (((s.im * dispersivity) * retardation) * 4.0) / velocity;
  const ComplexRoot root = ComplexSqrt(x, y);
  const double halfPeclet = length / (dispersivity + dispersivity);
  const double magnitude = std::exp(halfPeclet - halfPeclet * root.re);
  // (-P)*w has the bits of -(P*w), and lets cosine and sine share one call.
  const double phase = (-halfPeclet) * root.im;
  return {magnitude * std::cos(phase), magnitude * std::sin(phase)};
}

}  // namespace velk

#endif
