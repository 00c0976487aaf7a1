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

// The quantities of one dispersive leg at tau that its value and its
// derivatives share.
struct LegForm {
  double v, alpha, R, mu, L;
  double spreadScale;  // 2 sqrt(K R tau)
  double Z, zError;    // the scaled distance and its absolute error
  double commonExponent, commonExponentError;  // -Z^2 - mu tau
};

LegForm MakeLegForm(const Leg& leg, double tau) {
  LegForm f;
  f.v = leg.velocity;
  f.alpha = leg.dispersivity;
  f.R = leg.retardation;
  f.mu = leg.decay;
  f.L = leg.length;
  const double dispersion = f.alpha * f.v;
  f.spreadScale = 2 * std::sqrt(dispersion * f.R * tau);
  f.Z = (f.R * f.L - f.v * tau) / f.spreadScale;
  // Absolute error of Z (its numerator cancels at the front) and of Z^2.
  f.zError = Epsilon * ((f.R * f.L + f.v * tau) / f.spreadScale + 3 * std::abs(f.Z));
  f.commonExponent = -f.Z * f.Z - f.mu * tau;
  f.commonExponentError = 2 * std::abs(f.Z) * f.zError + Epsilon * (f.Z * f.Z + f.mu * tau) * 2;
  return f;
}

// The two halves of the response to exp(-k tau) on the real branch (1 + w
// >= 0), each with its absolute error, in units of 2^exponent.  Where both
// carry the factor exp(-Z^2 - mu tau) (shared), its relative error
// (commonRelative) is common to them, and each half's own error is that of
// its erfcx alone (nearOwnError, farOwnError): a difference of the halves
// carries the common error only in proportion to itself.
struct RealBranch {
  double w, r, peclet;
  double near, nearError, far, farError;
  int exponent;
  bool shared;
  double commonRelative, nearOwnError, farOwnError;
};

// k tau = p + e exactly (Dekker's product, Veltkamp's split, no fused
// multiply-add).
void ExactProduct(double k, double tau, double* p, double* e) {
  constexpr double Splitter = 134217729.0;  // 2^27 + 1
  auto split = [](double x, double* high, double* low) {
    const double c = Splitter * x;
    *high = c - (c - x);
    *low = x - *high;
  };
  double kHigh, kLow, tHigh, tLow;
  split(k, &kHigh, &kLow);
  split(tau, &tHigh, &tLow);
  *p = k * tau;
  *e = ((kHigh * tHigh - *p) + kHigh * tLow + kLow * tHigh) + kLow * tLow;
}

// Products beyond these are left to the rounded forms (their parts would
// not be exact).
constexpr double ExactProductBound = 1e150;

