// Coefficient tables of the error-function approximations, exactly as fitted.
#ifndef VELK_ANALYTIC_ERFC_COEFFICIENTS_H
#define VELK_ANALYTIC_ERFC_COEFFICIENTS_H

namespace velk {

// erfc(z) ~ t*exp(t*(c1 + t*(c2 + ... + t*c9)) - (z*z + c0)), t = 1/(1 + z/2),
// z >= 0: Chebyshev fit, relative error of exp(z^2)*erfc(z) below 1.1e-7 on
// [0, 10].  Index i holds c_i; c0 is subtracted together with z^2.
constexpr double FittedErfcPolynomial[10] = {
    1.26551223,   // c0
    1.00002368,   // c1
    0.37409196,   // c2
    0.09678418,   // c3
    -0.18628806,  // c4
    0.27886807,   // c5
    -1.13520398,  // c6
    1.48851587,   // c7
    -0.82215223,  // c8
    0.17087277,   // c9
};

// Re[exp(z^2)*erfc(z)] ~ Sum_j a_j*p*(p^2 + q^2 + b_j)/((q^2 - p^2 - b_j)^2 + 4p^2q^2),
// z = p - i*q: six-point Gauss-Hermite quadrature of the Faddeeva function.
// b_j: squares of the positive zeros of H6; a_j: 2/pi times their weights.
// Absolute error below 6e-7 for |z| >= 4 (see error_function.cpp).
struct QuadraturePair {
  double weight;  // a_j
  double pole;    // b_j
};
constexpr int FaddeevaQuadraturePoints = 3;
constexpr QuadraturePair FaddeevaQuadrature[FaddeevaQuadraturePoints] = {
    {0.4613135, 0.1901635},
    {0.09999216, 1.7844927},
    {0.002883894, 5.5253437},
};

}  // namespace velk

#endif
