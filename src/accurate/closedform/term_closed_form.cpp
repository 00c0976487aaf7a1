// Method.  With K = alpha v the dispersion coefficient, a leg of velocity v,
// retardation R, decay mu and length L, and the scaled distance
//   Z = (R L - v tau) / (2 sqrt(K R tau)):
//
// Impulse response (no pole; the inverse transform of H(s)):
//   h(tau) = L sqrt(R) / (2 sqrt(pi K tau^3)) exp(-Z^2 - mu tau).
//
// Response to the release exp(-k tau) (one pole k; the Ogata-Banks solution
// with decay, USGS Prof. Paper 411-A and van Genuchten and Alves, USDA Tech.
// Bull. 1661), with w = 4 alpha R (mu - k)/v and r = sqrt(1 + w):
//   f = 1/2 exp(-k tau) [exp(P(1 - r)) erfc(U1) + exp(P(1 + r)) erfc(U2)],
//   U1,2 = (R L -/+ r v tau) / (2 sqrt(K R tau)),  P = L/(2 alpha).
// Completing the squares, both terms share exp(-Z^2 - mu tau):
//   f = 1/2 exp(-Z^2 - mu tau) [erfcx(U1) + erfcx(U2)]            (U1 >= 0)
//   f = 1/2 exp(-k tau - P w/(1 + r)) erfc(U1)
//       + 1/2 exp(-Z^2 - mu tau) erfcx(U2)                          (U1 < 0)
// and when 1 + w < 0 (r = i q~ imaginary) the two terms are conjugate:
//   f = exp(-Z^2 - mu tau) Re w(q + i p),  p = R L/(2 sqrt(K R tau)),
//   q = q~ v tau/(2 sqrt(K R tau)),
// with w the Faddeeva function.  Every part is positive, so nothing cancels;
// the exponents are formed without the large opposite terms
// (P - X - Y with X, Y of order of the Peclet number) that cancel in the
// textbook form.  Errors: the exponent's absolute rounding (its terms' sizes
// times the unit roundoff) is the value's relative error; erfcx and w add
// their own relative accuracy and their sensitivity to rounding in U.
#include "closedform/term_closed_form.h"

#include <cfloat>
#include <cmath>

#include "closedform/faddeeva.h"
#include "numeric/binary_scaled.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Epsilon = DBL_EPSILON;
// Rounding of the few products and quotients around the exponentials.
constexpr double ArithmeticRounding = 16 * DBL_EPSILON;

ClosedFormValue Unavailable() { return ClosedFormValue{false, 0.0, 0.0}; }

// A bound on |d ln erfcx(u)/du| = |2u - 2/(sqrt(pi) erfcx(u))|: at most
// 2/sqrt(pi) for u >= 0 (erfcx(u) lies between 1/(sqrt(pi)(u + 1/u)) and
// 1/(sqrt(pi) u)), and 2|u| + 2/sqrt(pi) below 0.
double ScaledErfcSensitivity(double u) { return u >= 0 ? 1.2 : 2 * std::abs(u) + 1.2; }

ClosedFormValue WithoutLegs(const TermKernel& kernel, double tau) {
  if (kernel.plateauWidth > 0) {
    // Callers invert a plateau only after its end (before it, it is a step).
    if (kernel.poleCount == 0) return ClosedFormValue{true, 0.0, 0.0};
    return Unavailable();
  }
  switch (kernel.poleCount) {
    case 0:  // an impulse at 0: nothing after it
      return ClosedFormValue{true, 0.0, 0.0};
    case 1: {
      const int n = ExponentOfExp(-kernel.poles[0] * tau);
      const double value = ExpTimesPowerOfTwo(-kernel.poles[0] * tau, n);
      return ClosedFormValue{true, value, value * (ArithmeticRounding + Epsilon * kernel.poles[0] * tau), n};
    }
    case 2: {
      const double slow = std::fmin(kernel.poles[0], kernel.poles[1]);
      const double fast = std::fmax(kernel.poles[0], kernel.poles[1]);
      const double gap = fast - slow;
      // (exp(-slow tau) - exp(-fast tau)) / gap without cancellation.
      const double spread = gap == 0 ? tau : -std::expm1(-gap * tau) / gap;
      const int n = ExponentOfExp(-slow * tau);
      const double value = ExpTimesPowerOfTwo(-slow * tau, n) * spread;
      return ClosedFormValue{true, value,
                             value * (ArithmeticRounding + Epsilon * (slow + fast) * tau * 2), n};
    }
    default:
      return Unavailable();
  }
}

