// Every member's outflow of a decay chain in the Laplace domain, at one
// complex s, in any working precision (decay/decay_chain_model.h gives the
// chain's equations).
//
// Method: the source's release transforms by forward substitution of its
// triangular system, (s + lambda_n + k_n) Mhat_n = M_n(t0) +
// f_{n-1} lambda_{n-1} Mhat_{n-1}, release a k_n Mhat_n (no cancellation at
// any s); then each leg's g(Q) applied to the vector through the divided
// differences of g (decay/divided_differences.h).  Each leg's values are
// taken relative to the exponent of its least damped member, which joins a
// shared exponent, so that a steep leg's tiny factors neither underflow nor
// lose their ratios.  Every value carries an absolute error bound relative
// to exp(exponent), and the evaluation counts its work in the work
// budget's units (numeric/work_budget.h), in double precision.
#ifndef VELK_ACCURATE_DECAY_MEMBER_TRANSFORMS_H
#define VELK_ACCURATE_DECAY_MEMBER_TRANSFORMS_H

#include <cmath>
#include <limits>

#include "decay/decay_chain_model.h"
#include "decay/divided_differences.h"
#include "numeric/complex_number.h"

namespace velk::accurate {

// Relative rounding, in unit roundoffs, of a leg's exponent -P w q/(1 + root):
// q, w, the root, the sum, the quotient and the product.
constexpr double DecayLegExponentRounding = 8.0;
// The work of a member's release transform and of a member's exponent at
// one leg (its square root, quotient and exponential), in units.
constexpr double ReleaseWork = 3.0;
constexpr double LegExponentWork = 25.0;

// g(q) = exp(P (1 - sqrt(1 + w q)) - reference) and what
// DividedDifferences asks of it.
template <class Real>
struct LegFunction {
  Real peclet, wPerQ;
  Complex<Real> reference;
  // At the nodes: the exponents, and g there.
  Complex<Real> exponents[MaxDecayMembers];
  Complex<Real> values[MaxDecayMembers];

  Complex<Real> NodeValue(int i) const { return values[i]; }
  double NodeRounding(int i) const {
    return 4 + DecayLegExponentRounding *
                   static_cast<double>(SizeBound(exponents[i]) + SizeBound(reference));
  }

