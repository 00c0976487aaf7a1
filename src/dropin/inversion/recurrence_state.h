// What the two recurrence methods share: the split of a contour term and the
// three-term recurrence.
//
// Method: Im(s_j)*tau = j*phi, so exp(s_j*tau) = exp(shift*tau) *
// exp(kappa_j*lambda*tau) * exp(i*j*phi).  The first factor is common to all
// nodes and applied once at the end; the oscillating factors advance by phi,
// so Sum Re(a_j*exp(i*j*phi)) over the node coefficients
//   a_j = E_j*P_j*(aspect + i*sigma_j),  E_j = exp((kappa_j*lambda)*tau),
// follows from the recurrence  new = a + (r*latest - previous),  r = 2*cos(phi),
// with no cosine or sine per node.
#ifndef VELK_INVERSION_RECURRENCE_STATE_H
#define VELK_INVERSION_RECURRENCE_STATE_H

#include <cmath>

#include "base/complex.h"
#include "inversion/pass_clock.h"

namespace velk {

struct RecurrenceState {
  RecurrenceValue latest;
  RecurrenceValue previous;
  double nodeZeroTerm;  // signed as the method's finish needs it
};

// a_j of the node the pass stands on (j >= 1).
inline RecurrenceValue NodeCoefficient(const PassClock& pass, TransferValue p) {
  const TalbotContour& contour = pass.Contour();
  const double aspect = pass.Settings().aspect;
  const double sigma = pass.Node().derivativeFactor;
  const double e = std::exp((pass.Node().thetaCotTheta * contour.contourParameter) *
                            contour.phaseTime);
  return {e * (aspect * p.re - sigma * p.im), e * (aspect * p.im + sigma * p.re)};
}

// E_0 = exp(lambda*tau): node 0's factor, kappa_0 being 1.
inline double NodeZeroFactor(const PassClock& pass) {
  return std::exp(pass.Contour().contourParameter * pass.Contour().phaseTime);
}

// ((E_0*cos 0)*Pr0 - (E_0*sin 0)*Pi0)*aspect*sign: half the node-0 term when
// sign is +-0.5, written as the direct sum writes it at angle 0.
inline double NodeZeroTerm(double e0, TransferValue p0, double aspect, double sign) {
  const double cosZero = 1.0;
  const double sinZero = 0.0;
  return (((e0 * cosZero) * p0.re - (e0 * sinZero) * p0.im) * aspect) * sign;
}

inline void RecurrenceStep(RecurrenceState& state, RecurrenceValue a, double r) {
  const double dr = state.latest.re * r - state.previous.re;
  const double di = state.latest.im * r - state.previous.im;
  state.previous = state.latest;
  state.latest = {a.re + dr, a.im + di};
}

}  // namespace velk

#endif
