// The per-instruction-set part of SumWindow (window_sum.h), compiled once
// for each target by foreach_target.  The node's functions (modulus, square
// root, quotient, exponentials, the legs' w) are the single-time vector
// sum's (vector_contour_sum-inl.h), in the same operand order.
#if defined(VELK_ACCURATE_CONTOUR_WINDOW_SUM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELK_ACCURATE_CONTOUR_WINDOW_SUM_INL_H_
#undef VELK_ACCURATE_CONTOUR_WINDOW_SUM_INL_H_
#else
#define VELK_ACCURATE_CONTOUR_WINDOW_SUM_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <limits>

#include "chain/chain_model.h"
#include "chain/leg_transfer.h"
#include "contour/contour_sum.h"
#include "contour/curve_window.h"
#include "contour/term_kernel.h"
#include "contour/vector_contour_sum-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace velk::accurate {
namespace HWY_NAMESPACE {

inline void SumWindowBlocks(const TermKernel& kernel, const WindowPlan& window, const double* taus,
                            int count, double tolerance, ContourResult* results) {
  using namespace vector_sum;
  const Lanes d;
  const int width = static_cast<int>(hn::Lanes(d));
  const ContourPlan& plan = window.contour;
  LegConstants<double> legs[MaxLegs];
  for (int l = 0; l < kernel.legCount; ++l) legs[l] = MakeLegConstants<double>(kernel.legs[l]);
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0), two = hn::Set(d, 2.0);
  const V stepV = hn::Set(d, plan.step);
  const V focusV = hn::Set(d, plan.focus), scaleV = hn::Set(d, plan.scale);
  const V twoScale = hn::Mul(two, scaleV);

