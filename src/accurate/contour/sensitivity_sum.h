// Derivatives of a term's inverse transform, summed on the same contour
// nodes as its value.
//
// Method: the derivative of f(tau) = L^-1[K](tau) with respect to a
// parameter p of K is L^-1[dK/dp] = L^-1[K * d(log K)/dp], so each node's
// term is multiplied by d(log K)/dp at that node and summed with the
// value's weights.  With a leg's exponent E = -P w/(1 + r), w = e (s + mu),
// e = 4 alpha R/v, r = sqrt(1 + w), P = L/(2 alpha):
//   dE/dL = E/L,          dE/dmu = -P e/(2 r),      dE/dR = -P w/(2 R r),
//   dE/dv = P w/(2 v r),  dE/dalpha = -E/alpha - P w/(2 alpha r);
// a pole 1/(s + k) contributes d/dk = -1/(s + k), and the time derivative
// is L^-1[s K] (f(0+) contributes only at tau = 0).  For a matrix or
// exchange leg, dE/dR and dE/dmu follow from dw/dR = (4 alpha/v) y and
// dw/dmu = (4 alpha/v) q'(y) (chain/leg_transfer.h), and their own
// parameters from dq/dA = sqrt(y) g, dq/dc = A y sech^2(c sqrt y) (matrix,
// with A and c as functions of them), dq/domega = beta^2 y^2/(beta y +
// omega)^2 and dq/dbeta = omega^2 y/(beta y + omega)^2.  Each derivative sum has
// the value's three error estimates, formed from its own terms.
#ifndef VELK_ACCURATE_CONTOUR_SENSITIVITY_SUM_H
#define VELK_ACCURATE_CONTOUR_SENSITIVITY_SUM_H

#include <cmath>
#include <limits>

#include "chain/leg_transfer.h"
#include "contour/contour_sum.h"

namespace velk::accurate {

// The parameters of a leg, in the order of its record.
enum class LegParameter { Velocity, Dispersivity, Retardation, Decay, Length };
constexpr int LegParameterCount = 5;

// A storage leg's own parameters, in the order of its record (elements 7...):
// half-aperture, porosity, matrix diffusivity, matrix retardation, depth;
// or exchange rate, immobile capacity.
constexpr int MatrixParameterCount = 5;
constexpr int ExchangeParameterCount = 2;
inline int StorageParameterCount(const Leg& leg) {
  return leg.kind == LegKind::MatrixDiffusion   ? MatrixParameterCount
         : leg.kind == LegKind::MobileImmobile ? ExchangeParameterCount
                                                : 0;
}

// Derivatives of one term: every leg's five parameters, every pole's rate,
// time, then the storage legs' own parameters.
constexpr int MaxSensitivities =
    MaxLegs * (LegParameterCount + MatrixParameterCount) + MaxPolesPerTerm + 1;

inline int LegSensitivity(int leg, LegParameter parameter) {
  return leg * LegParameterCount + static_cast<int>(parameter);
}
inline int PoleSensitivity(int legCount, int pole) { return legCount * LegParameterCount + pole; }
inline int TimeSensitivity(int legCount, int poleCount) {
  return legCount * LegParameterCount + poleCount;
}
inline int StorageSensitivity(const TermKernel& kernel, int leg, int parameter) {
  int index = kernel.legCount * LegParameterCount + kernel.poleCount + 1;
  for (int l = 0; l < leg; ++l) index += StorageParameterCount(kernel.legs[l]);
  return index + parameter;
}
inline int SensitivityCount(const TermKernel& kernel) {
  return StorageSensitivity(kernel, kernel.legCount, 0);
}

struct Sensitivity {
  double value;
  double error;  // absolute
};

// dq/dy of a matrix-diffusion or mobile-immobile leg at a complex y.
template <class Real>
Complex<Real> StorageSlope(const LegConstants<Real>& c, Complex<Real> y) {
  const Complex<Real> R{c.retardation, Real(0)};
  if (c.kind == LegKind::MobileImmobile) {
    const Complex<Real> d = c.immobileCapacity * y + Complex<Real>{c.exchangeRate, Real(0)};
    return R + (c.immobileCapacity * c.exchangeRate * c.exchangeRate) * (Complex<Real>{Real(1), Real(0)} / (d * d));
  }
  const Complex<Real> z = PrincipalSqrt(y);
  if (c.matrixDepthFactor > Real(0)) {
    const Complex<Real> t = Tanh(c.matrixDepthFactor * z);
    const Complex<Real> sech2 = Complex<Real>{Real(1), Real(0)} - t * t;
    return R + c.matrixCoefficient * ((t + c.matrixDepthFactor * z * sech2) / (Real(2) * z));
  }
  return R + c.matrixCoefficient * (Complex<Real>{Real(1), Real(0)} / (Real(2) * z));
}

template <class Real>
class SensitivitySums {
 public:
  static constexpr bool NeedsLegTerms = true;

