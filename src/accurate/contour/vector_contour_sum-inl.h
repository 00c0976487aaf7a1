// The per-instruction-set part of SumContourVector (vector_contour_sum.h):
// compiled once for each target by foreach_target, in that target's
// namespace.
//
// Method: one lane a node.  Every branch of the scalar sum (the stable side
// of the complex square root, Smith's side of a complex quotient, the
// plateau's half-plane) is taken lane by lane by selection, with the
// operands in the same order as contour_sum.h and chain/leg_transfer.h, so
// that away from the elementary functions the lanes repeat the scalar sum's
// roundings; a leg's kind is the same in every lane and is switched on once
// a block.  The modulus is Modulus's: sqrt(x^2 + y^2) where the larger part
// lies in its direct range, else the larger part times sqrt(1 + r^2).  exp,
// sin and cos are hwy/contrib/math's (1, 3 and 3 ulp; expm1 4 ulp); a block
// whose exponent leaves the range where they keep that accuracy
// (|Im| > 39000, Re > 700, or not finite) takes those lanes through the C
// library instead.  The sum's own arithmetic is explicit Mul/Add/Sub/Div,
// never a fused multiply-add; the elementary functions use fused
// multiply-adds where the target has them, inside their stated accuracy.
#if defined(VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_INL_H_
#undef VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_INL_H_
#else
#define VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "chain/chain_model.h"
#include "chain/leg_transfer.h"
#include "contour/contour_plan.h"
#include "contour/contour_sum.h"
#include "contour/far_excess.h"
#include "contour/term_kernel.h"
#include "hwy/contrib/math/math-inl.h"
#include "hwy/highway.h"
#include "numeric/complex_number.h"

