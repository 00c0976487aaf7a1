// Method.
//
// FittedErfc(x): Chebyshev fit of erfc on z = |x| in the variable
//   t = 1/(z*0.5 + 1):  erfc(z) ~ t*exp(P(t) - (z*z + c0)),
//   P(t) = t*(c1 + t*(c2 + ... + t*(c8 + t*c9))), evaluated from the inside out;
//   erfc(x) = 2 - erfc(|x|) for x < 0 (x = 0 takes the non-negative side).
//   Relative error of exp(x^2)*erfc(x) below 1.1e-7 on [-10, 10].  At z = 0 the
//   coefficients c1..c9 sum to 3e-8 more than c0, so G(0) ~ 1.00000003.
//
// AsymptoticScaledErfc(x), x > 10: three terms of the asymptotic series,
//   (1/(sqrt(pi')*x))*((1 - 1/(x*x + x*x)) + 3/(((x*x)*(x*x))*4)), pi' = ShortPi.
//   Relative error 1.8e-6 just above 10, 6e-7 at 12, 3e-8 at 20; so G jumps
//   by about 1.7e-6 relative where the series takes over from the fit.
//
// ScaledErfc(x): the series above 10, else FittedErfc(x)*exp(x*x), the two
//   exponentials kept apart as written (for x < 0 this grows like 2*exp(x^2)).
//
// ScaledErfcRe(p, q) ~ Re[exp(z^2)*erfc(z)], z = p - i*q: the real part of
//   i*z'*Sum a_j/(z'^2 - b_j) at z' = q + i*p, the six-point Gauss-Hermite
//   quadrature of the Faddeeva function (b_j the squares of the positive zeros
//   of H6, a_j 2/pi times their weights), summed as
//   term_j = (((2q^2 - W_j)*p)*a_j)/(W_j*W_j + 4p^2q^2),  W_j = q^2 - p^2 - b_j.
//   Absolute error below 6e-7 where |z| >= 4, 2e-8 where |z| >= 5, 1.3e-4 for
//   |z| in [3, 4), 2e-2 in [2, 3), of order 1 below 2.  Exactly 0 at p = 0.
#include "analytic/error_function.h"

#include <cmath>

#include "shared/compare.h"
#include "base/constants.h"
#include "analytic/erfc_coefficients.h"

namespace velk {

double FittedErfc(double x) {
  const double z = std::fabs(x);
  const double t = 1.0 / (z * 0.5 + 1.0);
  double p = t * FittedErfcPolynomial[9] + FittedErfcPolynomial[8];
  for (int i = 7; i >= 1; --i) p = t * p + FittedErfcPolynomial[i];
  p = t * p;
  const double e = t * std::exp(p - (z * z + FittedErfcPolynomial[0]));
  return IsLess(x, 0.0) ? 2.0 - e : e;
}

double AsymptoticScaledErfc(double x) {
  const double leading = 1.0 / (std::sqrt(ShortPi) * x);
  const double square = x * x;
  return leading * ((1.0 - 1.0 / (square + square)) + 3.0 / ((square * (x * x)) * 4.0));
}

double ScaledErfc(double x) {
  if (IsGreater(x, AsymptoticErfcThreshold)) return AsymptoticScaledErfc(x);
  return FittedErfc(x) * std::exp(x * x);
}

double ScaledErfcRe(double p, double q) {
  const double q2 = q * q;
  const double p2 = p * p;
  const double twiceQ2 = q2 + q2;
  const double w = q2 - p2;
  const double f = (p2 * q2) * 4.0;
  double terms[FaddeevaQuadraturePoints];
  for (int j = 0; j < FaddeevaQuadraturePoints; ++j) {
    const double wj = w - FaddeevaQuadrature[j].pole;
    terms[j] = (((twiceQ2 - wj) * p) * FaddeevaQuadrature[j].weight) / (wj * wj + f);
  }
  return (terms[0] + terms[1]) + terms[2];
}

}  // namespace velk
