// Every member's outflow of a decay chain at the nodes of a shared parabola
// (decay/member_window.h), in double, with each leg's exponents taken
// relative to their values at the parabola's crossing x, so that double's
// rounding of a node's exponent grows with the node's distance from the
// crossing and not with the size of the leg's exponents or of x tau.
//
// Method.  A leg's exponent for member n is E_n(s) = P (1 - r_n(s)), r_n =
// sqrt(1 + w q_n), q_n = R_n (s + lambda_n).  At the crossing the least
// damped member ref of each leg gives E_ref(x), formed once in double-double
// and carried in the window's scale.  At a node s = x + o:
//   E_n(s) - E_n(x) = -P w R_n o / (r_n(s) + r_n(x)),
//   E_n(x) - E_ref(x) = -P w (q_n(x) - q_ref(x)) / (r_n(x) + r_ref(x)),
// and of the first the linear part -P w R_ref o / (2 r_ref(x)), summed over
// the legs and with tau o into the window's slope B o (B = tau - sum_l P w
// R_ref / (2 r_ref(x)) formed in double-double, small near the saddle
// point), leaves P (w R_ref o)^2 / (2 r_ref(x) (r_ref(s) + r_ref(x))^2); the
// node's least damped member n* adds E_n*(s) - E_ref(s) = -P w (q_n*(s) -
// q_ref(s)) / (r_n*(s) + r_ref(s)), and the other members' transfer relative to
// n*'s is h(z_n), h(z) = exp(-P w z / (sqrt(r*^2 + w z) + r*)), r* =
// r_n*(s), at z_n = q_n(s) - q_n*(s) = (q_n(x) - q_n*(x)) + (R_n - R_n*) o:
// h is g(q_n* + z) / g(q_n*), so its divided differences at the z_n are
// g's at the q_n over g(q_n*) (decay/divided_differences.h), and none of
// these parts is large where the terms are.  The source's release
// transforms are those of decay/member_transforms.h.
#ifndef VELK_ACCURATE_DECAY_CENTRED_MEMBER_TRANSFORMS_H
#define VELK_ACCURATE_DECAY_CENTRED_MEMBER_TRANSFORMS_H

#include <cmath>
#include <limits>

#include "decay/decay_chain_model.h"
#include "decay/divided_differences.h"
#include "decay/member_transforms.h"
#include "numeric/complex_number.h"
#include "numeric/double_double.h"

namespace velk::accurate {

// h(z) = exp(-P w z / (sqrt(base + w z) + root)), base = r*^2, and what
// DividedDifferences asks of it.
struct CentredLegFunction {
  double peclet, wPerQ;
  Complex<double> base, root;
  Complex<double> values[MaxDecayMembers];
  double rounding[MaxDecayMembers];  // in unit roundoffs

  Complex<double> NodeValue(int i) const { return values[i]; }
  double NodeRounding(int i) const { return rounding[i]; }
  Complex<double> Exponent(Complex<double> z) const {
    const Complex<double> u = PrincipalSqrt(base + wPerQ * z);
    return (-peclet) * (wPerQ * z / (u + root));
  }
  Complex<double> Value(Complex<double> z) const { return Exp(Exponent(z)); }
  // The relative rounding of the series about c, which all its coefficients
  // share with a_0 = h(c).
  double SeriesRounding(Complex<double> c) const {
    return 4 + DecayLegExponentRounding * SizeBound(Exponent(c));
  }
  // As LegFunction's, with u_c = sqrt(base + w c).
  double Scale(Complex<double> c) const {
    const double u = Modulus(PrincipalSqrt(base + wPerQ * c));
    return std::fmin(2 * u / (peclet * wPerQ), u * u / wPerQ);
  }
  void Taylor(Complex<double> c, int known, int count, Complex<double>* a) const {
    const Complex<double> one{1.0, 0.0};
    const Complex<double> u = PrincipalSqrt(base + wPerQ * c);
    const Complex<double> ratio = wPerQ * (one / (u * u));
    Complex<double> e[MaxTaylorTerms];
    double binomial = 1;
    Complex<double> power = one;
    if (known == 0) a[0] = Value(c);
    for (int k = 1; k < count; ++k) {
      binomial = binomial * (0.5 - (k - 1)) / k;
      power = power * ratio;
      e[k] = (-peclet * binomial) * (u * power);
      if (k < known) continue;
      Complex<double> sum{0.0, 0.0};
      for (int j = 1; j <= k; ++j) sum = sum + static_cast<double>(j) * (e[j] * a[k - j]);
      a[k] = sum * (1.0 / k);
    }
  }
};

// What every node of one parabola shares: the legs at its crossing x.
struct CentredCrossing {
  double crossing;
  int first, count;
  // Per leg and member n - first: 1 + w q_n(x), r_n(x), q_n(x) - q_ref(x)
  // and E_n(x) - E_ref(x).
  double base[MaxLegs][MaxDecayMembers], root[MaxLegs][MaxDecayMembers];
  double offset[MaxLegs][MaxDecayMembers], relative[MaxLegs][MaxDecayMembers];
  // sum over the legs of E_ref(x), and of the linear parts' coefficients
  // -P w R_ref / (2 r_ref(x)), in double-double.
  DoubleDouble exponent, slope;
  int reference[MaxLegs];
};

// x right of every singular point of members first..first+count-1.
inline void PrepareCentredCrossing(const DecayChain& chain, int first, int count, double x,
                                   CentredCrossing* c) {
  using DD = DoubleDouble;
  c->crossing = x;
  c->first = first;
  c->count = count;
  c->exponent = DD(0);
  c->slope = DD(0);
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    // P and w in double-double too: rounded to doubles they would move a
    // steep leg's exponent by its size times double's rounding.
    const DD w = DD(4) * DD(leg.dispersivity) / DD(leg.velocity);
    const DD P = DD(leg.length) / (DD(2) * DD(leg.dispersivity));
    DD q[MaxDecayMembers], exponent[MaxDecayMembers], roots[MaxDecayMembers];
    int reference = 0;
    for (int n = 0; n < count; ++n) {
      q[n] = DD(leg.retardation[first + n]) * (DD(x) + DD(chain.members[first + n].decay));
      const DD base = DD(1) + w * q[n];
      const DD root = sqrt(base);
      exponent[n] = DD(0) - P * (w * q[n] / (DD(1) + root));
      roots[n] = root;
      c->base[l][n] = static_cast<double>(base);
      c->root[l][n] = static_cast<double>(root);
      if (exponent[n] > exponent[reference]) reference = n;
    }
    for (int n = 0; n < count; ++n) {
      c->offset[l][n] = static_cast<double>(q[n] - q[reference]);
      c->relative[l][n] = static_cast<double>(exponent[n] - exponent[reference]);
    }
    c->exponent = c->exponent + exponent[reference];
    c->slope = c->slope - P * w * DD(leg.retardation[first + reference]) / (DD(2) * roots[reference]);
    c->reference[l] = reference;
  }
}