// tauResidual: where not null, the exact time is tau + *tauResidual, and the
// near half past the front (U1 < 0) takes it, with k tau and the exponent's
// sum formed exactly: the release's exp(-k tau), which a late decline
// carries at hundreds, keeps its digits (*tookResidual).
RealBranch MakeRealBranch(const LegForm& f, double k, double tau,
                          const double* tauResidual = nullptr, bool* tookResidual = nullptr) {
  RealBranch b;
  b.w = 4 * f.alpha * f.R * (f.mu - k) / f.v;
  b.peclet = f.L / (2 * f.alpha);
  b.r = std::sqrt(1 + b.w);
  const double r = b.r, R = f.R, L = f.L, v = f.v, spreadScale = f.spreadScale;
  const double U1 = (R * L - r * v * tau) / spreadScale;
  const double U2 = (R * L + r * v * tau) / spreadScale;
  const double uError = Epsilon * 4 * (R * L + r * v * tau) / spreadScale;
  const double nearExponent = -k * tau - b.peclet * b.w / (1 + r);
  const double commonExponent = f.commonExponent;
  const int n = ExponentOfExp(U1 >= 0 ? commonExponent : std::fmax(commonExponent, nearExponent));
  b.exponent = n;
  b.far = 0.5 * ExpTimesPowerOfTwo(commonExponent, n) * ScaledErfc(U2);
  b.farError = b.far * (ArithmeticRounding + f.commonExponentError + FaddeevaRelativeAccuracy +
                        ScaledErfcSensitivity(U2) * uError);
  b.commonRelative = ArithmeticRounding + f.commonExponentError;
  b.farOwnError = b.far * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(U2) * uError);
  b.shared = U1 >= 0;
  if (U1 >= 0) {
    b.near = 0.5 * ExpTimesPowerOfTwo(commonExponent, n) * ScaledErfc(U1);
    b.nearError = b.near * (ArithmeticRounding + f.commonExponentError + FaddeevaRelativeAccuracy +
                            ScaledErfcSensitivity(U1) * uError);
    b.nearOwnError = b.near * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(U1) * uError);
  } else if (tauResidual && std::abs(k) < ExactProductBound && tau < ExactProductBound) {
    // exp(-(p + e) - k residual - q), q = P w/(1 + r): the sum -p - q = x + d
    // exactly (Knuth's two-sum), so exp(x) (1 - e - k residual + d).
    double p, e;
    ExactProduct(k, tau, &p, &e);
    const double q = b.peclet * b.w / (1 + r);
    const double x = -p - q;
    const double back = x + p;
    const double d = (-p - (x - back)) + (-q - back);
    b.near = 0.5 * ExpTimesPowerOfTwo(x, n) * (1 + (d - e - k * *tauResidual)) * std::erfc(U1);
    // |d ln erfc(u)/du| = 2 exp(-u^2)/(sqrt(pi) erfc(u)) < 1.2 exp(-u^2) for u < 0.
    b.nearError =
        b.near * (ArithmeticRounding + Epsilon * 4 * std::abs(q) + 1.2 * std::exp(-U1 * U1) * uError);
    b.nearOwnError = b.nearError;
    *tookResidual = true;
  } else {
    b.near = 0.5 * ExpTimesPowerOfTwo(nearExponent, n) * std::erfc(U1);
    b.nearError = b.near * (ArithmeticRounding + Epsilon * 4 * (k * tau + std::abs(b.peclet * b.w)) +
                            uError);
    b.nearOwnError = b.nearError;
  }
  return b;
}

ClosedFormValue EndedPlateau(const Leg& leg, const TermKernel& kernel, double tau);

ClosedFormValue OneLeg(const Leg& leg, const TermKernel& kernel, double tau,
                       const double* tauResidual = nullptr) {
  if (kernel.plateauWidth > 0)
    return kernel.poleCount == 0 ? EndedPlateau(leg, kernel, tau) : Unavailable();
  if (kernel.poleCount > 1) return Unavailable();
  const LegForm f = MakeLegForm(leg, tau);
  const double v = f.v, alpha = f.alpha, R = f.R, mu = f.mu, L = f.L;
  const double dispersion = alpha * v;
  const double spreadScale = f.spreadScale;
  const double commonExponent = f.commonExponent;
  const double commonExponentError = f.commonExponentError;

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
  bool tookResidual = false;
  const RealBranch b = MakeRealBranch(f, k, tau, tauResidual, &tookResidual);
  const double value = b.near + b.far;
  ClosedFormValue out{true, value, b.nearError + b.farError + Epsilon * value, b.exponent};
  out.tookResidual = tookResidual;
  return out;
}

