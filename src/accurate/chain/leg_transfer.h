// The legs' transfer functions: exp(-P w/(1 + sqrt(1 + w))), written so for
// small w, with w(s) = (4 alpha/v) q(s), P = L/(2 alpha) and
//   dispersive        q = R y,                                   y = s + mu
//   matrix diffusion  q = R y + A sqrt(y) g(y),  A = theta_m sqrt(D_m R_m)/b,
//                     g = 1 (unlimited matrix) or tanh(d sqrt(R_m y/D_m))
//                     (Tang, Frind and Sudicky, Water Resour. Res. 17 (1981);
//                     Sudicky and Frind, Water Resour. Res. 18 (1982) for the
//                     matrix of depth d)
//   mobile-immobile   q = R y + beta omega y/(beta y + omega)
//                     (first-order exchange at rate omega with an immobile
//                     zone of capacity beta, after van Genuchten and
//                     Wierenga, Soil Sci. Soc. Am. J. 40 (1976); the decay mu
//                     acts alike in both zones, so y = s + mu throughout).
// A matrix of porosity 0 or an exchange of rate 0 leaves q = R y.
//
// Method: at complex nodes w is formed in the working precision; tanh(z) for
// Re z >= 0 as -expm1(-2z)/(2 + expm1(-2z)), which cannot overflow and keeps
// its relative accuracy near 0.  On the real
// axis (for the saddle point) w and its first two derivatives in s; the
// finite matrix's g near y = 0 from its series z tanh(c z) = c z^2 -
// c^3 z^4/3 + 2 c^5 z^6/15 (z = sqrt y), whose closed form cancels there,
// and left of y = 0 (where the finite matrix is analytic and its rightmost
// singularity lies) as -s tan(c s), s = sqrt(-y).
#ifndef VELK_ACCURATE_CHAIN_LEG_TRANSFER_H
#define VELK_ACCURATE_CHAIN_LEG_TRANSFER_H

#include <cmath>

#include "chain/chain_model.h"
#include "numeric/complex_number.h"