// The members' transforms at s = x + offset, relative to
// exp(crossing.exponent + slope * offset + out->exponent), slope the
// crossing's; out->exponentSize in unit roundoffs of double.
inline void EvaluateCentredMemberTransforms(const DecayChain& chain, const CentredCrossing& crossing,
                                            Complex<double> offset, MemberTransforms<double>* out) {
  const int first = crossing.first, count = crossing.count;
  const Complex<double> s{crossing.crossing + offset.re, offset.im};
  Complex<double> x[MaxDecayMembers];
  double xError[MaxDecayMembers];
  ReleaseTransforms(chain, first, count, s, x, xError);

  out->exponent = Complex<double>{0.0, 0.0};
  out->exponentSize = 0;
  Complex<double>* y = out->values;
  double* yError = out->errors;
  for (int n = 0; n < count; ++n) y[n] = x[n], yError[n] = xError[n];
  const double offsetSize = SizeBound(offset);
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double P = leg.peclet, w = leg.wPerQ;
    Complex<double> root[MaxDecayMembers] = {}, change[MaxDecayMembers], total[MaxDecayMembers];
    int star = 0;
    for (int n = 0; n < count; ++n) {
      const double R = leg.retardation[first + n];
      const Complex<double> along = (w * R) * offset;
      root[n] = PrincipalSqrt(Complex<double>{crossing.base[l][n] + along.re, along.im});
      change[n] = (-P) * (along / Complex<double>{root[n].re + crossing.root[l][n], root[n].im});
      total[n] = Complex<double>{change[n].re + crossing.relative[l][n], change[n].im};
      if (total[n].re > total[star].re) star = n;
    }
    // The reference member's change beyond its linear part, and the node's
    // least damped member's exponent relative to the reference's.
    const int ref = crossing.reference[l];
    const double refR = leg.retardation[first + ref];
    const Complex<double> along = (w * refR) * offset;
    const Complex<double> rootSum{root[ref].re + crossing.root[l][ref], root[ref].im};
    const Complex<double> beyond =
        (P / (2 * crossing.root[l][ref])) * (along * along / (rootSum * rootSum));
    Complex<double> switched{0.0, 0.0};
    if (star != ref) {
      const double gap = leg.retardation[first + star] - refR;
      const Complex<double> z{crossing.offset[l][star] + gap * offset.re, gap * offset.im};
      switched = (-P) * (w * z / (root[star] + root[ref]));
    }
    CentredLegFunction h;
    h.peclet = P;
    h.wPerQ = w;
    h.root = root[star];
    h.base = root[star] * root[star];
    Complex<double> nodes[MaxDecayMembers];
    double couplings[MaxDecayMembers];
    const double starR = leg.retardation[first + star];
    for (int n = 0; n < count; ++n) {
      const DecayMember& member = chain.members[first + n];
      const double R = leg.retardation[first + n];
      const double gap = R - starR;
      const double fixed = crossing.offset[l][n] - crossing.offset[l][star];
      nodes[n] = Complex<double>{fixed + gap * offset.re, gap * offset.im};
      couplings[n] = member.branching * R * member.decay;
      const Complex<double> exponent =
          n == star ? Complex<double>{0.0, 0.0}
                    : (-P) * (w * nodes[n] / (root[n] + root[star]));
      h.values[n] = Exp(exponent);
      // z_n's own rounding, through -P w / (r_n + r*), and the exponent's.
      const double nodeSize = std::abs(crossing.offset[l][n]) + std::abs(crossing.offset[l][star]) +
                              2 * std::abs(gap) * offsetSize;
      h.rounding[n] = 4 + DecayLegExponentRounding * SizeBound(exponent) +
                      (n == star ? 0.0 : P * w * nodeSize / Modulus(root[n] + root[star]));
    }
    Complex<double> inflow[MaxDecayMembers];
    double inflowError[MaxDecayMembers];
    for (int n = 0; n < count; ++n) inflow[n] = y[n], inflowError[n] = yError[n];
    ApplyBidiagonalFunction(h, nodes, couplings, count, inflow, inflowError, y, yError);
    out->exponent = out->exponent + beyond + switched;
    out->exponentSize += DecayLegExponentRounding * (SizeBound(beyond) + SizeBound(switched));
  }
}

}  // namespace velk::accurate

#endif