// One derivative as a sum of parts, each known to an absolute error.
class PartSum {
 public:
  void Add(double part, double error) {
    value_ += part;
    error_ += error;
    size_ += std::abs(part);
  }
  // coefficient times a component known to componentError; the coefficient
  // is a short product or quotient of the parameters.  A common part also
  // carries the relative error common to all such parts (SetCommonRelative),
  // which applies to their sum.
  void AddProduct(double coefficient, double component, double componentError, bool common = false) {
    const double part = coefficient * component;
    Add(part, std::abs(coefficient) * componentError + CoefficientRounding * std::abs(part));
    if (common) common_ += part;
  }
  void SetCommonRelative(double relative) { commonRelative_ = relative; }
  double Error() const { return error_ + SumRounding * size_ + commonRelative_ * std::abs(common_); }
  // Known to the tolerance of its parts' size (what a contour's sum of the
  // same derivative is known to at best) or of the larger of it and the
  // value over |parameter|, or within logAbsoluteTarget over |parameter|
  // (value and logAbsoluteTarget in units of 2^exponent).
  bool Resolved(double tolerance, double value, double parameter, double logAbsoluteTarget,
                int exponent) const {
    const double scale = std::abs(value_) + (parameter != 0 ? std::abs(value / parameter) : 0.0);
    return Error() <= tolerance * std::fmax(size_, scale) ||
           (parameter != 0 && std::log(Error() * std::abs(parameter)) + exponent * Ln2 <= logAbsoluteTarget);
  }
  Sensitivity Result() const { return Sensitivity{value_, Error()}; }

 private:
  static constexpr double CoefficientRounding = 16 * DBL_EPSILON;
  static constexpr double SumRounding = 8 * DBL_EPSILON;
  double value_ = 0, error_ = 0, size_ = 0, common_ = 0, commonRelative_ = 0;
};

// Derivatives of one leg's closed form: the leg's five parameters in their
// record's order, then the pole's rate (if any), then tau.
constexpr int OneLegDerivatives = 7;

// The impulse response h: each derivative is h d(ln h)/dp, with (D = R L -
// v tau, S = R L + v tau, Q = 4 alpha v R tau, Z^2 = D^2/Q)
//   d ln h/dL = 1/L - 2 D R/Q,         d ln h/dR = 1/(2R) - D S/(Q R),
//   d ln h/dv = -1/(2v) + D S/(Q v),   d ln h/dalpha = (Z^2 - 1/2)/alpha,
//   d ln h/dmu = -tau,                 d ln h/dtau = -3/(2 tau) + D S/(Q tau) - mu;
// D S/Q is Z^2's derivative factored so that nothing large cancels.
void ImpulseDerivatives(const LegForm& f, const ClosedFormValue& h, double tau, PartSum* d) {
  const double D = f.R * f.L - f.v * tau, S = f.R * f.L + f.v * tau;
  const double Q = 4 * f.alpha * f.v * f.R * tau;
  const double dError = 2 * Epsilon * S;  // D's absolute error
  const double ratio = D * S / Q, ratioError = dError * S / Q + 4 * Epsilon * std::abs(ratio);
  const double zz = f.Z * f.Z, zzError = 2 * std::abs(f.Z) * f.zError + Epsilon * zz;
  // part x (absolute error xError) of d ln h/dp, times h.
  auto add = [&](PartSum& sum, double x, double xError) {
    sum.Add(x * h.value, std::abs(x) * h.error + std::abs(h.value) * xError +
                             2 * Epsilon * std::abs(x * h.value));
  };
  add(d[0], -0.5 / f.v, 0);
  add(d[0], ratio / f.v, ratioError / f.v);
  add(d[1], -0.5 / f.alpha, 0);
  add(d[1], zz / f.alpha, zzError / f.alpha);
  add(d[2], 0.5 / f.R, 0);
  add(d[2], -ratio / f.R, ratioError / f.R);
  add(d[3], -tau, 0);
  add(d[4], 1 / f.L, 0);
  const double slope = 2 * D * f.R / Q;
  add(d[4], -slope, 2 * dError * f.R / Q + 4 * Epsilon * std::abs(slope));
  add(d[6], -1.5 / tau, 0);
  add(d[6], ratio / tau, ratioError / tau);
  add(d[6], -f.mu, 0);
}