ClosedFormValue EndedPlateau(const Leg& leg, const TermKernel& kernel, double tau);

ClosedFormValue OneLeg(const Leg& leg, const TermKernel& kernel, double tau) {
  if (kernel.plateauWidth > 0)
    return kernel.poleCount == 0 ? EndedPlateau(leg, kernel, tau) : Unavailable();
  if (kernel.poleCount > 1) return Unavailable();
  const double v = leg.velocity, alpha = leg.dispersivity, R = leg.retardation;
  const double mu = leg.decay, L = leg.length;
  const double dispersion = alpha * v;
  const double spreadScale = 2 * std::sqrt(dispersion * R * tau);
  const double Z = (R * L - v * tau) / spreadScale;
  // Absolute error of Z (its numerator cancels at the front) and of Z^2.
  const double zError = Epsilon * ((R * L + v * tau) / spreadScale + 3 * std::abs(Z));
  const double commonExponent = -Z * Z - mu * tau;
  const double commonExponentError = 2 * std::abs(Z) * zError + Epsilon * (Z * Z + mu * tau) * 2;

  // Every exponential is formed relative to 2^n, n from the largest exponent.
  if (kernel.poleCount == 0) {
    const double tauCubed = tau * tau * tau;
    if (tauCubed >= DBL_MIN) {
      const int n = ExponentOfExp(commonExponent);
      const double value = L * std::sqrt(R) / (std::sqrt(Pi * dispersion * tauCubed) * 2) *
                           ExpTimesPowerOfTwo(commonExponent, n);
      return ClosedFormValue{true, value, value * (ArithmeticRounding + commonExponentError), n};
    }
    // So soon after the release tau^3 leaves the normal range: the factor
    // tau^(-3/2) joins the exponent as its logarithm, whose absolute
    // rounding becomes the value's relative error.
    const double logFactor =
        std::log(L * std::sqrt(R) / (std::sqrt(Pi * dispersion) * 2)) - 1.5 * std::log(tau);
    const double exponent = commonExponent + logFactor;
    const int n = ExponentOfExp(exponent);
    const double value = ExpTimesPowerOfTwo(exponent, n);
    const double exponentError = commonExponentError + Epsilon * 2 * (std::abs(logFactor) + 2);
    return ClosedFormValue{true, value, value * (ArithmeticRounding + exponentError), n};
  }

  const double k = kernel.poles[0];
  const double w = 4 * alpha * R * (mu - k) / v;
  const double peclet = L / (2 * alpha);
  if (1 + w < 0) {
    const double p = R * L / spreadScale;
    const double q = std::sqrt(-(1 + w)) * v * tau / spreadScale;
    const double real = FaddeevaReal(q, p);
    const int n = ExponentOfExp(commonExponent);
    const double value = ExpTimesPowerOfTwo(commonExponent, n) * real;
    // Re w is small beside |w| when q >> p; its accuracy is relative to |w|.
    const double relative = ArithmeticRounding + commonExponentError +
                            FaddeevaRelativeAccuracy * (1 + q / std::fmax(p, DBL_MIN)) +
                            Epsilon * 4 * (p + q) * (p + q);
    return ClosedFormValue{true, value, value * relative, n};
  }
  const double r = std::sqrt(1 + w);
  const double U1 = (R * L - r * v * tau) / spreadScale;
  const double U2 = (R * L + r * v * tau) / spreadScale;
  const double uError = Epsilon * 4 * (R * L + r * v * tau) / spreadScale;
  const double nearExponent = -k * tau - peclet * w / (1 + r);
  const int n = ExponentOfExp(U1 >= 0 ? commonExponent : std::fmax(commonExponent, nearExponent));
  const double far = 0.5 * ExpTimesPowerOfTwo(commonExponent, n) * ScaledErfc(U2);
  double farError = far * (ArithmeticRounding + commonExponentError + FaddeevaRelativeAccuracy +
                           ScaledErfcSensitivity(U2) * uError);
  double near, nearError;
  if (U1 >= 0) {
    near = 0.5 * ExpTimesPowerOfTwo(commonExponent, n) * ScaledErfc(U1);
    nearError = near * (ArithmeticRounding + commonExponentError + FaddeevaRelativeAccuracy +
                        ScaledErfcSensitivity(U1) * uError);
  } else {
    near = 0.5 * ExpTimesPowerOfTwo(nearExponent, n) * std::erfc(U1);
    nearError = near * (ArithmeticRounding + Epsilon * 4 * (k * tau + std::abs(peclet * w)) +
                        uError);
  }
  const double value = near + far;
  return ClosedFormValue{true, value, nearError + farError + Epsilon * value, n};
}