namespace velk::accurate {

// Below this |c sqrt(y)| the finite matrix's q' and q'' come from the series.
constexpr double MatrixSeriesBound = 1e-2;

template <class Real>
struct LegConstants {
  Real peclet, spread, decay;  // P, 4 alpha R/v, mu
  LegKind kind;
  Real wPerQ;                  // 4 alpha/v
  Real retardation, matrixCoefficient, matrixDepthFactor, exchangeRate, immobileCapacity;
};

template <class Real>
LegConstants<Real> MakeLegConstants(const Leg& leg) {
  LegConstants<Real> c;
  c.peclet = Real(leg.length) / (Real(2) * Real(leg.dispersivity));
  c.spread = Real(4) * Real(leg.dispersivity) * Real(leg.retardation) / Real(leg.velocity);
  c.decay = Real(leg.decay);
  c.kind = leg.kind;
  c.wPerQ = Real(4) * Real(leg.dispersivity) / Real(leg.velocity);
  c.retardation = Real(leg.retardation);
  // The matrix's constants from its parameters as given, in the working
  // precision: a late tail decays as exp(x tau) with x set by them, so their
  // rounding in double would move it by tau x times that rounding (about
  // 1e-13 at 1e-60 of the peak).  In double the same operations as the
  // reader's, bit for bit.
  if (leg.kind == LegKind::MatrixDiffusion) {
    using std::sqrt;
    c.matrixCoefficient = Real(leg.matrixPorosity) *
                          sqrt(Real(leg.matrixDiffusivity) * Real(leg.matrixRetardation)) /
                          Real(leg.halfAperture);
    c.matrixDepthFactor =
        Real(leg.matrixDepth) * sqrt(Real(leg.matrixRetardation) / Real(leg.matrixDiffusivity));
  } else {
    c.matrixCoefficient = Real(leg.matrixCoefficient);
    c.matrixDepthFactor = Real(leg.matrixDepthFactor);
  }
  c.exchangeRate = Real(leg.exchangeRate);
  c.immobileCapacity = Real(leg.immobileCapacity);
  return c;
}

// tanh(z) for Re z >= 0, as -expm1(-2z)/(2 + expm1(-2z)): it neither
// overflows nor loses its relative accuracy for small z.
template <class Real>
Complex<Real> Tanh(Complex<Real> z) {
  const Complex<Real> m = Expm1(Complex<Real>{Real(-2) * z.re, Real(-2) * z.im});
  return Complex<Real>{Real(0) - m.re, Real(0) - m.im} / (Complex<Real>{Real(2), Real(0)} + m);
}

// w(s) at a complex node.
template <class Real>
Complex<Real> LegW(const LegConstants<Real>& c, Complex<Real> s) {
  const Complex<Real> y = s + Complex<Real>{c.decay, Real(0)};
  switch (c.kind) {
    case LegKind::Dispersive:
      return c.spread * y;
    case LegKind::MatrixDiffusion: {
      const Complex<Real> root = PrincipalSqrt(y);
      Complex<Real> matrix = c.matrixCoefficient * root;
      if (c.matrixDepthFactor > Real(0)) matrix = matrix * Tanh(c.matrixDepthFactor * root);
      return c.wPerQ * (c.retardation * y + matrix);
    }
    case LegKind::MobileImmobile: {
      const Complex<Real> exchange =
          (c.immobileCapacity * c.exchangeRate) * y /
          (c.immobileCapacity * y + Complex<Real>{c.exchangeRate, Real(0)});
      return c.wPerQ * (c.retardation * y + exchange);
    }
  }
  return c.spread * y;
}

// w and its first two derivatives at a real x right of the leg's branch point.
struct RealW {
  double value, slope, curvature;
};

inline RealW LegWOnRealAxis(const Leg& leg, double x) {
  const double y = x + leg.decay;
  const double scale = 4 * leg.dispersivity / leg.velocity;
  const double R = leg.retardation;
  switch (leg.kind) {
    case LegKind::Dispersive:
      break;
    case LegKind::MatrixDiffusion: {
      const double A = leg.matrixCoefficient, c = leg.matrixDepthFactor;
      if (c == 0) {
        const double z = std::sqrt(y);
        return RealW{scale * (R * y + A * z), scale * (R + A / (2 * z)),
                     scale * (-A / (4 * y * z))};
      }
      if (c * std::sqrt(std::abs(y)) < MatrixSeriesBound) {
        return RealW{scale * (R * y + A * (c * y - c * c * c * y * y / 3)),
                     scale * (R + A * (c - 2 * c * c * c * y / 3 + 2 * std::pow(c, 5) * y * y / 5)),
                     scale * A * (-2 * c * c * c / 3 + 4 * std::pow(c, 5) * y / 5)};
      }
      if (y < 0) {
        // Left of -mu (a finite matrix is analytic there): with s = sqrt(-y),
        // q = R y - A s tan(c s); h = tan(c s) + c s sec^2(c s).
        const double s = std::sqrt(-y), t = std::tan(c * s), sec2 = 1 + t * t;
        const double h = t + c * s * sec2;
        const double hSlope = 2 * c * sec2 * (1 + c * s * t);
        return RealW{scale * (R * y - A * s * t), scale * (R + A * h / (2 * s)),
                     scale * (-A * (hSlope * s - h) / (4 * s * s * s))};
      }
      const double z = std::sqrt(y);
      const double t = std::tanh(c * z), sech2 = 1 - t * t;
      const double g1 = A * (t + c * z * sech2);                       // d(A z tanh(cz))/dz
      const double g2 = A * (2 * c * sech2 - 2 * c * c * z * sech2 * t);  // its second derivative
      return RealW{scale * (R * y + A * z * t), scale * (R + g1 / (2 * z)),
                   scale * ((g2 * z - g1) / (4 * z * z * z))};
    }
    case LegKind::MobileImmobile: {
      const double b = leg.immobileCapacity, w = leg.exchangeRate;
      const double d = b * y + w;
      return RealW{scale * (R * y + b * w * y / d), scale * (R + b * w * w / (d * d)),
                   scale * (-2 * b * b * w * w / (d * d * d))};
    }
  }
  return RealW{leg.spread * y, leg.spread, 0.0};
}

}  // namespace velk::accurate

#endif
