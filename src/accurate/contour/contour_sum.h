// The trapezoidal sum on the parabolic contour, in any working precision.
//
// Method: with s(u) = focus + d (1 + iu)^2 and s'(u) = 2 i d (1 + iu), the
// Bromwich integral of exp(s tau) K(s) becomes, by conjugate symmetry,
//   f(tau) = (2 h d / pi) Re[ G(0)/2 + sum_{k>=1} (1 + i u_k) G(u_k) ],
// G(u) = exp(s tau) K(s), u_k = k h.  Each node's exponent s tau +
// sum_l P_l (1 - sqrt(1 + e_l (s + mu_l))) - logScale is formed before one
// complex exponential, the leg's part as -P w / (1 + sqrt(1 + w)), which
// does not cancel for small w; a plateau contributes (1 - exp(-s W))/s as
// -expm1(-s W)/s, or exp(-s W) expm1(s W)/s on the left half-plane, so that
// neither overflows.
//
// Error estimates, all absolute:
//   discretisation  the sum over even nodes alone is the rule with step 2h,
//                   over every fourth that with 4h; |I_h - I_2h| is about the
//                   coarser rule's error, and the plan's error model
//                   (contour_plan.h) or the observed convergence, whichever
//                   is the slower, gives how much smaller the finer rule's
//                   is; times a factor of safety (DiscretisationBound);
//   truncation      the size of the last nodes' terms and of the geometric
//                   tail they begin (TailBound);
//   rounding        each term's relative rounding is the absolute rounding
//                   of its exponent (a few unit roundoffs times the size of
//                   each of its parts) plus that of its products, summed over
//                   the terms.
// The sum is formed relative to the saddle estimate exp(logScale); the
// result is returned in units of 2^exponent, the power of two nearest that
// estimate, so that a term far outside the double range (multiplied by an
// amplitude of 1e250 later) keeps its digits.
#ifndef VELK_ACCURATE_CONTOUR_CONTOUR_SUM_H
#define VELK_ACCURATE_CONTOUR_CONTOUR_SUM_H

#include <cmath>
#include <limits>
#include <type_traits>

#include "chain/leg_transfer.h"
#include "contour/contour_plan.h"
#include "contour/term_kernel.h"
#include "numeric/binary_scaled.h"
#include "numeric/complex_number.h"
#include "numeric/working_precision.h"

