// Talbot's contour and the placement of its nodes.
//
// Method: the Bromwich integral is deformed onto
//   s(theta) = shift + lambda*(theta*cot(theta) + i*aspect*theta),  -pi < theta < pi,
// with lambda = scale/tau, tau the pass's phase time.  F takes conjugate values
// at conjugate nodes, so only the upper half is sampled: N nodes at
// theta_j = (j*pi')/N, j = 0..N-1, pi' = ShortPi, node 0 with half weight.
//   kappa_j = theta_j/tan(theta_j)               (exactly 1 at node 0)
//   sigma_j = ((kappa_j - 1)*kappa_j)/theta_j + theta_j
//           = theta/sin^2(theta) - cot(theta), the contour's derivative factor
//   s_j     = (kappa_j*lambda + shift, (theta_j*lambda)*aspect),
//   s_0     = (lambda + shift, 0)
// Every theta_j with j >= 1 lies in (0, pi), so tan is finite and nonzero; near
// pi'/2 kappa is a tiny negative number, which needs no special handling.
//
// The contour of a phase time: lambda = scale/tau, the oscillation step
// phi = (((lambda*tau)*aspect)*pi')/N (the angle by which exp(i*Im(s_j)*tau)
// advances per node) and the recurrence factor r = cos(phi) + cos(phi).
#ifndef VELK_INVERSION_TALBOT_CONTOUR_H
#define VELK_INVERSION_TALBOT_CONTOUR_H

#include <cmath>
#include <cstdint>

#include "base/complex.h"
#include "base/constants.h"

namespace velk {

// The contour arguments of the entry point, fixed for the whole evaluation.
struct ContourSettings {
  double shift;
  double aspect;
  double scale;
  int32_t terms;  // N >= 1
};

struct TalbotContour {
  double phaseTime;          // tau
  double contourParameter;   // lambda = scale/tau
  double oscillationStep;    // phi
  double recurrenceFactor;   // r = 2*cos(phi)
};

// The oscillation step phi, computed once per contour (ContourForPhaseTime).
inline double OscillationStep(double contourParameter, double phaseTime,
                              const ContourSettings& settings) {
  return (((contourParameter * phaseTime) * settings.aspect) * ShortPi) /
         static_cast<double>(settings.terms);
}

inline TalbotContour ContourForPhaseTime(double phaseTime, const ContourSettings& settings) {
  const double lambda = settings.scale / phaseTime;
  const double phi = OscillationStep(lambda, phaseTime, settings);
  const double cosPhi = std::cos(phi);
  return {phaseTime, lambda, phi, cosPhi + cosPhi};
}

// What a node is independently of the phase time: its angle and the factors
// derived from it.
struct ContourNode {
  int32_t index;
  double theta;
  double thetaCotTheta;     // kappa
  double derivativeFactor;  // sigma; not used at node 0
};

inline ContourNode FirstContourNode() { return {0, 0.0, 1.0, 0.0}; }

inline ContourNode ContourNodeAt(int32_t index, int32_t terms) {
  const double theta = (static_cast<double>(index) * ShortPi) / static_cast<double>(terms);
  const double kappa = theta / std::tan(theta);
  const double sigma = ((kappa - 1.0) * kappa) / theta + theta;
  return {index, theta, kappa, sigma};
}

inline NodePoint PlaceNode(const ContourNode& node, double contourParameter,
                           const ContourSettings& settings) {
  if (node.index == 0) return {contourParameter + settings.shift, 0.0};
  return {node.thetaCotTheta * contourParameter + settings.shift,
          (node.theta * contourParameter) * settings.aspect};
}

}  // namespace velk

#endif
