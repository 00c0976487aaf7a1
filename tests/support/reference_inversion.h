// An independent, plain evaluation of the contour sums for chains of
// first-order sources, divisors and legs (no solubility-limited source), in
// the operation grouping the method defines.  The library must agree with it
// to the last bit; a regrouping there, however harmless it looks, shows here.
#ifndef VELK_TESTS_SUPPORT_REFERENCE_INVERSION_H
#define VELK_TESTS_SUPPORT_REFERENCE_INVERSION_H

#include <cmath>
#include <cstdint>

#include "support/path_lists.h"

namespace velk_test {

// Inverts a chain's Laplace transform numerically by summing n nodes of a Talbot-type contour.
// ReferenceInversion gets the inversion time from ReferencePhaseTime, asks ReferenceProduct for
// the transform at each node, and adds the terms directly or through a three-term recurrence.
// ReferenceProduct uses Quotient for sources and Root for legs. Pi is rounded to nine decimals,
// and a longer value would change the result's bits.
constexpr double kShortPi = 3.141592654;

struct Complex {
  double re, im;
};

inline Complex Quotient(double n, double x, double y) {
  // Computes n / (x + iy), scaling by the larger part so that x*x + y*y is never formed and cannot
  // overflow. For n = 6, x = 3, y = 4: r = 0.75, d = 6.25, giving 0.72 - 0.96i.
  if (!(std::fabs(y) > std::fabs(x))) {
    double r = y / x, d = x + r * y;
    return {n / d, -(r * n) / d};
  }
  double r = x / y, d = r * x + y;
  return {(r * n) / d, -n / d};
}

inline Complex Root(double x, double y) {
  // Without this return the ratio below would be 0/0.
  if (x == 0 && y == 0) return {0, 0};
  double ax = std::fabs(x), ay = std::fabs(y), m;
  if (ax < ay) {
    double r = ax / ay;
    m = std::sqrt(ay) * std::sqrt((std::sqrt(r * r + 1) + r) * 0.5);
  } else {
    double r = ay / ax;
    m = std::sqrt(ax) * std::sqrt((std::sqrt(r * r + 1) + 1) * 0.5);
  }
  if (x >= 0) return {m, y / (m + m)};
  // For negative x the large part m goes to the imaginary side with y's sign, so the real part is
  // not negative: -3 + 4i gives m = 2 and the root 1 + 2i.
  double w = y < 0 ? -m : m;
  return {y / (w + w), w};
}

// The chain's product at s; the list must hold records of length 7 or 3, and
// a source with a nonzero start time (before t) must stand first.
inline Complex ReferenceProduct(const PathList& list, double sr, double si) {
  Complex p{1, 0};
  for (size_t i = 0; i < list.size(); i += static_cast<size_t>(list[i + 1])) {
    const double* e = &list[i];
    Complex v;
    if (e[0] == 0) {
      // The delay factor exp(-s * start) is absent because ReferencePhaseTime shifts the time
      // instead; f holds just the decay up to the start.
      Complex q = Quotient(e[6] * e[4], sr + e[2], si);
      double f = std::exp(-(e[3] * e[5]));
      v = {f * q.re, f * q.im};
    } else if (e[0] < 0) {
      v = {1.0 / e[2], 0.0};
    } else {
      double x = ((((sr + e[5]) * e[3]) * e[4]) * 4) / e[2] + 1;
      double y = (((si * e[3]) * e[4]) * 4) / e[2];
      Complex u = Root(x, y);
      double half = e[6] / (e[3] + e[3]);
      // Subtracting before exp keeps a large half from overflowing on its own. The dispersivity
      // e[3] must not be 0, since half divides by it.
      double mag = std::exp(half - half * u.re);
      v = {mag * std::cos(-(half * u.im)), mag * std::sin(-(half * u.im))};
    }
    p = {v.re * p.re - v.im * p.im, v.im * p.re + v.re * p.im};
  }
  return p;
}

// The time at which the chain is inverted: t less the last nonzero start time.
inline double ReferencePhaseTime(const PathList& list, double t) {
  double tau = t;
  for (size_t i = 0; i < list.size(); i += static_cast<size_t>(list[i + 1])) {
    if (list[i] == 0 && list[i + 5] != 0) tau = t - list[i + 5];
  }
  return tau;
}

inline double ReferenceInversion(const PathList& list, double t, double shift, double aspect,
                                 double scale, int method, int n) {
  const double tau = ReferencePhaseTime(list, t);
  const double lambda = scale / tau;
  // Phase step between nodes: scale 8, aspect 1 and n = 20 give phi of about 1.257 and r = 2
  // cos(phi) of about 0.618.
  const double phi = (((lambda * tau) * aspect) * kShortPi) / n;
  const double r = std::cos(phi) + std::cos(phi);
  const double sr0 = lambda + shift;
  const Complex p0 = ReferenceProduct(list, sr0, 0.0);
  // Valid for n from 1 to 4096. Entry 0 stays unset, because theta = 0 would give 0/0; node 0 uses
  // the limit kappa = 1 through sr0.
  double theta[4096], kappa[4096], sigma[4096];
  for (int j = 1; j < n; ++j) {
    theta[j] = (j * kShortPi) / n;
    kappa[j] = theta[j] / std::tan(theta[j]);
    // Equals minus the derivative of kappa by theta, the contour's slope that weights each node.
    sigma[j] = ((kappa[j] - 1) * kappa[j]) / theta[j] + theta[j];
  }
  double result;
  if (method == 0) {
    double e = std::exp(sr0 * tau), b = 0.0 * tau;
    double sum = (((e * std::cos(b)) * p0.re - (e * std::sin(b)) * p0.im) * aspect) * 0.5;
    for (int j = 1; j < n; ++j) {
      double sr = kappa[j] * lambda + shift, si = (theta[j] * lambda) * aspect;
      Complex p = ReferenceProduct(list, sr, si);
      double ej = std::exp(sr * tau), bj = si * tau;
      double qr = (ej * std::cos(bj)) * p.re - (ej * std::sin(bj)) * p.im;
      double qi = (ej * std::cos(bj)) * p.im + (ej * std::sin(bj)) * p.re;
      sum = (aspect * qr - sigma[j] * qi) + sum;
    }
    result = (sum * lambda) / n;
  } else {
    double e0 = std::exp(lambda * tau);
    Complex latest{0, 0}, previous{0, 0};
    // Node 0 has weight one half. The forward pass feeds it in whole and takes half back; the
    // backward pass leaves it out and adds half.
    double half0 = (((e0 * 1.0) * p0.re - (e0 * 0.0) * p0.im) * aspect) * (method > 0 ? -0.5 : 0.5);
    if (method > 0) latest = {(e0 * aspect) * p0.re, (e0 * aspect) * p0.im};
    for (int step = 1; step < n; ++step) {
      int j = method > 0 ? step : n - step;
      double sr = kappa[j] * lambda + shift, si = (theta[j] * lambda) * aspect;
      Complex p = ReferenceProduct(list, sr, si);
      // The shift is left out of the exponent here and applied once at the end as exp(tau *
      // shift).
      double ej = std::exp((kappa[j] * lambda) * tau);
      Complex a{ej * (aspect * p.re - sigma[j] * p.im), ej * (aspect * p.im + sigma[j] * p.re)};
      Complex next{a.re + (latest.re * r - previous.re), a.im + (latest.im * r - previous.im)};
      previous = latest;
      latest = next;
    }
    if (method > 0) {
      // Closes the forward recurrence: the real part of latest * exp(i(n-1)phi) - previous * exp(i
      // n phi).
      double sum = (latest.re * std::cos((n - 1) * phi) - latest.im * std::sin((n - 1) * phi)) -
                   (previous.re * std::cos(n * phi) - previous.im * std::sin(n * phi));
      result = ((sum + half0) * std::exp(tau * shift)) * (lambda / n);
    } else {
      double phiAgain = (((lambda * tau) * aspect) * kShortPi) / n;
      // Closes the backward recurrence, where r * 0.5 stands for cos(phi).
      double sum = (((latest.re * r) * 0.5 + half0) - previous.re) - std::sin(phiAgain) * latest.im;
      result = (sum * std::exp(tau * shift)) * (lambda / n);
    }
  }
  // Written so that NaN, negative and tiny results all become positive zero.
  return result >= 1e-40 ? result : 0.0;
}

}  // namespace velk_test

#endif
