// ForwardRecurrence: Goertzel's recurrence, from node 0 up to the last node.
//
// Method: y_j = a_j + r*y_{j-1} - y_{j-2}, y_{-1} = 0, starting from the full
// node-0 coefficient y_0 = E_0*aspect*P_0; then
//   Sum_{j=0..N-1} a_j*exp(i*j*phi) = y_{N-1}*exp(i*(N-1)*phi) - y_{N-2}*exp(i*N*phi),
// whose real part holds node 0 with full weight; the node-0 term, kept with
// the sign -1/2, takes half of it off again.
//   result = ((R + node-0 term)*exp(tau*shift))*(lambda/N)
#ifndef VELK_INVERSION_FORWARD_RECURRENCE_H
#define VELK_INVERSION_FORWARD_RECURRENCE_H

#include <cmath>

#include "base/complex.h"
#include "inversion/pass_clock.h"
#include "inversion/recurrence_state.h"
#include "inversion/summation_method.h"
#include "inversion/talbot_contour.h"

namespace velk {

class ForwardRecurrenceSummation {
 public:
  static constexpr NodeOrder kOrder = NodeOrder::Ascending;

  void Start(const PassClock& pass, TransferValue p0) {
    const double e0 = NodeZeroFactor(pass);
    const double aspect = pass.Settings().aspect;
    state_.latest = {(e0 * aspect) * p0.re, (e0 * aspect) * p0.im};
    state_.previous = {0.0, 0.0};
    state_.nodeZeroTerm = NodeZeroTerm(e0, p0, aspect, -0.5);
  }

  void Take(const PassClock& pass, TransferValue p) {
    RecurrenceStep(state_, NodeCoefficient(pass, p), pass.Contour().recurrenceFactor);
  }

  double Finish(const PassClock& pass) const {
    const TalbotContour& contour = pass.Contour();
    const ContourSettings& settings = pass.Settings();
    const double lastAngle = static_cast<double>(settings.terms - 1) * contour.oscillationStep;
    const double endAngle = static_cast<double>(settings.terms) * contour.oscillationStep;
    const double sum =
        (state_.latest.re * std::cos(lastAngle) - state_.latest.im * std::sin(lastAngle)) -
        (state_.previous.re * std::cos(endAngle) - state_.previous.im * std::sin(endAngle));
    return ((sum + state_.nodeZeroTerm) * std::exp(contour.phaseTime * settings.shift)) *
           (contour.contourParameter / static_cast<double>(settings.terms));
  }

 private:
  RecurrenceState state_{};
};

}  // namespace velk

#endif