  explicit SensitivitySums(const TermKernel& kernel) : kernel_(kernel), count_(SensitivityCount(kernel)) {
    using std::sqrt;
    for (int l = 0; l < kernel.legCount; ++l) {
      const Leg& leg = kernel.legs[l];
      constants_[l] = MakeLegConstants<Real>(leg);
      matrix_[l] = Matrix{Real(leg.halfAperture), Real(leg.matrixDiffusivity),
                          Real(leg.matrixRetardation),
                          sqrt(Real(leg.matrixDiffusivity) * Real(leg.matrixRetardation)) /
                              Real(leg.halfAperture),
                          sqrt(Real(leg.matrixRetardation) / Real(leg.matrixDiffusivity))};
    }
  }

  void Node(int k, const Complex<Real>& s, const Complex<Real>& term, const Complex<Real>* w,
            const Complex<Real>* root, const Real& exponentSize) {
    const Complex<Real> one{Real(1), Real(0)};
    int index = 0;
    for (int l = 0; l < kernel_.legCount; ++l) {
      const Leg& leg = kernel_.legs[l];
      const Complex<Real> exponent = (Real(0) - constants_[l].peclet) * (w[l] / (one + root[l]));
      const Complex<Real> slope = constants_[l].peclet * (w[l] / (Real(2) * root[l]));  // P w/(2 r)
      Add(k, index++, term * (Real(1) / Real(leg.velocity)) * slope, exponentSize);
      Add(k, index++, term * (Real(0) - Real(1) / Real(leg.dispersivity)) * (exponent + slope),
          exponentSize);
      if (leg.kind == LegKind::Dispersive) {
        Add(k, index++, term * (Real(0) - Real(1) / Real(leg.retardation)) * slope, exponentSize);
        Add(k, index++, term * ((Real(0) - constants_[l].peclet * constants_[l].spread / Real(2)) * (one / root[l])),
            exponentSize);
      } else {
        // dw/dR = (4 alpha/v) y and dw/dmu = (4 alpha/v) q'(y); dE = -P dw/(2 r).
        const Complex<Real> factor = (Real(0) - constants_[l].peclet * constants_[l].wPerQ / Real(2)) * (one / root[l]);
        const Complex<Real> y = s + Complex<Real>{constants_[l].decay, Real(0)};
        Add(k, index++, term * factor * y, exponentSize);
        Add(k, index++, term * factor * StorageSlope(constants_[l], y), exponentSize);
      }
      Add(k, index++, term * (Real(1) / Real(leg.length)) * exponent, exponentSize);
    }
    for (int j = 0; j < kernel_.poleCount; ++j)
      Add(k, index++,
          (Real(0) - Real(1)) * (term / (s + Complex<Real>{Real(kernel_.poles[j]), Real(0)})),
          exponentSize);
    Add(k, index++, term * s, exponentSize);
    for (int l = 0; l < kernel_.legCount; ++l) {
      const LegKind kind = kernel_.legs[l].kind;
      if (kind == LegKind::Dispersive) continue;
      // dE/dp = -P (4 alpha/v) (dq/dp) / (2 r).
      const Complex<Real> factor =
          (Real(0) - constants_[l].peclet * constants_[l].wPerQ / Real(2)) * (one / root[l]);
      const Complex<Real> y = s + Complex<Real>{constants_[l].decay, Real(0)};
      if (kind == LegKind::MobileImmobile) {
        const Real beta = constants_[l].immobileCapacity, omega = constants_[l].exchangeRate;
        const Complex<Real> d = beta * y + Complex<Real>{omega, Real(0)};
        const Complex<Real> d2 = d * d;
        Add(k, index++, term * factor * ((beta * beta) * (y * y) / d2), exponentSize);
        Add(k, index++, term * factor * ((omega * omega) * y / d2), exponentSize);
        continue;
      }
      // q = R y + A z g, z = sqrt(y), g = tanh(c z) (1 for an unlimited
      // matrix), A = theta sqrt(Dm Rm)/b, c = d sqrt(Rm/Dm).
      const Real A = constants_[l].matrixCoefficient, c = constants_[l].matrixDepthFactor;
      const Matrix& m = matrix_[l];
      const Complex<Real> z = PrincipalSqrt(y);
      Complex<Real> dqdA = z, dqdc{Real(0), Real(0)};
      if (c > Real(0)) {
        const Complex<Real> t = Tanh(c * z);
        dqdA = z * t;
        dqdc = A * (z * z) * (Complex<Real>{Real(1), Real(0)} - t * t);
      }
      auto add = [&](Real dA, Real dc) {
        Add(k, index++, term * factor * (dA * dqdA + dc * dqdc), exponentSize);
      };
      add(Real(0) - A / m.aperture, Real(0));                                  // b
      add(m.aperturelessCoefficient, Real(0));                                // theta_m
      add(A / (Real(2) * m.diffusivity), Real(0) - c / (Real(2) * m.diffusivity));  // D_m
      add(A / (Real(2) * m.retardation), c / (Real(2) * m.retardation));      // R_m
      add(Real(0), m.depthFactorPerDepth);                                    // d
    }
  }

