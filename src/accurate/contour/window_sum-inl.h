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

// A term's factor exp((s - x)(t - first)) is formed directly at every
// RestartPeriod-th node and by products from it at the nodes between.
constexpr int RestartPeriod = 4;
// Its relative rounding, in unit roundoffs, after at most RestartPeriod - 1
// products: the direct exponential's 4; each product's turn (3), complex
// product (2) and narrowing (1); the narrowing factor's own rounding, which
// grows by 2 a product, accumulated.
constexpr double WindowRecurrenceRounding =
    4 + 6 * (RestartPeriod - 1) + (RestartPeriod - 1) * (RestartPeriod - 1);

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
  const V crossingV = hn::Set(d, plan.focus + plan.scale);
  const V twoScale = hn::Mul(two, scaleV), minusScale = hn::Set(d, -plan.scale);
  // The window's first time, whose integrand each node's factor carries.
  const double first = taus[0];
  const V firstV = hn::Set(d, first);
  const double logKernel = window.logKernelAtCrossing;
  const V logKernelV = hn::Set(d, logKernel);

  // Per time, padded to whole vectors with copies of the last time: its
  // distance from the first, and the phase and the Gaussian's factors of
  // exp((s - x) (t - first)) from one node to the next.
  constexpr int Capacity = MaxWindowTimes + BlockCapacity;
  alignas(64) double tau[Capacity], later[Capacity], logScale[Capacity];
  alignas(64) double turnRe[Capacity], turnIm[Capacity], narrowing[Capacity];
  alignas(64) double phaseRe[Capacity], phaseIm[Capacity], gaussianStep[Capacity];
  alignas(64) double evenSum[Capacity], oddSum[Capacity], quarterSum[Capacity];
  alignas(64) double magnitudeSum[Capacity], roundingSum[Capacity];
  alignas(64) double lastTerms[TailRun][Capacity], quietRun[Capacity];
  const int padded = (count + width - 1) / width * width;
  const double h = plan.step, dd = plan.scale;
  for (int i = 0; i < padded; ++i) {
    tau[i] = taus[i < count ? i : count - 1];
    later[i] = tau[i] - first;
    logScale[i] = WindowLogScale(window, tau[i]);
    evenSum[i] = oddSum[i] = quarterSum[i] = magnitudeSum[i] = roundingSum[i] = quietRun[i] = 0;
    for (int r = 0; r < TailRun; ++r) lastTerms[r][i] = 0;
  }
  for (int i = 0; i < padded; i += width) {
    // exp(2 i d h (t - first)) and exp(-2 d h^2 (t - first)).
    const V laterV = hn::Load(d, later + i);
    const ComplexV turn = ExpV(d, ComplexV{zero, hn::Mul(hn::Mul(twoScale, stepV), laterV)});
    hn::Store(turn.re, d, turnRe + i);
    hn::Store(turn.im, d, turnIm + i);
    hn::Store(hn::Exp(d, hn::Mul(hn::Mul(hn::Mul(minusScale, two), hn::Mul(stepV, stepV)), laterV)), d,
              narrowing + i);
  }
  // Per node of a block: s, log K(s) (legs and the plateau's left-half-plane
  // exponential), the factor (plateau, poles, weight), |s - x| and the
  // rounding size of the node's own exponent.
  alignas(64) double nodeFRe[BlockCapacity], nodeFIm[BlockCapacity], nodeOffset[BlockCapacity],
      nodeSize[BlockCapacity], nodeCorrection[BlockCapacity];
  const V quietFraction = hn::Set(d, tolerance * TailFraction);
  const V rounding = hn::Set(d, RoundingOperations + WindowRecurrenceRounding);
  const V logKernelSize = hn::Set(d, std::abs(logKernel));
  const V tailRun = hn::Set(d, static_cast<double>(TailRun));
  int k = 0;
  bool done = false;
  for (int block = 0; !done; block += width) {
    const V u = hn::Mul(hn::Iota(d, static_cast<double>(block)), stepV);
    const ComplexV s{hn::Add(focusV, hn::Mul(scaleV, hn::Sub(one, hn::Mul(u, u)))),
                     hn::Mul(twoScale, u)};
    const V sModulus = SizeBoundV(s);
    // s - x = d (2iu - u^2) as the products from node to node follow it,
    // and as the node s itself is rounded: the kernel and the first time's
    // exponent are taken at s, and each time's factor is corrected by the
    // difference to first order.
    const ComplexV offset{hn::Mul(hn::Mul(minusScale, u), u), hn::Mul(twoScale, u)};
    const V nodeOffsetRe = hn::Sub(s.re, crossingV);
    const V correction = hn::Sub(nodeOffsetRe, offset.re);
    ComplexV exponent{hn::Sub(hn::Mul(nodeOffsetRe, firstV), logKernelV), hn::Mul(offset.im, firstV)};
    V exponentSize = zero;
    const ComplexV factor = KernelAtNodesV(d, kernel, legs, s, sModulus, exponent, exponentSize);
    const ComplexV atFirst = Multiply(ExpV(d, exponent), factor);
    // Node 0 has weight 1/2; node k the factor 1 + i u_k of s'(u).
    const auto halved = hn::FirstN(d, block == 0 ? 1 : 0);
    const V half = hn::Set(d, 0.5);
    const ComplexV weighted{
        hn::IfThenElse(halved, hn::Mul(half, atFirst.re), hn::Sub(atFirst.re, hn::Mul(u, atFirst.im))),
        hn::IfThenElse(halved, hn::Mul(half, atFirst.im), hn::Add(atFirst.im, hn::Mul(u, atFirst.re)))};
    hn::Store(weighted.re, d, nodeFRe);
    hn::Store(weighted.im, d, nodeFIm);
    hn::Store(SizeBoundV(offset), d, nodeOffset);
    hn::Store(correction, d, nodeCorrection);
    hn::Store(exponentSize, d, nodeSize);
    for (int j = 0; j < width; ++j, ++k) {
      if (k > MaxContourNodes) {
        done = true;
        break;
      }
      if (k % RestartPeriod == 0) {
        // Each time's factor exp((s - x)(t - first)) at this node directly,
        // and the Gaussian's factor to the next node.
        const double uk = k * h;
        const V re = hn::Set(d, -dd * uk * uk), im = hn::Set(d, 2 * dd * uk);
        const V narrow = hn::Set(d, -dd * h * h * (2 * k + 1));
        for (int i = 0; i < padded; i += width) {
          const V laterV = hn::Load(d, later + i);
          const ComplexV direct = ExpV(d, ComplexV{hn::Mul(re, laterV), hn::Mul(im, laterV)});
          hn::Store(direct.re, d, phaseRe + i);
          hn::Store(direct.im, d, phaseIm + i);
          hn::Store(hn::Exp(d, hn::Mul(narrow, laterV)), d, gaussianStep + i);
        }
      }
      const ComplexV f{hn::Set(d, nodeFRe[j]), hn::Set(d, nodeFIm[j])};
      const V twoOffset = hn::Mul(two, hn::Set(d, nodeOffset[j]));
      const V correctionV = hn::Set(d, nodeCorrection[j]);
      const V ownSize = hn::Add(hn::Set(d, nodeSize[j]), logKernelSize);
      double* parity = k % 2 == 0 ? evenSum : oddSum;
      double* last = lastTerms[k % TailRun];
      const bool counting = k >= plan.minimumNodes;
      const bool advance = (k + 1) % RestartPeriod != 0;
      bool allQuiet = counting;
      for (int i = 0; i < padded; i += width) {
        const ComplexV phase{hn::Load(d, phaseRe + i), hn::Load(d, phaseIm + i)};
        const V corrected = hn::Add(one, hn::Mul(correctionV, hn::Load(d, later + i)));
        const ComplexV term = Scale(corrected, Multiply(phase, f));
        if (advance) {
          // To the next node: the phase turns by exp(2 i d h (t - first)),
          // the Gaussian narrows by exp(-d h^2 (2k + 1)(t - first)).
          const V step = hn::Load(d, gaussianStep + i);
          const ComplexV turned =
              Multiply(phase, ComplexV{hn::Load(d, turnRe + i), hn::Load(d, turnIm + i)});
          hn::Store(hn::Mul(step, turned.re), d, phaseRe + i);
          hn::Store(hn::Mul(step, turned.im), d, phaseIm + i);
          hn::Store(hn::Mul(step, hn::Load(d, narrowing + i)), d, gaussianStep + i);
        }
        hn::Store(hn::Add(hn::Load(d, parity + i), term.re), d, parity + i);
        if (k % 4 == 0) hn::Store(hn::Add(hn::Load(d, quarterSum + i), term.re), d, quarterSum + i);
        const V size = SizeBoundV(term);
        hn::Store(hn::Add(hn::Load(d, magnitudeSum + i), size), d, magnitudeSum + i);
        const V termExponent = hn::Add(hn::Mul(twoOffset, hn::Load(d, tau + i)), ownSize);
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