// The response f = near + far to exp(-k tau) on the real branch, written
// f = 1/2 exp(-k tau) [exp(a1) erfc(U1) + exp(a2) erfc(U2)] with a1,2 =
// P(1 -/+ r): each derivative is
//   -tau k' f + a1' near + a2' far - (2/sqrt(pi)) exp(-Z^2 - mu tau) p',
// as exp(-k tau + a1,2 - U1,2^2) = exp(-Z^2 - mu tau) for both halves and
// U1 + U2 = 2p, p = R L/(2 sqrt(K R tau)).  With r' = w'/(2r):
//   d/dtau = -k f + G p/tau,   G = exp(-Z^2 - mu tau)/sqrt(pi);
//   d/dk = -tau f + (L R/(r v)) (near - far),  d/dmu = -(L R/(r v)) (near - far);
//   d/dv = (P w/(2 r v)) (near - far) + G p/v,  d/dR = -(v/R) d/dv;
//   d/dalpha = (P w^2/(2 alpha r (1 + r)^2)) near - (P (1 + r)^2/(2 alpha r)) far + G p/alpha;
//   d/dL = (a1 near + a2 far)/L - 2 G p/L;
// the coefficients of alpha's written so that nothing cancels as w -> 0.
void PoleDerivatives(const LegForm& f, const RealBranch& b, double k, double tau, PartSum* d) {
  const double r = b.r, w = b.w, P = b.peclet;
  // Every part below but the near half off the shared branch carries the
  // common factor's error, which applies to their sum.
  const bool nearCommon = b.shared;
  const double value = b.near + b.far, gap = b.near - b.far;
  const double pairError = b.nearOwnError + b.farOwnError;
  // G p in the value's units.
  const double gauss = ExpTimesPowerOfTwo(f.commonExponent, b.exponent) / std::sqrt(Pi);
  const double gp = gauss * (f.R * f.L / f.spreadScale);
  const double lrv = f.L * f.R / (r * f.v);
  const double pw = P * w;
  auto near = [&](PartSum& sum, double coefficient) {
    sum.AddProduct(coefficient, b.near, b.nearOwnError, nearCommon);
  };
  auto far = [&](PartSum& sum, double coefficient) { sum.AddProduct(coefficient, b.far, b.farOwnError, true); };
  // The pair (value or gap): off the shared branch its parts are taken apart.
  auto pair = [&](PartSum& sum, double coefficient, double sign) {
    if (nearCommon) {
      sum.AddProduct(coefficient, sign > 0 ? value : gap, pairError, true);
    } else {
      near(sum, coefficient);
      far(sum, sign * coefficient);
    }
  };
  auto gaussian = [&](PartSum& sum, double coefficient) { sum.AddProduct(coefficient, gp, 0.0, true); };
  for (int p = 0; p < OneLegDerivatives; ++p) d[p].SetCommonRelative(b.commonRelative);
  pair(d[0], pw / (2 * r * f.v), -1);
  gaussian(d[0], 1 / f.v);
  near(d[1], pw * w / (2 * f.alpha * r * (1 + r) * (1 + r)));
  far(d[1], -P * (1 + r) * (1 + r) / (2 * f.alpha * r));
  gaussian(d[1], 1 / f.alpha);
  pair(d[2], -pw / (2 * r * f.R), -1);
  gaussian(d[2], -1 / f.R);
  pair(d[3], -lrv, -1);
  near(d[4], -pw / ((1 + r) * f.L));
  far(d[4], P * (1 + r) / f.L);
  gaussian(d[4], -2 / f.L);
  pair(d[5], -tau, 1);
  pair(d[5], lrv, -1);
  pair(d[6], -k, 1);
  gaussian(d[6], 1 / tau);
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
  const LegForm f = MakeLegForm(leg, tau);
  const double r = std::sqrt(1 + 4 * f.alpha * f.R * f.mu / f.v);
  const double minusU1 = (r * f.v * tau - f.R * f.L) / f.spreadScale;
  if (!(minusU1 > 0)) return StepShortfall{false, 0.0, 0.0, 0};
  const double U2 = (f.R * f.L + r * f.v * tau) / f.spreadScale;
  const double uError = Epsilon * 4 * (f.R * f.L + r * f.v * tau) / f.spreadScale;
  const int n = ExponentOfExp(f.commonExponent);
  const double scale = 0.5 * ExpTimesPowerOfTwo(f.commonExponent, n);
  const double nearer = ScaledErfc(minusU1), farther = ScaledErfc(U2);
  const double value = scale * (nearer - farther);
  const double error =
      scale * (nearer * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(minusU1) * uError) +
               farther * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(U2) * uError) +
               Epsilon * (nearer + farther)) +
      std::abs(value) * (ArithmeticRounding + f.commonExponentError);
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

