// DirectSum: the contour terms summed as they stand.
//
// Method: with the pass's tau and lambda,
//   node 0:   S = (((e*cos b)*Pr0 - (e*sin b)*Pi0)*aspect)*0.5,
//             e = exp(sr0*tau), b = si0*tau (= 0): half of Re(exp(s0*tau)*P0)
//   node j:   Q = exp(s_j*tau)*P_j with e = exp(sr*tau), b = si*tau,
//             S = (aspect*Qr - sigma_j*Qi) + S,  for j = 1..N-1
//   result:   (S*lambda)/N
// The shift enters every term through sr; the recurrences apply it once.
#ifndef VELK_INVERSION_DIRECT_SUM_H
#define VELK_INVERSION_DIRECT_SUM_H

#include <cmath>

#include "base/complex.h"
#include "inversion/pass_clock.h"
#include "inversion/summation_method.h"

namespace velk {

class DirectSummation {
 public:
  static constexpr NodeOrder kOrder = NodeOrder::Ascending;

  void Start(const PassClock& pass, TransferValue p0) {
    const NodePoint s0 = pass.CurrentNode();
    const double tau = pass.Contour().phaseTime;
    const double e = std::exp(s0.re * tau);
    const double b = s0.im * tau;
    sum_ = (((e * std::cos(b)) * p0.re - (e * std::sin(b)) * p0.im) *
            pass.Settings().aspect) * 0.5;
  }

  void Take(const PassClock& pass, TransferValue p) {
    const NodePoint s = pass.CurrentNode();
    const double tau = pass.Contour().phaseTime;
    const double e = std::exp(s.re * tau);
    const double b = s.im * tau;
    const double eCos = e * std::cos(b);
    const double eSin = e * std::sin(b);
    const double qr = eCos * p.re - eSin * p.im;
    const double qi = eCos * p.im + eSin * p.re;
    sum_ = (pass.Settings().aspect * qr - pass.Node().derivativeFactor * qi) + sum_;
  }

  double Finish(const PassClock& pass) const {
    return (sum_ * pass.Contour().contourParameter) /
           static_cast<double>(pass.Settings().terms);
  }

 private:
  double sum_ = 0.0;
};

}  // namespace velk

#endif