// A leg's step response S (the release 1 from 0 on) past its front (U1 < 0),
// as its shortfall from the steady state exp(P(1 - r)):  with erfc(U1) =
// 2 - erfc(-U1) and the squares completed as above,
//   C = exp(P(1 - r)) - S = 1/2 exp(-Z^2 - mu tau) [erfcx(-U1) - erfcx(U2)],
// positive (erfcx falls and U2 > -U1).  Long after the front C is far below
// S, and differences of S are differences of C without the cancellation.
struct StepShortfall {
  bool pastFront;
  double value, error;  // in units of 2^exponent
  int exponent;
};

StepShortfall ShortfallOfStep(const Leg& leg, double tau) {
  const double v = leg.velocity, alpha = leg.dispersivity, R = leg.retardation;
  const double mu = leg.decay, L = leg.length;
  const double spreadScale = 2 * std::sqrt(alpha * v * R * tau);
  const double r = std::sqrt(1 + 4 * alpha * R * mu / v);
  const double minusU1 = (r * v * tau - R * L) / spreadScale;
  if (!(minusU1 > 0)) return StepShortfall{false, 0.0, 0.0, 0};
  const double U2 = (R * L + r * v * tau) / spreadScale;
  const double Z = (R * L - v * tau) / spreadScale;
  const double zError = Epsilon * ((R * L + v * tau) / spreadScale + 3 * std::abs(Z));
  const double commonExponent = -Z * Z - mu * tau;
  const double commonExponentError = 2 * std::abs(Z) * zError + Epsilon * (Z * Z + mu * tau) * 2;
  const double uError = Epsilon * 4 * (R * L + r * v * tau) / spreadScale;
  const int n = ExponentOfExp(commonExponent);
  const double scale = 0.5 * ExpTimesPowerOfTwo(commonExponent, n);
  const double nearer = ScaledErfc(minusU1), farther = ScaledErfc(U2);
  const double value = scale * (nearer - farther);
  const double error =
      scale * (nearer * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(minusU1) * uError) +
               farther * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(U2) * uError) +
               Epsilon * (nearer + farther)) +
      std::abs(value) * (ArithmeticRounding + commonExponentError);
  return StepShortfall{true, value, error, n};
}

// A plateau of width W that has ended, through one leg: S(tau) - S(tau - W),
// as C(tau - W) - C(tau) once both times are past the front (the tail after
// the end, where the two step responses nearly cancel), else as it stands.
ClosedFormValue EndedPlateau(const Leg& leg, const TermKernel& kernel, double tau) {
  const double afterEnd = tau - kernel.plateauWidth;
  if (!(afterEnd > 0)) return Unavailable();  // callers invert a plateau only after its end
  const StepShortfall later = ShortfallOfStep(leg, tau);
  const StepShortfall earlier = ShortfallOfStep(leg, afterEnd);
  if (later.pastFront && earlier.pastFront) {
    const int shift = later.exponent - earlier.exponent;
    const double value = earlier.value - TimesPowerOfTwo(later.value, shift);
    return ClosedFormValue{true, value,
                           earlier.error + TimesPowerOfTwo(later.error, shift) +
                               Epsilon * std::abs(value),
                           earlier.exponent};
  }
  const double zero = 0.0;
  const TermKernel step{kernel.legs, kernel.legCount, &zero, 1, 0.0};
  const ClosedFormValue whole = OneLeg(leg, step, tau), part = OneLeg(leg, step, afterEnd);
  const int shift = part.exponent - whole.exponent;
  const double value = whole.value - TimesPowerOfTwo(part.value, shift);
  return ClosedFormValue{true, value,
                         whole.error + TimesPowerOfTwo(part.error, shift) + Epsilon * std::abs(value),
                         whole.exponent};
}

}  // namespace

ClosedFormValue EvaluateClosedForm(const TermKernel& kernel, double tau) {
  if (kernel.legCount == 0) return WithoutLegs(kernel, tau);
  if (kernel.legCount == 1 && kernel.legs[0].kind == LegKind::Dispersive)
    return OneLeg(kernel.legs[0], kernel, tau);
  return Unavailable();
}

}  // namespace velk::accurate
