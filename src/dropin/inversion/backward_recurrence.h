// BackwardRecurrence: Clenshaw's recurrence for the trigonometric sum, from
// the last node down to node 1.
//
// Method: b_j = a_j + r*b_{j+1} - b_{j+2}, b_N = b_{N+1} = 0, taken for
// j = N-1..1; then Sum_{j>=1} Re(a_j*exp(i*j*phi)) =
// Re(b_1)*cos(phi) - Re(b_2) - Im(b_1)*sin(phi), with cos(phi) = r*0.5.
//   result = ((((b1.re*r)*0.5 + half node-0 term) - b2.re) - sin(phi)*b1.im)
//            * exp(tau*shift) * (lambda/N)
// phi is the contour's oscillation step, computed once with the contour.
#ifndef VELK_INVERSION_BACKWARD_RECURRENCE_H
#define VELK_INVERSION_BACKWARD_RECURRENCE_H

#include <cmath>

#include "base/complex.h"
#include "inversion/pass_clock.h"
#include "inversion/recurrence_state.h"
#include "inversion/summation_method.h"
#include "inversion/talbot_contour.h"

namespace velk {

class BackwardRecurrenceSummation {
 public:
  static constexpr NodeOrder kOrder = NodeOrder::Descending;

  void Start(const PassClock& pass, TransferValue p0) {
    state_.latest = {0.0, 0.0};
    state_.previous = {0.0, 0.0};
    state_.nodeZeroTerm = NodeZeroTerm(NodeZeroFactor(pass), p0, pass.Settings().aspect, 0.5);
  }

  void Take(const PassClock& pass, TransferValue p) {
    RecurrenceStep(state_, NodeCoefficient(pass, p), pass.Contour().recurrenceFactor);
  }

  double Finish(const PassClock& pass) const {
    const TalbotContour& contour = pass.Contour();
    const ContourSettings& settings = pass.Settings();
    const double sum =
        (((state_.latest.re * contour.recurrenceFactor) * 0.5 + state_.nodeZeroTerm) -
         state_.previous.re) -
        std::sin(contour.oscillationStep) * state_.latest.im;
    return (sum * std::exp(contour.phaseTime * settings.shift)) *
           (contour.contourParameter / static_cast<double>(settings.terms));
  }

 private:
  RecurrenceState state_{};
};

}  // namespace velk

#endif