  Complex<Real> Exponent(Complex<Real> q) const {
    const Complex<Real> one{Real(1), Real(0)};
    const Complex<Real> w = wPerQ * q;
    return (Real(0) - peclet) * (w / (one + PrincipalSqrt(one + w)));
  }
  Complex<Real> Value(Complex<Real> q) const { return Exp(Exponent(q) - reference); }
  double SeriesRounding(Complex<Real> c) const {
    return 4 + DecayLegExponentRounding *
                   static_cast<double>(SizeBound(Exponent(c)) + SizeBound(reference));
  }
  // The smaller of 1/|(log g)'| = 2|u|/(P w) and the distance |u|^2/w to the
  // branch point, u = sqrt(1 + w c).
  double Scale(Complex<Real> c) const {
    const Complex<Real> one{Real(1), Real(0)};
    const double u = static_cast<double>(Modulus(PrincipalSqrt(one + wPerQ * c)));
    const double w = static_cast<double>(wPerQ), p = static_cast<double>(peclet);
    return std::fmin(2 * u / (p * w), u * u / w);
  }
  // u(c + t) = u_c sum_k binom(1/2, k) (w t/u_c^2)^k, so the exponent's
  // coefficients are e_k = -P u_c binom(1/2, k) (w/u_c^2)^k (k >= 1), and
  // exp of the series by a_k = (1/k) sum_{j=1}^k j e_j a_{k-j}.
  void Taylor(Complex<Real> c, int known, int count, Complex<Real>* a) const {
    const Complex<Real> one{Real(1), Real(0)};
    const Complex<Real> u = PrincipalSqrt(one + wPerQ * c);
    const Complex<Real> ratio = wPerQ * (one / (u * u));
    Complex<Real> e[MaxTaylorTerms];
    Real binomial(1);
    Complex<Real> power = one;
    if (known == 0) a[0] = Value(c);
    for (int k = 1; k < count; ++k) {
      binomial = binomial * (Real(0.5) - Real(k - 1)) / Real(k);
      power = power * ratio;
      e[k] = (Real(0) - peclet * binomial) * (u * power);
      if (k < known) continue;
      Complex<Real> sum{Real(0), Real(0)};
      for (int j = 1; j <= k; ++j) sum = sum + Real(j) * (e[j] * a[k - j]);
      a[k] = sum * (Real(1) / Real(k));
    }
  }
};

// exp(-t0 z) at the decay constants: the source's ingrowth before its start.
struct IngrowthFunction {
  double startTime;
  const Complex<double>* nodes;
  Complex<double> Value(Complex<double> z) const {
    return Complex<double>{std::exp(-startTime * z.re), 0.0};
  }
  Complex<double> NodeValue(int i) const { return Value(nodes[i]); }
  double NodeRounding(int i) const { return 2 + 2 * startTime * std::abs(nodes[i].re); }
  double SeriesRounding(Complex<double> c) const { return 2 + 2 * startTime * std::abs(c.re); }
  double Scale(Complex<double>) const {
    return startTime > 0 ? 1 / startTime : std::numeric_limits<double>::infinity();
  }
  void Taylor(Complex<double> c, int known, int count, Complex<double>* a) const {
    if (known == 0) a[0] = Value(c);
    for (int k = known > 1 ? known : 1; k < count; ++k)
      a[k] = Complex<double>{a[k - 1].re * (-startTime) / k, 0.0};
  }
};

template <class Real>
struct MemberTransforms {
  Complex<Real> exponent;  // every value is relative to exp(exponent)
  double exponentSize;     // the exponent's absolute rounding, in unit roundoffs
  Complex<Real> values[MaxDecayMembers];
  double errors[MaxDecayMembers];
  double work;  // in the work budget's units, in double precision
};

// The source's release transforms a k_n Mhat_n of members
// first..first+count-1 at s, x[0..count-1], with their absolute errors.
template <class Real>
void ReleaseTransforms(const DecayChain& chain, int first, int count, Complex<Real> s,
                       Complex<Real>* x, double* xError) {
  const double epsilon = static_cast<double>(std::numeric_limits<Real>::epsilon());
  const double sSize = static_cast<double>(SizeBound(s));
  Complex<Real> released{Real(0), Real(0)};  // Mhat of the member before
  double releasedError = 0;
  for (int n = 0; n < count; ++n) {
    const DecayMember& member = chain.members[first + n];
    Complex<Real> feed{Real(chain.startInventory[first + n]), Real(0)};
    double feedError = chain.startInventory[first + n] * chain.startInventoryError[first + n];
    if (n > 0) {
      const DecayMember& parent = chain.members[first + n - 1];
      const Real coupling = Real(parent.branching) * Real(parent.decay);
      feed = feed + coupling * released;
      feedError += static_cast<double>(coupling) * releasedError +
                   2 * epsilon * static_cast<double>(SizeBound(feed));
    }
    const Complex<Real> denominator = s + Complex<Real>{Real(member.decay) + Real(member.rate), Real(0)};
    const double denominatorSize = static_cast<double>(Modulus(denominator));
    released = feed / denominator;
    const double releasedSize = static_cast<double>(SizeBound(released));
    releasedError = feedError / denominatorSize +
                    epsilon * releasedSize * (4 + (sSize + member.decay + member.rate) / denominatorSize);
    // k Mhat first (at most the inventory: Mhat holds 1/(s + k + lambda)),
    // then a: a k alone may leave the double range where a k Mhat does not
    // (a and k of 1e-200 with M of 1e250, or of 1e300 with M of 1).
    const Real amplitude(chain.releaseAmplitude), rate(member.rate);
    x[n] = (rate * released) * amplitude;
    xError[n] = (static_cast<double>(rate) * releasedError) * static_cast<double>(amplitude) +
                2 * epsilon * static_cast<double>(SizeBound(x[n]));
  }
}

// Members first..first+count-1, at values[0..count-1]: a member's outflow
// needs only the members that feed it, from the first whose parent does not.
template <class Real>
void EvaluateMemberTransforms(const DecayChain& chain, int first, int count, Complex<Real> s,
                              MemberTransforms<Real>* out) {
  Complex<Real> x[MaxDecayMembers];
  double xError[MaxDecayMembers];
  ReleaseTransforms(chain, first, count, s, x, xError);

  out->exponent = Complex<Real>{Real(0), Real(0)};
  out->exponentSize = 0;
  out->work = ReleaseWork * count + LegExponentWork * count * chain.legCount;
  Complex<Real> nodes[MaxDecayMembers];
  Real couplings[MaxDecayMembers];
  Complex<Real>* y = out->values;
  double* yError = out->errors;
  for (int n = 0; n < count; ++n) y[n] = x[n], yError[n] = xError[n];
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    LegFunction<Real> g;
    // P and w formed in the working precision: rounded to doubles they
    // would move a steep leg's exponent by its size times the double's
    // rounding, more than a raised precision's error bounds allow for.
    g.peclet = Real(leg.length) / (Real(2) * Real(leg.dispersivity));
    g.wPerQ = Real(4) * Real(leg.dispersivity) / Real(leg.velocity);
    Complex<Real> reference{Real(0), Real(0)};
    for (int n = 0; n < count; ++n) {
      const DecayMember& member = chain.members[first + n];
      const Real R(leg.retardation[first + n]);
      nodes[n] = R * (s + Complex<Real>{Real(member.decay), Real(0)});
      couplings[n] = Real(member.branching) * R * Real(member.decay);
      g.exponents[n] = g.Exponent(nodes[n]);
      if (n == 0 || g.exponents[n].re > reference.re) reference = g.exponents[n];
    }
    g.reference = reference;
    for (int n = 0; n < count; ++n) g.values[n] = Exp(g.exponents[n] - reference);
    Complex<Real> inflow[MaxDecayMembers];
    double inflowError[MaxDecayMembers];
    for (int n = 0; n < count; ++n) inflow[n] = y[n], inflowError[n] = yError[n];
    out->work += ApplyBidiagonalFunction(g, nodes, couplings, count, inflow, inflowError, y, yError);
    out->exponent = out->exponent + reference;
    out->exponentSize += DecayLegExponentRounding * static_cast<double>(SizeBound(reference));
  }
}

}  // namespace velk::accurate

#endif