namespace velk::accurate {

// value, valueResidual and the errors are in units of 2^exponent.
struct ContourResult {
  double value;
  double valueResidual;  // value in the working precision minus `value` (0 in double)
  double discretisation;
  double truncation;
  double rounding;
  int nodes;
  int exponent;
};

// The sum of a plan that places no parabola: unknown, from no node.
inline ContourResult UnplacedContourResult() {
  return ContourResult{0.0, 0.0, std::numeric_limits<double>::infinity(), 0.0, 0.0, 0, 0};
}

// Beyond this many nodes the sum stops and reports its truncation.
constexpr int MaxContourNodes = 20000;

// The last node a sum of this kernel in precision Real may take: the node
// limit, or fewer where the kernel's work budget runs low (-1: none).
template <class Real>
inline int LastNodeAllowed(const TermKernel& kernel) {
  if (!kernel.budget) return MaxContourNodes;
  return kernel.budget->NodesLeft<Real>(kernel.legCount, MaxContourNodes + 1) - 1;
}

// Charges a sum's nodes to the kernel's budget.  A sum the budget stopped
// before its tail fell quiet knows nothing of the terms it left out (a few
// nodes of a steep front hold a fraction of the value), so its truncation
// is unbounded.
template <class Real>
inline void ChargeNodes(const TermKernel& kernel, int nodes, int lastNode, ContourResult* result) {
  if (kernel.budget) kernel.budget->Charge<Real>(nodes, kernel.legCount);
  if (nodes > lastNode && lastNode < MaxContourNodes) result->truncation = INFINITY;
}
// Terms below tolerance * TailFraction of the sum, three in a row, end it.
constexpr double TailFraction = 1e-3;
constexpr int TailRun = 3;
// Beyond this ratio of successive sizes the tail's fall is taken as this.
constexpr double MaxTailRatio = 0.999;

// A bound on what the sum leaves out past its last node, from the sizes of
// its last TailRun terms (oldest first): their own sum, as the stopping rule
// does not see their signs, plus the remainder beyond them.  The envelope
// exp(-tau d u^2) falls ever faster, so the remainder is at most that of a
// geometric series of the run's largest ratio q of successive sizes,
// newest q/(1 - q); without it a slowly falling tail (a storage leg's, at a
// coarse tolerance) holds several times the last terms.
template <class Real>
inline Real TailBound(const Real& oldest, const Real& middle, const Real& newest) {
  if (newest == Real(0)) return oldest + middle;
  Real q = Real(MaxTailRatio);
  if (oldest > Real(0) && middle > Real(0)) {
    const Real a = middle / oldest, b = newest / middle;
    q = a > b ? a : b;
    if (q > Real(MaxTailRatio)) q = Real(MaxTailRatio);
  }
  return oldest + middle + newest + newest * q / (Real(1) - q);
}

// Factor of safety on the discretisation bound.
constexpr double DiscretisationSafety = 30.0;
// Rounding of a term beyond its exponent: the products and quotients.
constexpr double RoundingOperations = 8.0;
// Relative rounding, in unit roundoffs, of a leg's exponent -P w/(1 + root):
// w, the root, the sum, the quotient and the product.
constexpr double LegExponentRounding = 6.0;
// The same for a storage leg, whose w adds the matrix or exchange term (a
// square root, a tanh by expm1 and a quotient, or a quotient) to R y.
constexpr double StorageLegExponentRounding = 24.0;

inline double LegExponentRoundingOf(LegKind kind) {
  return kind == LegKind::Dispersive ? LegExponentRounding : StorageLegExponentRounding;
}

// The rule's weight 2 h d / pi.
template <class Real>
inline Real ContourWeight(const ContourPlan& plan) {
  return Real(2) * Real(plan.step) * Real(plan.scale) / PiIn<Real>();
}

// The binary exponent of the contour's results: that of the saddle estimate.
inline int ContourExponent(const ContourPlan& plan) { return ExponentOfExp(plan.logScale); }

// exp(logScale) * 2^-ContourExponent(plan), in the working precision: in
// double and double-double by reducing the exponent, in quad (whose range
// holds exp(logScale)) by an exact power of two.
inline double ScaledMagnitude(const ContourPlan& plan, double) {
  return ExpTimesPowerOfTwo(plan.logScale, ContourExponent(plan));
}
inline Quad ScaledMagnitude(const ContourPlan& plan, const Quad&) {
  return ldexp(exp(Quad(plan.logScale)), -ContourExponent(plan));
}
inline DoubleDouble ScaledMagnitude(const ContourPlan& plan, const DoubleDouble&) {
  // exp(logScale - n ln 2), the reduction in double-double (double's range).
  return exp(DoubleDouble(plan.logScale) -
             DoubleDouble(dd_real::_log2) * DoubleDouble(ContourExponent(plan)));
}

// The factor that turns |I_h - I_2h| into a bound on the error of I_h.
inline double DiscretisationContraction(const ContourPlan& plan) {
  return std::fmin(1.0, DiscretisationSafety * plan.errorRatio);
}

// Factor of safety on the observed convergence ratio, and how far above the
// rounding the coarser rules' difference must be to be observed.
constexpr double ObservedRatioSafety = 3.0;
constexpr double ObservedAboveRounding = 10.0;
constexpr double ConvergingRatio = 0.1;
constexpr double TrustedModelTolerance = 1e-8;

// The discretisation bound of I_h from the rules at h, 2h and 4h (the sum
// over every node, over the even ones and over every fourth, each with its
// weight): |I_h - I_2h| is about the error of I_2h, smaller at h by the
// plan's modelled ratio or by the observed one, whichever is larger.  Every
// part of the error falls as exp(-c/h) or faster, so its ratio at h is at
// most the square of its ratio at 2h, observed as |I_h - I_2h| / |I_2h -
// I_4h|; the larger of the two keeps a model that misjudges a part (a
// storage leg's branch point seen from a contour shared by several times)
// from claiming a bound the rule does not meet.  An observation is taken
// only where |I_2h - I_4h| stands clear of the sum's rounding (else the
// ratio of two roundings would say nothing of the rule), and where it shows
// the rules converging (a ratio below ConvergingRatio).  Rules that do not
// yet converge from 4h to 2h say only that the step is coarse: at a coarse
// tolerance (above TrustedModelTolerance) |I_h - I_2h| itself is then the
// bound; at a finer one the plan's step lies far into the range where its
// model holds (a steep front's rules at 4h and 2h agree by chance there,
// and would double the work of every such value for nothing).  Plus the
// singular points' modelled error at h itself, relative to the plan's scale
// (magnitude, in the result's units): a floor where their fall from 2h to h
// is misjudged, within the tolerance by the plan's choice of step.
inline double DiscretisationBound(double fine, double coarse, double coarser, double rounding,
                                  double tolerance, const ContourPlan& plan, double magnitude) {
  double difference = std::abs(fine - coarse);
  const double coarseDifference = std::abs(coarse - coarser);
  double observed = 0;
  if (coarseDifference > ObservedAboveRounding * rounding) {
    // |I_h - I_2h| far below even the modelled fall from 2h to h, beside
    // |I_2h - I_4h|, crosses zero by chance (a time of a shared contour's
    // window where the two rules' errors meet): the coarser difference,
    // times the square root of the modelled ratio, stands for it.
    if (difference < plan.errorRatio * coarseDifference)
      difference = std::sqrt(plan.errorRatio) * coarseDifference;
    if (difference < ConvergingRatio * coarseDifference) {
      observed = difference / coarseDifference;
    } else if (tolerance >= TrustedModelTolerance) {
      observed = 1;
    }
  }
  const double contraction =
      std::fmin(1.0, std::fmax(DiscretisationSafety * plan.errorRatio,
                               ObservedRatioSafety * observed * observed));
  return difference * contraction + plan.singularError * magnitude;
}

// What a sum may do at each node beyond the value: the plain sum nothing;
// the sensitivity sums (contour/sensitivity_sum.h) accumulate derivatives
// from the same nodes.
struct NoSensitivities {
  static constexpr bool NeedsLegTerms = false;
  template <class Real>
  void Node(int, const Complex<Real>&, const Complex<Real>&, const Complex<Real>*,
            const Complex<Real>*, const Real&) {}
};

template <class Real, class Observer = NoSensitivities>
ContourResult SumContour(const TermKernel& kernel, double tauValue, const ContourPlan& plan,
                         double tolerance, Observer&& observer = Observer{}) {
  if (!PlacesParabola(plan)) return UnplacedContourResult();
  using std::abs;
  using std::exp;
  const Real tau = Real(tauValue);
  const Real focus = Real(plan.focus), scale = Real(plan.scale), step = Real(plan.step);
  const Real logScale = Real(plan.logScale);
  const Real width = Real(kernel.plateauWidth);
  LegConstants<Real> legs[MaxLegs];
  for (int l = 0; l < kernel.legCount; ++l) legs[l] = MakeLegConstants<Real>(kernel.legs[l]);
  const Complex<Real> one{Real(1), Real(0)};
  constexpr bool keepLegTerms = std::decay_t<Observer>::NeedsLegTerms;
  Complex<Real> legW[keepLegTerms ? MaxLegs : 1], legRoot[keepLegTerms ? MaxLegs : 1];

  Real evenSum = 0, oddSum = 0, quarterSum = 0, magnitudeSum = 0, roundingSum = 0, lastTerms[TailRun] = {};
  int quietRun = 0;
  int k = 0;
  const int lastNode = LastNodeAllowed<Real>(kernel);
  for (; k <= lastNode; ++k) {
    const Real u = Real(k) * step;
    const Complex<Real> s{focus + scale * (Real(1) - u * u), Real(2) * scale * u};
    const Real sModulus = SizeBound(s);
    Complex<Real> exponent{s.re * tau - logScale, s.im * tau};
    Real exponentSize = Real(2) * sModulus * tau + abs(logScale);
    for (int l = 0; l < kernel.legCount; ++l) {
      const Complex<Real> w = LegW(legs[l], s);
      const Complex<Real> root = PrincipalSqrt(one + w);
      const Complex<Real> legExponent = (Real(0) - legs[l].peclet) * (w / (one + root));
      exponent = exponent + legExponent;
      exponentSize += Real(LegExponentRoundingOf(legs[l].kind)) * SizeBound(legExponent);
      if constexpr (keepLegTerms) {
        legW[l] = w;
        legRoot[l] = root;
      }
    }
    Complex<Real> factor = one;
    if (kernel.plateauWidth > 0) {
      const Complex<Real> sw = width * s;
      if (s.re < Real(0)) {
        exponent = exponent - sw;
        factor = Expm1(sw) / s;
      } else {
        factor = (Real(0) - Real(1)) * Expm1(Complex<Real>{Real(0) - sw.re, Real(0) - sw.im}) / s;
      }
      exponentSize += Real(2) * sModulus * width;
    }
    for (int j = 0; j < kernel.poleCount; ++j)
      factor = factor / (s + Complex<Real>{Real(kernel.poles[j]), Real(0)});
    Complex<Real> term = Exp(exponent) * factor;
    if (k == 0) {
      term = Real(0.5) * term;
    } else {
      term = Complex<Real>{Real(1), u} * term;
    }
    if (k % 2 == 0) evenSum += term.re; else oddSum += term.re;
    if (k % 4 == 0) quarterSum += term.re;
    observer.Node(k, s, term, legW, legRoot, exponentSize);
    const Real size = SizeBound(term);
    magnitudeSum += size;
    roundingSum += size * (Real(RoundingOperations) + exponentSize);
    lastTerms[k % TailRun] = size;
    if (k >= plan.minimumNodes) {
      const Real total = abs(evenSum + oddSum);
      quietRun = size <= Real(tolerance * TailFraction) * total || size == Real(0) ? quietRun + 1 : 0;
      if (quietRun >= TailRun) break;
    }
  }
  const Real weight = ContourWeight<Real>(plan);
  const Real magnitude = ScaledMagnitude(plan, Real(0));
  const Real fine = weight * (evenSum + oddSum) * magnitude;
  const Real coarse = Real(2) * weight * evenSum * magnitude;
  const Real coarser = Real(4) * weight * quarterSum * magnitude;
  const Real tail = TailBound(lastTerms[(k + 1) % TailRun], lastTerms[(k + 2) % TailRun],
                              lastTerms[k % TailRun]);
  const double unitRoundoff = static_cast<double>(std::numeric_limits<Real>::epsilon());
  ContourResult result;
  result.value = static_cast<double>(fine);
  result.valueResidual = static_cast<double>(fine - Real(result.value));
  result.rounding = unitRoundoff * static_cast<double>(weight * magnitude * roundingSum);
  // The differences in the working precision, which holds their digits.
  result.discretisation = DiscretisationBound(
      0.0, static_cast<double>(coarse - fine), static_cast<double>(coarser - fine), result.rounding,
      tolerance, plan, static_cast<double>(magnitude));
  result.truncation = k > lastNode ? static_cast<double>(weight * magnitude * magnitudeSum)
                                   : static_cast<double>(weight * magnitude * tail);
  result.nodes = k;
  result.exponent = ContourExponent(plan);
  ChargeNodes<Real>(kernel, k, lastNode, &result);
  return result;
}

// The same sum in double with every node's exponent taken relative to the
// crossing x = focus + d: exp(s tau) K(s) = exp(C + (s - x) tau +
// sum_l [L_l(s) - L_l(x)]) times the poles' and plateau's factors, where
// C = x tau + sum_l L_l(x) - logScale is formed once, in double-double (its
// parts are large, their sum is the log of the integrand at the crossing
// against the value, small).  For a dispersive leg, with r = sqrt(1 + w)
// and w = e (s + mu),
//   L(s) - L(x) = -P e (s - x) / (r(x) + r(s))
//               = -P e (s - x) / (2 r(x)) + P e^2 (s - x)^2 / (2 r(x) (r(x) + r(s))^2),
// so that the exponent is C + (s - x) B + (s - x)^2 sum_l P e^2 / (2 r(x)
// (r(x) + r(s))^2), B = tau - sum_l P e / (2 r(x)) being the log-slope of
// the integrand at the crossing (formed once in double-double; 0 at the
// saddle point but for the poles' part).  s - x = d (2iu - u^2) is exact to
// double's rounding, and each part is small where the terms are large: the
// large phases that the plain sum adds and cancels (tau Im s against a steep
// leg's) never appear, so double's rounding of the exponent no longer grows
// with the steep leg's P or with tau.  Where the plain sum in double misses
// only through the size of its exponents, this one meets the tolerance at
// double's cost per node.  A storage leg's part is L(s) - L(x) as it stands
// (rounded as in the plain sum).
// The parts of SumContourCentred's exponent and factors formed once per
// sum: the legs' roots and exponents at the crossing, the constant C and the
// log-slope B (formed in double-double, kept as their leading doubles), and
// each pole's x + p in double-double.
struct CentredConstants {
  double crossing;
  LegConstants<double> legs[MaxLegs];
  double rootAtCrossing[MaxLegs], legAtCrossing[MaxLegs], curvatureFactor[MaxLegs];
  double constantLead, slopeLead;
  double constantSize;  // the size of C's parts, for its rounding
  double poleShiftHigh[MaxPolesPerTerm + 1], poleShiftLow[MaxPolesPerTerm + 1];
};

inline CentredConstants MakeCentredConstants(const TermKernel& kernel, double tau,
                                             const ContourPlan& plan) {
  using DD = DoubleDouble;
  CentredConstants c;
  c.crossing = plan.focus + plan.scale;
  const double crossing = c.crossing;
  DD constant = TimesDouble(DD(crossing), tau) - DD(plan.logScale);
  c.constantSize = std::abs(crossing * tau) + std::abs(plan.logScale);
  DD slope(tau);
  for (int l = 0; l < kernel.legCount; ++l) {
    c.legs[l] = MakeLegConstants<double>(kernel.legs[l]);
    const LegConstants<DD> wide = MakeLegConstants<DD>(kernel.legs[l]);
    const Complex<DD> w = LegW(wide, Complex<DD>{DD(crossing), DD(0)});
    const Complex<DD> root = PrincipalSqrt(Complex<DD>{DD(1) + w.re, w.im});
    const Complex<DD> part = (DD(0) - wide.peclet) * (w / Complex<DD>{DD(1) + root.re, root.im});
    constant = constant + part.re;
    c.rootAtCrossing[l] = static_cast<double>(root.re);
    c.legAtCrossing[l] = static_cast<double>(part.re);
    c.constantSize += StorageLegExponentRounding * std::abs(c.legAtCrossing[l]);
    if (c.legs[l].kind == LegKind::Dispersive) {
      const DD arrival = wide.peclet * wide.spread;  // P e
      slope = slope - arrival / (DD(2) * root.re);
      c.curvatureFactor[l] = static_cast<double>(arrival * wide.spread / (DD(2) * root.re));
    }
  }
  c.constantLead = static_cast<double>(constant);
  c.slopeLead = static_cast<double>(slope);
  for (int j = 0; j < kernel.poleCount; ++j) {
    const DD shift = DD(crossing) + DD(kernel.poles[j]);
    c.poleShiftHigh[j] = shift.dd().x[0];
    c.poleShiftLow[j] = shift.dd().x[1];
  }
  return c;
}

// The result of a centred sum from its running sums (as SumContourCentred
// forms it; the vector sum's too).
inline ContourResult FinishCentredSum(const TermKernel& kernel, const ContourPlan& plan,
                                      const CentredConstants& c, double tolerance, double evenSum,
                                      double oddSum, double quarterSum, double magnitudeSum,
                                      double roundingSum, const double* lastTerms, int k,
                                      int lastNode) {
  const double weight = ContourWeight<double>(plan);
  const double magnitude = ScaledMagnitude(plan, 0.0);
  const double fine = weight * (evenSum + oddSum) * magnitude;
  const double coarse = 2 * weight * evenSum * magnitude;
  const double coarser = 4 * weight * quarterSum * magnitude;
  const double tail = TailBound(lastTerms[(k + 1) % TailRun], lastTerms[(k + 2) % TailRun],
                                lastTerms[k % TailRun]);
  ContourResult result;
  result.value = fine;
  result.valueResidual = 0;
  // The constant's own rounding in double-double applies to every term.
  result.rounding = weight * magnitude *
                    (std::numeric_limits<double>::epsilon() * roundingSum +
                     DoubleDoubleUnitRoundoff * c.constantSize * magnitudeSum);
  result.discretisation =
      DiscretisationBound(fine, coarse, coarser, result.rounding, tolerance, plan, magnitude);
  result.truncation = weight * magnitude * (k > lastNode ? magnitudeSum : tail);
  result.nodes = k;
  result.exponent = ContourExponent(plan);
  ChargeNodes<double>(kernel, k, lastNode, &result);
  return result;
}

inline ContourResult SumContourCentred(const TermKernel& kernel, double tau, const ContourPlan& plan,
                                       double tolerance) {
  if (!PlacesParabola(plan)) return UnplacedContourResult();
  using DD = DoubleDouble;
  const CentredConstants c = MakeCentredConstants(kernel, tau, plan);
  const double crossing = c.crossing;
  const LegConstants<double>* legs = c.legs;
  const double constantLead = c.constantLead, slopeLead = c.slopeLead;

  double evenSum = 0, oddSum = 0, quarterSum = 0, magnitudeSum = 0, roundingSum = 0;
  double lastTerms[TailRun] = {};
  int quietRun = 0;
  int k = 0;
  const int lastNode = LastNodeAllowed<double>(kernel);
  const double d = plan.scale;
  for (; k <= lastNode; ++k) {
    const double u = k * plan.step;
    const Complex<double> offset{-d * u * u, 2 * d * u};  // s - x
    const Complex<double> s{crossing + offset.re, offset.im};
    const Complex<double> offsetSquared = offset * offset;
    const double offsetSquaredSize = SizeBound(offsetSquared);
    Complex<double> exponent{constantLead + offset.re * slopeLead, offset.im * slopeLead};
    double exponentSize = std::abs(constantLead) + 2 * SizeBound(offset) * std::abs(slopeLead);
    Complex<double> curvature{0.0, 0.0};
    for (int l = 0; l < kernel.legCount; ++l) {
      const Complex<double> w = LegW(legs[l], s);
      const Complex<double> root = PrincipalSqrt(Complex<double>{1 + w.re, w.im});
      Complex<double> part{0.0, 0.0};
      if (legs[l].kind == LegKind::Dispersive) {
        // Its part beyond the slope: P e^2 (s - x)^2 / (2 r(x) (r(x) + r(s))^2).
        const Complex<double> sum{c.rootAtCrossing[l] + root.re, root.im};
        const Complex<double> legCurvature = Complex<double>{c.curvatureFactor[l], 0.0} / (sum * sum);
        curvature = curvature + legCurvature;
        // The root's rounding, relative |w|/|1 + w| of the square root's
        // argument, reaches the part through its denominator (twice).
        exponentSize += (LegExponentRounding + 2 * SizeBound(w) / SizeBound(Complex<double>{1 + w.re, w.im})) *
                        SizeBound(legCurvature) * offsetSquaredSize;
      } else {
        const Complex<double> whole = (-legs[l].peclet) * (w / Complex<double>{1 + root.re, root.im});
        part = Complex<double>{whole.re - c.legAtCrossing[l], whole.im};
        exponentSize += StorageLegExponentRounding * SizeBound(whole);
      }
      exponent = exponent + part;
    }
    exponent = exponent + offsetSquared * curvature;
    exponentSize += RoundingOperations * SizeBound(curvature) * offsetSquaredSize;
    Complex<double> factor{1.0, 0.0};
    if (kernel.plateauWidth > 0) {
      const Complex<double> sw = kernel.plateauWidth * s;
      if (s.re < 0) {
        exponent = exponent - sw;
        factor = Expm1(sw) / s;
      } else {
        factor = -1.0 * Expm1(Complex<double>{-sw.re, -sw.im}) / s;
      }
      exponentSize += 2 * SizeBound(s) * kernel.plateauWidth;
    }
    // s + p from the crossing's x + p in double-double, then rounded: the
    // contour may pass a pole at 1/tau (a source's late tail), where s's
    // own rounding to double would be |s| tau unit roundoffs of s + p.
    for (int j = 0; j < kernel.poleCount; ++j) {
      const DD shift = DD(dd_real(c.poleShiftHigh[j], c.poleShiftLow[j]));
      const double shifted = static_cast<double>(shift + DD(offset.re));
      factor = factor / Complex<double>{shifted, offset.im};
    }
    Complex<double> term = Exp(exponent) * factor;
    term = k == 0 ? 0.5 * term : Complex<double>{1.0, u} * term;
    if (k % 2 == 0) evenSum += term.re; else oddSum += term.re;
    if (k % 4 == 0) quarterSum += term.re;
    const double size = SizeBound(term);
    magnitudeSum += size;
    roundingSum += size * (RoundingOperations + exponentSize);
    lastTerms[k % TailRun] = size;
    if (k >= plan.minimumNodes) {
      const double total = std::abs(evenSum + oddSum);
      quietRun = size <= tolerance * TailFraction * total || size == 0 ? quietRun + 1 : 0;
      if (quietRun >= TailRun) break;
    }
  }
  return FinishCentredSum(kernel, plan, c, tolerance, evenSum, oddSum, quarterSum, magnitudeSum,
                          roundingSum, lastTerms, k, lastNode);
}

}  // namespace velk::accurate

#endif