HWY_BEFORE_NAMESPACE();
namespace velk::accurate {
namespace HWY_NAMESPACE {
namespace vector_sum {

namespace hn = hwy::HWY_NAMESPACE;
using Lanes = hn::ScalableTag<double>;
using V = hn::Vec<Lanes>;

// Room for the widest vector of doubles (AVX-512: 8), aligned for any.
constexpr int BlockCapacity = 16;
// Where the vector elementary functions keep their stated accuracy.
constexpr double ExpLimit = 700.0;
constexpr double TrigLimit = 39000.0;

struct ComplexV {
  V re, im;
};

// |z| as Modulus does: sqrt(re^2 + im^2) where the larger part lies in
// (ModulusDirectLow, ModulusDirectHigh), else the larger part times
// sqrt(1 + r^2) (r the ratio of the parts), which neither under- nor
// overflows.
HWY_INLINE V ModulusV(Lanes d, V re, V im) {
  const V a = hn::Abs(re), b = hn::Abs(im);
  const V larger = hn::Max(a, b);
  const auto direct = hn::And(hn::Gt(larger, hn::Set(d, ModulusDirectLow)),
                              hn::Lt(larger, hn::Set(d, ModulusDirectHigh)));
  const V plain = hn::Sqrt(hn::Add(hn::Mul(re, re), hn::Mul(im, im)));
  if (hn::AllTrue(d, direct)) return plain;
  const V ratio = hn::Div(hn::Min(a, b), larger);
  const V scaled = hn::Mul(larger, hn::Sqrt(hn::Add(hn::Set(d, 1.0), hn::Mul(ratio, ratio))));
  V modulus = hn::IfThenElse(direct, plain, scaled);
  modulus = hn::IfThenZeroElse(hn::Eq(larger, hn::Zero(d)), modulus);
  const V infinity = hn::Set(d, std::numeric_limits<double>::infinity());
  return hn::IfThenElse(hn::Eq(larger, infinity), infinity, modulus);
}

// |re| + |im|, as SizeBound: the sizes that only bound an error.
HWY_INLINE V SizeBoundV(ComplexV z) { return hn::Add(hn::Abs(z.re), hn::Abs(z.im)); }

HWY_INLINE ComplexV Scale(V a, ComplexV z) { return {hn::Mul(a, z.re), hn::Mul(a, z.im)}; }

HWY_INLINE ComplexV Plus(ComplexV a, ComplexV b) {
  return {hn::Add(a.re, b.re), hn::Add(a.im, b.im)};
}

HWY_INLINE ComplexV Multiply(ComplexV a, ComplexV b) {
  return {hn::Sub(hn::Mul(a.re, b.re), hn::Mul(a.im, b.im)),
          hn::Add(hn::Mul(a.re, b.im), hn::Mul(a.im, b.re))};
}

// a / b by Smith's scaling: p is b's larger part, q the other; both of the
// scalar quotient's branches are x + r y and +-(y - r x) over p + r q.
HWY_INLINE ComplexV Divide(ComplexV a, ComplexV b) {
  const auto byRe = hn::Le(hn::Abs(b.im), hn::Abs(b.re));
  const V p = hn::IfThenElse(byRe, b.re, b.im), q = hn::IfThenElse(byRe, b.im, b.re);
  const V x = hn::IfThenElse(byRe, a.re, a.im), y = hn::IfThenElse(byRe, a.im, a.re);
  const V r = hn::Div(q, p);
  const V denominator = hn::Add(p, hn::Mul(r, q));
  const V rx = hn::Mul(r, x);
  return {hn::Div(hn::Add(x, hn::Mul(r, y)), denominator),
          hn::Div(hn::IfThenElse(byRe, hn::Sub(y, rx), hn::Sub(rx, y)), denominator)};
}

// The principal root: a = sqrt((|z| + |x|)/2) is the part the scalar root
// takes from the modulus on either half-plane, b = y/(2a) the other.
HWY_INLINE ComplexV PrincipalSqrtV(Lanes d, ComplexV z) {
  const V modulus = ModulusV(d, z.re, z.im);
  const V a = hn::Sqrt(hn::Mul(hn::Add(modulus, hn::Abs(z.re)), hn::Set(d, 0.5)));
  const V b = hn::Div(z.im, hn::Add(a, a));
  const auto right = hn::Ge(z.re, hn::Zero(d));
  const auto lower = hn::Lt(z.im, hn::Zero(d));
  const V re = hn::IfThenElse(right, a, hn::IfThenElse(lower, hn::Neg(b), b));
  const V im = hn::IfThenElse(right, b, hn::IfThenElse(lower, hn::Neg(a), a));
  const auto zero = hn::Eq(modulus, hn::Zero(d));
  return {hn::IfThenZeroElse(zero, re), hn::IfThenZeroElse(zero, im)};
}

HWY_INLINE bool InRange(Lanes d, ComplexV z) {
  return hn::AllTrue(d, hn::And(hn::Le(z.re, hn::Set(d, ExpLimit)),
                                hn::Le(hn::Abs(z.im), hn::Set(d, TrigLimit))));
}

// The C library's exp or expm1 of each lane, for a block out of range.
template <bool Minus1>
HWY_NOINLINE ComplexV ScalarLanes(Lanes d, ComplexV z) {
  alignas(64) double re[BlockCapacity], im[BlockCapacity];
  hn::Store(z.re, d, re);
  hn::Store(z.im, d, im);
  for (size_t j = 0; j < hn::Lanes(d); ++j) {
    const Complex<double> value = Minus1 ? Expm1(Complex<double>{re[j], im[j]})
                                         : Exp(Complex<double>{re[j], im[j]});
    re[j] = value.re;
    im[j] = value.im;
  }
  return {hn::Load(d, re), hn::Load(d, im)};
}

HWY_INLINE ComplexV ExpV(Lanes d, ComplexV z) {
  if (!InRange(d, z)) return ScalarLanes<false>(d, z);
  const V magnitude = hn::Exp(d, z.re);
  return {hn::Mul(magnitude, hn::Cos(d, z.im)), hn::Mul(magnitude, hn::Sin(d, z.im))};
}

// expm1(x + iy) = expm1(x) cos y - 2 sin^2(y/2) + i e^x sin y.
HWY_INLINE ComplexV Expm1V(Lanes d, ComplexV z) {
  if (!InRange(d, z)) return ScalarLanes<true>(d, z);
  const V halfSine = hn::Sin(d, hn::Mul(z.im, hn::Set(d, 0.5)));
  return {hn::Sub(hn::Mul(hn::Expm1(d, z.re), hn::Cos(d, z.im)),
                  hn::Mul(hn::Mul(hn::Set(d, 2.0), halfSine), halfSine)),
          hn::Mul(hn::Exp(d, z.re), hn::Sin(d, z.im))};
}

// tanh(z) for Re z >= 0 as (1 - e^-2z)/(1 + e^-2z), as Tanh.
HWY_INLINE ComplexV TanhV(Lanes d, ComplexV z) {
  const V minusTwo = hn::Set(d, -2.0), one = hn::Set(d, 1.0), zero = hn::Zero(d);
  const ComplexV e = ExpV(d, Scale(minusTwo, z));
  return Divide(ComplexV{hn::Sub(one, e.re), hn::Sub(zero, e.im)},
                ComplexV{hn::Add(one, e.re), hn::Add(zero, e.im)});
}

// A leg's w(s) at the block's nodes, as LegW (chain/leg_transfer.h); the
// leg's kind is the same in every lane.
HWY_INLINE ComplexV LegWV(Lanes d, const LegConstants<double>& c, ComplexV s) {
  const V zero = hn::Zero(d);
  const ComplexV y{hn::Add(s.re, hn::Set(d, c.decay)), hn::Add(s.im, zero)};
  switch (c.kind) {
    case LegKind::Dispersive:
      break;
    case LegKind::MatrixDiffusion: {
      const ComplexV root = PrincipalSqrtV(d, y);
      ComplexV matrix = Scale(hn::Set(d, c.matrixCoefficient), root);
      if (c.matrixDepthFactor > 0)
        matrix = Multiply(matrix, TanhV(d, Scale(hn::Set(d, c.matrixDepthFactor), root)));
      return Scale(hn::Set(d, c.wPerQ), Plus(Scale(hn::Set(d, c.retardation), y), matrix));
    }
    case LegKind::MobileImmobile: {
      const V capacity = hn::Set(d, c.immobileCapacity);
      const ComplexV exchange =
          Divide(Scale(hn::Set(d, c.immobileCapacity * c.exchangeRate), y),
                 ComplexV{hn::Add(hn::Mul(capacity, y.re), hn::Set(d, c.exchangeRate)),
                          hn::Add(hn::Mul(capacity, y.im), zero)});
      return Scale(hn::Set(d, c.wPerQ), Plus(Scale(hn::Set(d, c.retardation), y), exchange));
    }
  }
  return Scale(hn::Set(d, c.spread), y);
}

// The kernel K(s) at a block's nodes, split as the sums use it: the legs'
// exponents (and, left of the imaginary axis, the plateau's -s W) are added
// to `exponent` and the sizes of their rounding to `exponentSize`; the rest
// (the plateau's expm1 over s, the poles) is returned as a factor.  Left of
// the axis the plateau is exp(-s W) expm1(s W)/s, right of it
// -expm1(-s W)/s: the exponential that could overflow is never formed.
HWY_INLINE ComplexV KernelAtNodesV(Lanes d, const TermKernel& kernel,
                                   const LegConstants<double>* legs, ComplexV s, V sModulus,
                                   ComplexV& exponent, V& exponentSize) {
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0), two = hn::Set(d, 2.0);
  for (int l = 0; l < kernel.legCount; ++l) {
    const ComplexV w = LegWV(d, legs[l], s);
    const ComplexV root = PrincipalSqrtV(d, ComplexV{hn::Add(one, w.re), w.im});
    const ComplexV ratio = Divide(w, ComplexV{hn::Add(one, root.re), root.im});
    const V minusPeclet = hn::Set(d, 0.0 - legs[l].peclet);
    const ComplexV legExponent{hn::Mul(minusPeclet, ratio.re), hn::Mul(minusPeclet, ratio.im)};
    exponent = ComplexV{hn::Add(exponent.re, legExponent.re), hn::Add(exponent.im, legExponent.im)};
    exponentSize = hn::Add(exponentSize, hn::Mul(hn::Set(d, LegExponentRoundingOf(legs[l].kind)),
                                                 SizeBoundV(legExponent)));
  }
  ComplexV factor{one, zero};
  if (kernel.plateauWidth > 0) {
    const V plateauV = hn::Set(d, kernel.plateauWidth);
    const ComplexV sw{hn::Mul(plateauV, s.re), hn::Mul(plateauV, s.im)};
    const auto left = hn::Lt(s.re, zero);
    exponent = ComplexV{hn::IfThenElse(left, hn::Sub(exponent.re, sw.re), exponent.re),
                        hn::IfThenElse(left, hn::Sub(exponent.im, sw.im), exponent.im)};
    const ComplexV argument{hn::IfThenElse(left, sw.re, hn::Sub(zero, sw.re)),
                            hn::IfThenElse(left, sw.im, hn::Sub(zero, sw.im))};
    const ComplexV change = Expm1V(d, argument);
    const ComplexV numerator{hn::IfThenElse(left, change.re, hn::Neg(change.re)),
                             hn::IfThenElse(left, change.im, hn::Neg(change.im))};
    factor = Divide(numerator, s);
    exponentSize = hn::Add(exponentSize, hn::Mul(hn::Mul(two, sModulus), plateauV));
  }
  for (int j = 0; j < kernel.poleCount; ++j)
    factor = Divide(factor, ComplexV{hn::Add(s.re, hn::Set(d, kernel.poles[j])), s.im});
  return factor;
}

}  // namespace vector_sum

inline std::int64_t ContourTarget() { return HWY_TARGET; }

inline ContourResult SumContourBlocks(const TermKernel& kernel, double tau, const ContourPlan& plan,
                                      double tolerance) {
  using namespace vector_sum;
  const Lanes d;
  const int width = static_cast<int>(hn::Lanes(d));
  const double logScale = plan.logScale;
  LegConstants<double> legs[MaxLegs];
  for (int l = 0; l < kernel.legCount; ++l) legs[l] = MakeLegConstants<double>(kernel.legs[l]);
  const V one = hn::Set(d, 1.0), two = hn::Set(d, 2.0);
  const V tauV = hn::Set(d, tau), stepV = hn::Set(d, plan.step);
  const V focusV = hn::Set(d, plan.focus), scaleV = hn::Set(d, plan.scale);
  const V twoScale = hn::Mul(two, scaleV);
  const V logScaleV = hn::Set(d, logScale), logScaleSize = hn::Set(d, std::abs(logScale));

  alignas(64) double termRe[BlockCapacity], termSize[BlockCapacity], termExponent[BlockCapacity];
  double evenSum = 0, oddSum = 0, quarterSum = 0, magnitudeSum = 0, roundingSum = 0;
  double lastTerms[TailRun] = {};
  const double quietFraction = tolerance * TailFraction;
  int quietRun = 0;
  int k = 0;
  const int lastNode = LastNodeAllowed<double>(kernel);
  bool done = lastNode < 0;
  for (int first = 0; !done; first += width) {
    const V u = hn::Mul(hn::Iota(d, static_cast<double>(first)), stepV);
    const ComplexV s{hn::Add(focusV, hn::Mul(scaleV, hn::Sub(one, hn::Mul(u, u)))),
                     hn::Mul(twoScale, u)};
    const V sModulus = SizeBoundV(s);
    ComplexV exponent{hn::Sub(hn::Mul(s.re, tauV), logScaleV), hn::Mul(s.im, tauV)};
    V exponentSize = hn::Add(hn::Mul(hn::Mul(two, sModulus), tauV), logScaleSize);
    const ComplexV factor = KernelAtNodesV(d, kernel, legs, s, sModulus, exponent, exponentSize);
    const ComplexV plain = Multiply(ExpV(d, exponent), factor);
    // Node 0 has weight 1/2; node k the factor 1 + i u_k of s'(u).
    const auto halved = hn::FirstN(d, first == 0 ? 1 : 0);
    const ComplexV term{
        hn::IfThenElse(halved, hn::Mul(hn::Set(d, 0.5), plain.re),
                       hn::Sub(plain.re, hn::Mul(u, plain.im))),
        hn::IfThenElse(halved, hn::Mul(hn::Set(d, 0.5), plain.im),
                       hn::Add(plain.im, hn::Mul(u, plain.re)))};
    hn::Store(term.re, d, termRe);
    hn::Store(SizeBoundV(term), d, termSize);
    hn::Store(exponentSize, d, termExponent);

    // The block's terms in node order, with the scalar sum's stopping rule.
    for (int j = 0; j < width; ++j, ++k) {
      if (k > lastNode) {
        done = true;
        break;
      }
      if (k % 2 == 0) evenSum += termRe[j]; else oddSum += termRe[j];
      if (k % 4 == 0) quarterSum += termRe[j];
      const double size = termSize[j];
      magnitudeSum += size;
      roundingSum += size * (RoundingOperations + termExponent[j]);
      lastTerms[k % TailRun] = size;
      if (k >= plan.minimumNodes) {
        const double total = std::abs(evenSum + oddSum);
        quietRun = size <= quietFraction * total || size == 0.0 ? quietRun + 1 : 0;
        if (quietRun >= TailRun) {
          done = true;
          break;
        }
      }
    }
  }
  const double weight = 2.0 * plan.step * plan.scale / PiIn<double>();
  const double magnitude = ScaledMagnitude(plan, 0.0);
  const double fine = weight * (evenSum + oddSum) * magnitude;
  const double coarse = 2.0 * weight * evenSum * magnitude;
  const double coarser = 4.0 * weight * quarterSum * magnitude;
  const double tail = TailBound(lastTerms[(k + 1) % TailRun], lastTerms[(k + 2) % TailRun],
                                lastTerms[k % TailRun]);
  ContourResult result;
  result.value = fine;
  result.valueResidual = 0;
  result.rounding = std::numeric_limits<double>::epsilon() * (weight * magnitude * roundingSum);
  result.discretisation = DiscretisationBound(fine, coarse, coarser, result.rounding, tolerance, plan, magnitude);
  result.truncation = k > lastNode ? weight * magnitude * magnitudeSum : weight * magnitude * tail;
  result.nodes = k;
  result.exponent = ContourExponent(plan);
  ChargeNodes<double>(kernel, k, lastNode, &result);
  return result;
}

// SumContourCentred (contour_sum.h) a block of nodes at a time: the same
// operations in the same order lane by lane, the block's terms then added in
// node order with its stopping rule.  Each pole's s + p is x + p (in
// double-double) plus s - x, added as libqd's double-double sum does and
// rounded to its leading part.
inline ContourResult SumContourCentredBlocks(const TermKernel& kernel, double tau,
                                             const ContourPlan& plan, double tolerance) {
  using namespace vector_sum;
  const Lanes d;
  const int width = static_cast<int>(hn::Lanes(d));
  const CentredConstants c = MakeCentredConstants(kernel, tau, plan);
  const LegConstants<double>* legs = c.legs;
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0), two = hn::Set(d, 2.0), half = hn::Set(d, 0.5);
  const V stepV = hn::Set(d, plan.step), crossingV = hn::Set(d, c.crossing);
  const V minusScale = hn::Set(d, -plan.scale), twoScale = hn::Set(d, 2 * plan.scale);
  const V constantLead = hn::Set(d, c.constantLead), slopeLead = hn::Set(d, c.slopeLead);
  const V constantSize = hn::Set(d, std::abs(c.constantLead));
  const V slopeSize = hn::Set(d, std::abs(c.slopeLead));