ClosedFormValue EvaluateClosedFormAtExactTime(const TermKernel& kernel, double tau,
                                              double tauResidual) {
  if (kernel.legCount == 1 && kernel.legs[0].kind == LegKind::Dispersive &&
      kernel.plateauWidth == 0 && kernel.poleCount == 1)
    return OneLeg(kernel.legs[0], kernel, tau, &tauResidual);
  if (kernel.legCount != 0 || kernel.plateauWidth > 0 || kernel.poleCount != 1)
    return EvaluateClosedForm(kernel, tau);
  // exp(-k (tau + tauResidual)) with k tau = p + e exactly: exp(-p) (1 - e -
  // k tauResidual), the rest far below the unit roundoff.
  const double k = kernel.poles[0];
  const double p = k * tau;
  if (!(p < ScaledExpArgumentLimit) || k > ExactProductBound || tau > ExactProductBound)
    return EvaluateClosedForm(kernel, tau);
  double exactP, e;
  ExactProduct(k, tau, &exactP, &e);
  const int n = ExponentOfExp(-p);
  const double value = ExpTimesPowerOfTwo(-p, n) * (1 - (e + k * tauResidual));
  ClosedFormValue out{true, value, value * ArithmeticRounding, n};
  out.tookResidual = true;
  return out;
}

ClosedFormValue EvaluateClosedForm(const TermKernel& kernel, double tau) {
  if (kernel.legCount == 0) return WithoutLegs(kernel, tau);
  if (kernel.legCount == 1 && kernel.legs[0].kind == LegKind::Dispersive)
    return OneLeg(kernel.legs[0], kernel, tau);
  return Unavailable();
}

ClosedFormValue EvaluateClosedFormWithSensitivities(const TermKernel& kernel, double tau,
                                                    double tolerance, Sensitivity* sensitivities,
                                                    double logAbsoluteTarget, bool withRates) {
  if (kernel.plateauWidth > 0) return Unavailable();
  if (kernel.legCount == 0) {
    // A pole's exp(-k tau): d/dk = -tau f, d/dtau = -k f.
    if (kernel.poleCount != 1) return Unavailable();
    const ClosedFormValue f = WithoutLegs(kernel, tau);
    const double k = kernel.poles[0];
    auto scaled = [&](double factor) {
      return Sensitivity{factor * f.value, std::abs(factor) * (f.error + 2 * Epsilon * f.value)};
    };
    sensitivities[PoleSensitivity(0, 0)] = scaled(-tau);
    sensitivities[TimeSensitivity(0, 1)] = scaled(-k);
    return f;
  }
  if (kernel.legCount != 1 || kernel.legs[0].kind != LegKind::Dispersive || kernel.poleCount > 1)
    return Unavailable();
  const Leg& leg = kernel.legs[0];
  const LegForm form = MakeLegForm(leg, tau);
  PartSum parts[OneLegDerivatives];
  ClosedFormValue value;
  if (kernel.poleCount == 0) {
    value = OneLeg(leg, kernel, tau);
    ImpulseDerivatives(form, value, tau, parts);
  } else {
    const double k = kernel.poles[0];
    if (1 + 4 * form.alpha * form.R * (form.mu - k) / form.v <= 0) return Unavailable();
    const RealBranch b = MakeRealBranch(form, k, tau);
    value = ClosedFormValue{true, b.near + b.far, b.nearError + b.farError + Epsilon * (b.near + b.far),
                            b.exponent};
    PoleDerivatives(form, b, k, tau, parts);
  }
  if (!(value.error <= tolerance * std::abs(value.value) ||
        std::log(value.error) + value.exponent * Ln2 <= logAbsoluteTarget))
    return Unavailable();
  const double parameters[OneLegDerivatives] = {form.v, form.alpha, form.R, form.mu, form.L,
                                                kernel.poleCount > 0 ? kernel.poles[0] : 0.0, tau};
  for (int p = 0; p < OneLegDerivatives; ++p)
    if (p != 5 || (kernel.poleCount > 0 && withRates))
      if (!parts[p].Resolved(tolerance, value.value, parameters[p], logAbsoluteTarget, value.exponent))
        return Unavailable();
  for (int p = 0; p < LegParameterCount; ++p)
    sensitivities[LegSensitivity(0, static_cast<LegParameter>(p))] = parts[p].Result();
  if (kernel.poleCount > 0)
    sensitivities[PoleSensitivity(1, 0)] = withRates ? parts[5].Result() : Sensitivity{0.0, INFINITY};
  sensitivities[TimeSensitivity(1, kernel.poleCount)] = parts[6].Result();
  return value;
}

