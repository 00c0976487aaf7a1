// The far part of a parabola, sampled for FarExcess (contour_plan.h): the
// log of the integrand |exp(s tau) K(s)| without the plateau at FarSamples
// points u = far j / FarSamples, j = 1 .. FarSamples, of s(u) = focus +
// d (1 + iu)^2.
//
// Method: a dispersive leg contributes only its real part P (1 - Re sqrt(1 +
// w)), with Re sqrt(z) = sqrt((|z| + Re z)/2) (no quotient), a storage leg
// Re(-P w/(1 + sqrt(1 + w))), each pole -log |s + p|.  The vector version
// takes the points a vector at a time with the same operations in the same
// order, the moduli where both parts lie in Modulus's direct range and the
// logarithms from the C library, so that its samples are the scalar ones bit
// for bit; a block of points with a modulus outside that range, or a chain
// with a storage leg, is sampled point by point.
#ifndef VELK_ACCURATE_CONTOUR_FAR_EXCESS_H
#define VELK_ACCURATE_CONTOUR_FAR_EXCESS_H

#include <cmath>

#include "chain/leg_transfer.h"
#include "contour/term_kernel.h"
#include "numeric/complex_number.h"

namespace velk::accurate {

// The far part of a parabola is sampled at this many points.
constexpr int FarSamples = 32;

// The sample at u.
inline double FarLogTerm(const TermKernel& kernel, const LegConstants<double>* legs, double tau,
                         double focus, double scale, double u) {
  const Complex<double> one{1.0, 0.0};
  const Complex<double> s{focus + scale * (1 - u * u), 2 * scale * u};
  double logTerm = s.re * tau;
  for (int l = 0; l < kernel.legCount; ++l) {
    const Complex<double> w = LegW(legs[l], s);
    if (legs[l].kind == LegKind::Dispersive) {
      const Complex<double> z{1 + w.re, w.im};
      logTerm += legs[l].peclet * (1 - std::sqrt(0.5 * (Modulus(z) + z.re)));
    } else {
      logTerm += (-legs[l].peclet * (w / (one + PrincipalSqrt(one + w)))).re;
    }
  }
  for (int p = 0; p < kernel.poleCount; ++p)
    logTerm -= std::log(Modulus(Complex<double>{s.re + kernel.poles[p], s.im}));
  return logTerm;
}

// The point u_j = far j / FarSamples.
inline double FarSamplePoint(double far, int j) { return far * j / FarSamples; }

// The largest sample over j = 1 .. FarSamples; not a number where a sample
// is not.  On the widest instruction set the processor supports, the
// same bits on every one.
double LargestFarLogTerm(const TermKernel& kernel, const LegConstants<double>* legs, double tau,
                         double focus, double scale, double far);

}  // namespace velk::accurate

#endif