  alignas(64) double termRe[BlockCapacity], termSize[BlockCapacity], termExponent[BlockCapacity];
  double evenSum = 0, oddSum = 0, quarterSum = 0, magnitudeSum = 0, roundingSum = 0;
  double lastTerms[TailRun] = {};
  const double quietFraction = tolerance * TailFraction;
  int quietRun = 0;
  int k = 0;
  const int lastNode = LastNodeAllowed<double>(kernel);
  bool done = lastNode < 0;
  for (int first = 0; !done; first += width) {
    const V u = hn::Mul(hn::Iota(d, static_cast<double>(first)), stepV);
    const ComplexV offset{hn::Mul(hn::Mul(minusScale, u), u), hn::Mul(twoScale, u)};  // s - x
    const ComplexV s{hn::Add(crossingV, offset.re), offset.im};
    const ComplexV offsetSquared = Multiply(offset, offset);
    const V offsetSquaredSize = SizeBoundV(offsetSquared);
    ComplexV exponent{hn::Add(constantLead, hn::Mul(offset.re, slopeLead)),
                      hn::Mul(offset.im, slopeLead)};
    V exponentSize = hn::Add(constantSize, hn::Mul(hn::Mul(two, SizeBoundV(offset)), slopeSize));
    ComplexV curvature{zero, zero};
    for (int l = 0; l < kernel.legCount; ++l) {
      const ComplexV w = LegWV(d, legs[l], s);
      const ComplexV onePlusW{hn::Add(one, w.re), w.im};
      const ComplexV root = PrincipalSqrtV(d, onePlusW);
      if (legs[l].kind == LegKind::Dispersive) {
        const ComplexV sum{hn::Add(hn::Set(d, c.rootAtCrossing[l]), root.re), root.im};
        const ComplexV legCurvature =
            Divide(ComplexV{hn::Set(d, c.curvatureFactor[l]), zero}, Multiply(sum, sum));
        curvature = Plus(curvature, legCurvature);
        const V rootRounding = hn::Add(
            hn::Set(d, LegExponentRounding),
            hn::Div(hn::Mul(two, SizeBoundV(w)), SizeBoundV(onePlusW)));
        exponentSize = hn::Add(exponentSize, hn::Mul(hn::Mul(rootRounding, SizeBoundV(legCurvature)),
                                                     offsetSquaredSize));
        exponent = Plus(exponent, ComplexV{zero, zero});
      } else {
        const ComplexV ratio = Divide(w, ComplexV{hn::Add(one, root.re), root.im});
        const V minusPeclet = hn::Set(d, -legs[l].peclet);
        const ComplexV whole{hn::Mul(minusPeclet, ratio.re), hn::Mul(minusPeclet, ratio.im)};
        exponent = Plus(exponent,
                        ComplexV{hn::Sub(whole.re, hn::Set(d, c.legAtCrossing[l])), whole.im});
        exponentSize = hn::Add(exponentSize, hn::Mul(hn::Set(d, StorageLegExponentRounding),
                                                     SizeBoundV(whole)));
      }
    }
    exponent = Plus(exponent, Multiply(offsetSquared, curvature));
    exponentSize = hn::Add(exponentSize, hn::Mul(hn::Mul(hn::Set(d, RoundingOperations),
                                                         SizeBoundV(curvature)),
                                                 offsetSquaredSize));
    ComplexV factor{one, zero};
    if (kernel.plateauWidth > 0) {
      const V plateauV = hn::Set(d, kernel.plateauWidth);
      const ComplexV sw{hn::Mul(plateauV, s.re), hn::Mul(plateauV, s.im)};
      const auto left = hn::Lt(s.re, zero);
      exponent = ComplexV{hn::IfThenElse(left, hn::Sub(exponent.re, sw.re), exponent.re),
                          hn::IfThenElse(left, hn::Sub(exponent.im, sw.im), exponent.im)};
      const ComplexV argument{hn::IfThenElse(left, sw.re, hn::Neg(sw.re)),
                              hn::IfThenElse(left, sw.im, hn::Neg(sw.im))};
      const ComplexV change = Expm1V(d, argument);
      const ComplexV numerator{hn::IfThenElse(left, change.re, hn::Mul(hn::Set(d, -1.0), change.re)),
                               hn::IfThenElse(left, change.im, hn::Mul(hn::Set(d, -1.0), change.im))};
      factor = Divide(numerator, s);
      exponentSize = hn::Add(exponentSize, hn::Mul(hn::Mul(two, SizeBoundV(s)), plateauV));
    }
    for (int j = 0; j < kernel.poleCount; ++j) {
      // libqd's sum of (high, low) and (offset, 0): a two-sum of the leading
      // parts, its error plus the low part, and the leading part of the two.
      const V high = hn::Set(d, c.poleShiftHigh[j]);
      const V sumHigh = hn::Add(high, offset.re);
      const V back = hn::Sub(sumHigh, high);
      const V error = hn::Add(hn::Sub(high, hn::Sub(sumHigh, back)), hn::Sub(offset.re, back));
      const V shifted = hn::Add(sumHigh, hn::Add(error, hn::Add(hn::Set(d, c.poleShiftLow[j]), zero)));
      factor = Divide(factor, ComplexV{shifted, offset.im});
    }
    const ComplexV plain = Multiply(ExpV(d, exponent), factor);
    // Node 0 has weight 1/2; node k the factor 1 + i u_k of s'(u).
    const auto halved = hn::FirstN(d, first == 0 ? 1 : 0);
    const ComplexV term{hn::IfThenElse(halved, hn::Mul(half, plain.re),
                                       hn::Sub(plain.re, hn::Mul(u, plain.im))),
                        hn::IfThenElse(halved, hn::Mul(half, plain.im),
                                       hn::Add(plain.im, hn::Mul(u, plain.re)))};
    hn::Store(term.re, d, termRe);
    hn::Store(SizeBoundV(term), d, termSize);
    hn::Store(exponentSize, d, termExponent);

    for (int j = 0; j < width; ++j, ++k) {
      if (k > lastNode) {
        done = true;
        break;
      }
      if (k % 2 == 0) evenSum += termRe[j]; else oddSum += termRe[j];
      if (k % 4 == 0) quarterSum += termRe[j];
      const double size = termSize[j];
      magnitudeSum += size;
      roundingSum += size * (RoundingOperations + termExponent[j]);
      lastTerms[k % TailRun] = size;
      if (k >= plan.minimumNodes) {
        const double total = std::abs(evenSum + oddSum);
        quietRun = size <= quietFraction * total || size == 0.0 ? quietRun + 1 : 0;
        if (quietRun >= TailRun) {
          done = true;
          break;
        }
      }
    }
  }
  return FinishCentredSum(kernel, plan, c, tolerance, evenSum, oddSum, quarterSum, magnitudeSum,
                          roundingSum, lastTerms, k, lastNode);
}