// C = 1/2 G [erfcx(-U1) - erfcx(U2)] is S's form with its near half
// -1/2 G erfcx(-U1) in place of 1/2 exp(a1) erfc(U1) and the sign turned:
// the steady state exp(a1) drops out of every derivative, and
//   dC/dp = a1' cnear - a2' far + 2 G p',  cnear = 1/2 G erfcx(-U1),
// which are PoleDerivatives' with near = -cnear, negated.
ClosedFormValue EvaluateStepShortfallWithSensitivities(const TermKernel& kernel, double tau,
                                                       Sensitivity* sensitivities) {
  if (kernel.plateauWidth > 0 || kernel.legCount != 1 ||
      kernel.legs[0].kind != LegKind::Dispersive || kernel.poleCount != 1 || kernel.poles[0] != 0)
    return Unavailable();
  const Leg& leg = kernel.legs[0];
  const StepShortfall c = ShortfallOfStep(leg, tau);
  if (!c.pastFront) return Unavailable();
  const LegForm f = MakeLegForm(leg, tau);
  RealBranch b;
  b.w = 4 * f.alpha * f.R * f.mu / f.v;
  b.peclet = f.L / (2 * f.alpha);
  b.r = std::sqrt(1 + b.w);
  const double minusU1 = (b.r * f.v * tau - f.R * f.L) / f.spreadScale;
  const double U2 = (f.R * f.L + b.r * f.v * tau) / f.spreadScale;
  const double uError = Epsilon * 4 * (f.R * f.L + b.r * f.v * tau) / f.spreadScale;
  b.exponent = c.exponent;
  const double half = 0.5 * ExpTimesPowerOfTwo(f.commonExponent, b.exponent);
  b.near = -half * ScaledErfc(minusU1);
  b.far = half * ScaledErfc(U2);
  b.shared = true;
  b.commonRelative = ArithmeticRounding + f.commonExponentError;
  b.nearOwnError = std::abs(b.near) * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(minusU1) * uError);
  b.farOwnError = b.far * (FaddeevaRelativeAccuracy + ScaledErfcSensitivity(U2) * uError);
  b.nearError = std::abs(b.near) * b.commonRelative + b.nearOwnError;
  b.farError = b.far * b.commonRelative + b.farOwnError;
  PartSum parts[OneLegDerivatives];
  PoleDerivatives(f, b, 0.0, tau, parts);
  auto turned = [](const PartSum& p) {
    const Sensitivity s = p.Result();
    return Sensitivity{-s.value, s.error};
  };
  for (int p = 0; p < LegParameterCount; ++p)
    sensitivities[LegSensitivity(0, static_cast<LegParameter>(p))] = turned(parts[p]);
  sensitivities[PoleSensitivity(1, 0)] = Sensitivity{0.0, INFINITY};
  sensitivities[TimeSensitivity(1, 1)] = turned(parts[6]);
  return ClosedFormValue{true, c.value, c.error, c.exponent};
}

}  // namespace velk::accurate
