// A complex number over any real type (double, quad precision), with the few
// functions the inversion needs.  One template serves every working precision,
// so the contour sum is written once.
//
// Method: principal square root from the modulus, choosing the stable branch
// (the root's real part from (|z| + x)/2 when x >= 0, its imaginary part from
// (|z| - x)/2 otherwise, the other part by division), which loses no digits
// on either half-plane; exp and expm1 from the real functions, expm1 by
// expm1(x + iy) = expm1(x)cos y - 2 sin^2(y/2) + i e^x sin y, which keeps
// its relative accuracy near 0.
#ifndef VELK_ACCURATE_NUMERIC_COMPLEX_NUMBER_H
#define VELK_ACCURATE_NUMERIC_COMPLEX_NUMBER_H

#include <cmath>

#include "numeric/working_precision.h"

namespace velk::accurate {

template <class Real>
struct Complex {
  Real re;
  Real im;
};

template <class Real>
inline Complex<Real> operator+(Complex<Real> a, Complex<Real> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class Real>
inline Complex<Real> operator-(Complex<Real> a, Complex<Real> b) {
  return {a.re - b.re, a.im - b.im};
}
template <class Real>
inline Complex<Real> operator*(Complex<Real> a, Complex<Real> b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class Real>
inline Complex<Real> operator*(Real a, Complex<Real> b) {
  return {a * b.re, a * b.im};
}
template <class Real>
inline Complex<Real> operator*(Complex<Real> a, Real b) {
  return {a.re * b, a.im * b};
}

// a / b by Smith's scaling, which avoids overflow in |b|^2.
template <class Real>
inline Complex<Real> operator/(Complex<Real> a, Complex<Real> b) {
  using std::abs;
  if (abs(b.im) <= abs(b.re)) {
    const Real r = b.im / b.re;
    const Real d = b.re + r * b.im;
    return {(a.re + r * a.im) / d, (a.im - r * a.re) / d};
  }
  const Real r = b.re / b.im;
  const Real d = r * b.re + b.im;
  return {(r * a.re + a.im) / d, (r * a.im - a.re) / d};
}

// |z|: sqrt(re^2 + im^2) directly where the squares can neither overflow nor
// underflow (about one rounding more than hypot, at a fraction of its
// cost), hypot elsewhere.
constexpr double ModulusDirectLow = 1e-150;
constexpr double ModulusDirectHigh = 1e150;

template <class Real>
inline Real Modulus(Complex<Real> z) {
  using std::abs;
  using std::hypot;
  using std::sqrt;
  const Real larger = abs(z.re) > abs(z.im) ? abs(z.re) : abs(z.im);
  if (larger > Real(ModulusDirectLow) && larger < Real(ModulusDirectHigh))
    return sqrt(z.re * z.re + z.im * z.im);
  return hypot(z.re, z.im);
}

// |re| + |im|: within a factor sqrt(2) of |z| (never below it), for sizes
// that only bound an error.
template <class Real>
inline Real SizeBound(Complex<Real> z) {
  using std::abs;
  return abs(z.re) + abs(z.im);
}

template <class Real>
inline Complex<Real> PrincipalSqrt(Complex<Real> z) {
  using std::abs;
  using std::sqrt;
  const Real modulus = Modulus(z);
  if (modulus == Real(0)) return {Real(0), Real(0)};
  if (z.re >= Real(0)) {
    const Real re = sqrt((modulus + z.re) / Real(2));
    return {re, z.im / (re + re)};
  }
  Real im = sqrt((modulus - z.re) / Real(2));
  if (z.im < Real(0)) im = -im;
  return {z.im / (im + im), im};
}

template <class Real>
inline Complex<Real> Exp(Complex<Real> z) {
  using std::cos;
  using std::exp;
  using std::sin;
  const Real magnitude = exp(z.re);
  return {magnitude * cos(z.im), magnitude * sin(z.im)};
}

// In double-double the sine and cosine share one argument reduction.
inline Complex<DoubleDouble> Exp(Complex<DoubleDouble> z) {
  DoubleDouble sine, cosine;
  SinCos(z.im, &sine, &cosine);
  const DoubleDouble magnitude = exp(z.re);
  return {magnitude * cosine, magnitude * sine};
}

template <class Real>
inline Complex<Real> Expm1(Complex<Real> z) {
  using std::cos;
  using std::exp;
  using std::sin;
  const Real halfSine = sin(z.im / Real(2));
  return {RealExpm1(z.re) * cos(z.im) - Real(2) * halfSine * halfSine, exp(z.re) * sin(z.im)};
}

}  // namespace velk::accurate

#endif