// LargestFarLogTerm (far_excess.h): the samples a vector at a time, each as
// FarLogTerm forms it.
inline double LargestFarLogTermBlocks(const TermKernel& kernel, const LegConstants<double>* legs,
                                      double tau, double focus, double scale, double far) {
  using namespace vector_sum;
  const Lanes d;
  const int width = static_cast<int>(hn::Lanes(d));
  bool dispersive = FarSamples % width == 0 && kernel.poleCount <= MaxPolesPerTerm;
  for (int l = 0; l < kernel.legCount; ++l) dispersive = dispersive && legs[l].kind == LegKind::Dispersive;
  double worst = -INFINITY;
  auto take = [&worst](double sample) {
    if (std::isnan(sample)) return false;
    worst = std::fmax(worst, sample);
    return true;
  };
  if (!dispersive) {
    for (int j = 1; j <= FarSamples; ++j)
      if (!take(FarLogTerm(kernel, legs, tau, focus, scale, FarSamplePoint(far, j)))) return NAN;
    return worst;
  }
  const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
  const V low = hn::Set(d, ModulusDirectLow), high = hn::Set(d, ModulusDirectHigh);
  const V focusV = hn::Set(d, focus), scaleV = hn::Set(d, scale), twoScale = hn::Set(d, 2 * scale);
  const V tauV = hn::Set(d, tau);
  alignas(64) double u[BlockCapacity], logTerm[BlockCapacity];
  alignas(64) double poleModulus[MaxPolesPerTerm][BlockCapacity];
  // sqrt(re^2 + im^2), and whether the larger part lies in the direct range.
  auto modulus = [&](V re, V im, bool& direct) {
    const V larger = hn::Max(hn::Abs(re), hn::Abs(im));
    direct = direct && hn::AllTrue(d, hn::And(hn::Gt(larger, low), hn::Lt(larger, high)));
    return hn::Sqrt(hn::Add(hn::Mul(re, re), hn::Mul(im, im)));
  };
  for (int first = 1; first <= FarSamples; first += width) {
    for (int j = 0; j < width; ++j) u[j] = FarSamplePoint(far, first + j);
    const V uV = hn::Load(d, u);
    const V sRe = hn::Add(focusV, hn::Mul(scaleV, hn::Sub(one, hn::Mul(uV, uV))));
    const V sIm = hn::Mul(twoScale, uV);
    V sum = hn::Mul(sRe, tauV);
    bool direct = true;
    for (int l = 0; l < kernel.legCount; ++l) {
      const ComplexV w = LegWV(d, legs[l], ComplexV{sRe, sIm});
      const V zRe = hn::Add(one, w.re);
      const V root = hn::Sqrt(hn::Mul(half, hn::Add(modulus(zRe, w.im, direct), zRe)));
      sum = hn::Add(sum, hn::Mul(hn::Set(d, legs[l].peclet), hn::Sub(one, root)));
    }
    for (int p = 0; p < kernel.poleCount; ++p)
      hn::Store(modulus(hn::Add(sRe, hn::Set(d, kernel.poles[p])), sIm, direct), d, poleModulus[p]);
    hn::Store(sum, d, logTerm);
    for (int j = 0; j < width; ++j) {
      double sample = logTerm[j];
      if (direct) {
        for (int p = 0; p < kernel.poleCount; ++p) sample -= std::log(poleModulus[p][j]);
      } else {
        sample = FarLogTerm(kernel, legs, tau, focus, scale, u[j]);
      }
      if (!take(sample)) return NAN;
    }
  }
  return worst;
}

}  // namespace HWY_NAMESPACE
}  // namespace velk::accurate
HWY_AFTER_NAMESPACE();

#endif