  // Per time, padded to whole vectors with copies of the last time.
  constexpr int Capacity = MaxWindowTimes + BlockCapacity;
  alignas(64) double tau[Capacity], logScale[Capacity], logScaleSize[Capacity];
  alignas(64) double evenSum[Capacity], oddSum[Capacity], quarterSum[Capacity];
  alignas(64) double magnitudeSum[Capacity], roundingSum[Capacity];
  alignas(64) double lastTerms[TailRun][Capacity], quietRun[Capacity];
  const int padded = (count + width - 1) / width * width;
  for (int i = 0; i < padded; ++i) {
    tau[i] = taus[i < count ? i : count - 1];
    logScale[i] = WindowLogScale(window, tau[i]);
    logScaleSize[i] = std::abs(logScale[i]);
    evenSum[i] = oddSum[i] = quarterSum[i] = magnitudeSum[i] = roundingSum[i] = quietRun[i] = 0;
    for (int r = 0; r < TailRun; ++r) lastTerms[r][i] = 0;
  }
  // Per node of a block: s, log K(s) (legs and the plateau's left-half-plane
  // exponential), the factor (plateau, poles, weight), |s| and the rounding
  // size of the node's own exponent.
  alignas(64) double nodeSRe[BlockCapacity], nodeSIm[BlockCapacity], nodeERe[BlockCapacity],
      nodeEIm[BlockCapacity], nodeFRe[BlockCapacity], nodeFIm[BlockCapacity],
      nodeModulus[BlockCapacity], nodeSize[BlockCapacity];
  const V quietFraction = hn::Set(d, tolerance * TailFraction);
  const V rounding = hn::Set(d, RoundingOperations);
  const V tailRun = hn::Set(d, static_cast<double>(TailRun));
  int k = 0;
  bool done = false;
  for (int first = 0; !done; first += width) {
    const V u = hn::Mul(hn::Iota(d, static_cast<double>(first)), stepV);
    const ComplexV s{hn::Add(focusV, hn::Mul(scaleV, hn::Sub(one, hn::Mul(u, u)))),
                     hn::Mul(twoScale, u)};
    const V sModulus = SizeBoundV(s);
    ComplexV exponent{zero, zero};
    V exponentSize = zero;
    const ComplexV factor = KernelAtNodesV(d, kernel, legs, s, sModulus, exponent, exponentSize);
    // Node 0 has weight 1/2; node k the factor 1 + i u_k of s'(u).
    const auto halved = hn::FirstN(d, first == 0 ? 1 : 0);
    const V half = hn::Set(d, 0.5);
    const ComplexV weighted{
        hn::IfThenElse(halved, hn::Mul(half, factor.re), hn::Sub(factor.re, hn::Mul(u, factor.im))),
        hn::IfThenElse(halved, hn::Mul(half, factor.im), hn::Add(factor.im, hn::Mul(u, factor.re)))};
    hn::Store(s.re, d, nodeSRe);
    hn::Store(s.im, d, nodeSIm);
    hn::Store(exponent.re, d, nodeERe);
    hn::Store(exponent.im, d, nodeEIm);
    hn::Store(weighted.re, d, nodeFRe);
    hn::Store(weighted.im, d, nodeFIm);
    hn::Store(sModulus, d, nodeModulus);
    hn::Store(exponentSize, d, nodeSize);

    for (int j = 0; j < width; ++j, ++k) {
      if (k > MaxContourNodes) {
        done = true;
        break;
      }
      const V sRe = hn::Set(d, nodeSRe[j]), sIm = hn::Set(d, nodeSIm[j]);
      const V eRe = hn::Set(d, nodeERe[j]), eIm = hn::Set(d, nodeEIm[j]);
      const ComplexV f{hn::Set(d, nodeFRe[j]), hn::Set(d, nodeFIm[j])};
      const V twoModulus = hn::Mul(two, hn::Set(d, nodeModulus[j]));
      const V ownSize = hn::Set(d, nodeSize[j]);
      double* parity = k % 2 == 0 ? evenSum : oddSum;
      double* last = lastTerms[k % TailRun];
      const bool counting = k >= plan.minimumNodes;
      bool allQuiet = counting;
      for (int i = 0; i < padded; i += width) {
        const V t = hn::Load(d, tau + i);
        const V scaleI = hn::Load(d, logScale + i);
        const ComplexV argument{hn::Sub(hn::Add(hn::Mul(sRe, t), eRe), scaleI),
                                hn::Add(hn::Mul(sIm, t), eIm)};
        const ComplexV term = Multiply(ExpV(d, argument), f);
        hn::Store(hn::Add(hn::Load(d, parity + i), term.re), d, parity + i);
        if (k % 4 == 0) hn::Store(hn::Add(hn::Load(d, quarterSum + i), term.re), d, quarterSum + i);
        const V size = SizeBoundV(term);
        hn::Store(hn::Add(hn::Load(d, magnitudeSum + i), size), d, magnitudeSum + i);
        const V termExponent =
            hn::Add(hn::Add(hn::Mul(twoModulus, t), hn::Load(d, logScaleSize + i)), ownSize);
        hn::Store(hn::Add(hn::Load(d, roundingSum + i), hn::Mul(size, hn::Add(rounding, termExponent))),
                  d, roundingSum + i);
        hn::Store(size, d, last + i);
        if (counting) {
          const V total = hn::Abs(hn::Add(hn::Load(d, evenSum + i), hn::Load(d, oddSum + i)));
          const auto quiet = hn::Or(hn::Le(size, hn::Mul(quietFraction, total)), hn::Eq(size, zero));
          const V run = hn::IfThenElseZero(quiet, hn::Add(hn::Load(d, quietRun + i), one));
          hn::Store(run, d, quietRun + i);
          allQuiet = allQuiet && hn::AllTrue(d, hn::Ge(run, tailRun));
        }
      }
      if (allQuiet) {
        ++k;
        done = true;
        break;
      }
    }
  }
  const double weight = 2.0 * plan.step * plan.scale / PiIn<double>();
  for (int i = 0; i < count; ++i) {
    // In units of 2^exponent, as the single-time sums (contour_sum.h).
    const int exponent = ExponentOfExp(logScale[i]);
    const double magnitude = ExpTimesPowerOfTwo(logScale[i], exponent);
    const double fine = weight * (evenSum[i] + oddSum[i]) * magnitude;
    const double coarse = 2.0 * weight * evenSum[i] * magnitude;
    const double coarser = 4.0 * weight * quarterSum[i] * magnitude;
    // The newest term is node k - 1's.
    const double tail = TailBound(lastTerms[k % TailRun][i], lastTerms[(k + 1) % TailRun][i],
                                  lastTerms[(k + 2) % TailRun][i]);
    ContourResult& result = results[i];
    result.value = fine;
    result.valueResidual = 0;
    result.rounding = std::numeric_limits<double>::epsilon() * (weight * magnitude * roundingSum[i]);
    result.discretisation =
        DiscretisationBound(fine, coarse, coarser, result.rounding, tolerance, plan, magnitude);
    result.truncation = k > MaxContourNodes ? weight * magnitude * magnitudeSum[i]
                                            : weight * magnitude * tail;
    result.nodes = k;
    result.exponent = exponent;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace velk::accurate
HWY_AFTER_NAMESPACE();

#endif