  // The derivatives after the sum, with the value's weights: in units of
  // 2^ContourExponent(plan), as the value.
  void Finish(const ContourPlan& plan, Sensitivity* out) const {
    using std::abs;
    const Real weight = ContourWeight<Real>(plan) * ScaledMagnitude(plan, Real(0));
    const double contraction = DiscretisationContraction(plan);
    const double unitRoundoff = static_cast<double>(std::numeric_limits<Real>::epsilon());
    for (int i = 0; i < count_; ++i) {
      const Real fine = weight * (even_[i] + odd_[i]);
      const Real coarse = Real(2) * weight * even_[i];
      Real tail = 0;
      for (const Real& t : last_[i]) tail += t;
      out[i].value = static_cast<double>(fine);
      out[i].error = static_cast<double>(abs(fine - coarse)) * contraction +
                     static_cast<double>(weight * tail) +
                     unitRoundoff * static_cast<double>(weight * rounding_[i]);
    }
  }

 private:
  void Add(int k, int index, const Complex<Real>& term, const Real& exponentSize) {
    if (k % 2 == 0) even_[index] += term.re; else odd_[index] += term.re;
    const Real size = SizeBound(term);
    rounding_[index] += size * (Real(RoundingOperations + 4) + exponentSize);
    last_[index][k % TailRun] = size;
  }

  const TermKernel& kernel_;
  int count_;
  // A matrix leg's raw parameters and the partial derivatives of A and c
  // that do not vanish with them.
  struct Matrix {
    Real aperture, diffusivity, retardation;
    Real aperturelessCoefficient;  // dA/dtheta = sqrt(Dm Rm)/b
    Real depthFactorPerDepth;      // dc/dd = sqrt(Rm/Dm)
  };
  LegConstants<Real> constants_[MaxLegs];
  Matrix matrix_[MaxLegs];
  Real even_[MaxSensitivities] = {}, odd_[MaxSensitivities] = {}, rounding_[MaxSensitivities] = {};
  Real last_[MaxSensitivities][TailRun] = {};
};

}  // namespace velk::accurate

#endif
