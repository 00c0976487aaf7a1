// The windows are those of the curve's values (evaluation/
// curve_window_values.cpp): from each time on, the longest run within
// WindowSpan whose plan is not refused, halved while it is; a window whose
// discretisation or truncation misses the tolerance at some time is summed
// again with its step halved.  The sums are in double, node by node.
#include "evaluation/window_gradient.h"

#include <cmath>
#include <limits>

#include "chain/leg_transfer.h"
#include "closedform/term_closed_form.h"
#include "contour/contour_sum.h"
#include "contour/saddle_point.h"
#include "numeric/binary_scaled.h"

namespace velk::accurate {
namespace {

// How many times a window may halve its step, as a single time's contour.
constexpr int MaxWindowRefinements = 3;
// The derivative sums' rounding beyond the value's: the product with the
// log-derivative.
constexpr double SensitivityRoundingOperations = RoundingOperations + 4;
// The relative rounding, in unit roundoffs, that each step of the per-time
// recurrences (phase and Gaussian) adds.
constexpr double RecurrenceRounding = 6.0;
// Below this the Gaussian recurrence is left for the whole exponent (its
// product with a large node factor would lose digits near the subnormals).
constexpr double MinimumRecurrenceScale = 1e-200;

bool Shareable(const TermKernel& kernel) {
  if (kernel.plateauWidth > 0) return false;
  for (int l = 0; l < kernel.legCount; ++l)
    if (kernel.legs[l].kind != LegKind::Dispersive) return false;
  return SensitivityCount(kernel) <= MaxWindowSensitivities;
}

// The window's sums at taus[0 .. count): each time's value (its contour
// result) and derivatives.
void SumWindowSensitivities(const TermKernel& kernel, const WindowPlan& window, const double* taus,
                            int count, double tolerance, ContourResult* results,
                            Sensitivity (*sensitivities)[MaxWindowSensitivities]) {
  const ContourPlan& plan = window.contour;
  const int sensitivityCount = SensitivityCount(kernel);
  LegConstants<double> legs[MaxLegs];
  for (int l = 0; l < kernel.legCount; ++l) legs[l] = MakeLegConstants<double>(kernel.legs[l]);
  const Complex<double> one{1.0, 0.0};

  double logScale[MaxWindowTimes], logScaleSize[MaxWindowTimes];
  double evenSum[MaxWindowTimes] = {}, oddSum[MaxWindowTimes] = {}, quarterSum[MaxWindowTimes] = {};
  double magnitudeSum[MaxWindowTimes] = {}, roundingSum[MaxWindowTimes] = {};
  double lastTerms[MaxWindowTimes][TailRun] = {};
  int quietRun[MaxWindowTimes] = {};
  double even[MaxWindowTimes][MaxWindowSensitivities] = {}, odd[MaxWindowTimes][MaxWindowSensitivities] = {};
  double rounding[MaxWindowTimes][MaxWindowSensitivities] = {};
  double quarter[MaxWindowTimes][MaxWindowSensitivities] = {};
  // The sum of the derivative's term sizes: over the value's, its scale
  // beside the value's, for the singular points' floor.
  double sizeSum[MaxWindowTimes][MaxWindowSensitivities] = {};
  double last[MaxWindowTimes][MaxWindowSensitivities][TailRun] = {};
  // Each time's exp(s tau - logScale) = exp(-logK(crossing)) exp(-d h^2
  // tau k^2) exp(2 i d h tau k) at node k, the last two by recurrence in k
  // (rotation[i] turns the phase, gauss[i] and ratio[i] the Gaussian), so
  // that the node's own exp(log K(s) - log K(crossing)) is formed once for
  // every time; each step's rounding is counted in the terms' rounding.
  Complex<double> phase[MaxWindowTimes], rotation[MaxWindowTimes];
  double gauss[MaxWindowTimes], ratio[MaxWindowTimes], ratioStep[MaxWindowTimes];
  for (int i = 0; i < count; ++i) {
    logScale[i] = WindowLogScale(window, taus[i]);
    logScaleSize[i] = std::abs(logScale[i]);
    const double turn = 2 * plan.scale * plan.step * taus[i];
    rotation[i] = Complex<double>{std::cos(turn), std::sin(turn)};
    phase[i] = one;
    const double q = std::exp(-plan.scale * plan.step * plan.step * taus[i]);
    gauss[i] = 1;
    ratio[i] = q;
    ratioStep[i] = q * q;
  }

  Complex<double> logDerivative[MaxWindowSensitivities];
  const int lastNode = LastNodeAllowed<double>(kernel);
  int k = 0;
  for (; k <= lastNode; ++k) {
    const double u = k * plan.step;
    const Complex<double> s{plan.focus + plan.scale * (1 - u * u), 2 * plan.scale * u};
    const double sModulus = SizeBound(s);
    // The kernel's log and each parameter's d(log K)/dp at the node.
    Complex<double> logKernel{0.0, 0.0};
    double ownSize = 0;
    int index = 0;
    for (int l = 0; l < kernel.legCount; ++l) {
      const Leg& leg = kernel.legs[l];
      const Complex<double> w = LegW(legs[l], s);
      const Complex<double> root = PrincipalSqrt(one + w);
      const Complex<double> exponent = (0.0 - legs[l].peclet) * (w / (one + root));
      logKernel = logKernel + exponent;
      ownSize += LegExponentRounding * SizeBound(exponent);
      const Complex<double> slope = legs[l].peclet * (w / (2.0 * root));  // P w/(2 r)
      logDerivative[index++] = (1.0 / leg.velocity) * slope;
      logDerivative[index++] = (0.0 - 1.0 / leg.dispersivity) * (exponent + slope);
      logDerivative[index++] = (0.0 - 1.0 / leg.retardation) * slope;
      logDerivative[index++] = (0.0 - legs[l].peclet * legs[l].spread / 2.0) * (one / root);
      logDerivative[index++] = (1.0 / leg.length) * exponent;
    }
    Complex<double> factor = one;
    for (int j = 0; j < kernel.poleCount; ++j) {
      const Complex<double> shifted = s + Complex<double>{kernel.poles[j], 0.0};
      factor = factor / shifted;
      logDerivative[index++] = (0.0 - 1.0) * (one / shifted);
    }
    logDerivative[index++] = s;
    factor = k == 0 ? 0.5 * factor : Complex<double>{1.0, u} * factor;
    const Complex<double> nodeFactor =
        Exp(Complex<double>{logKernel.re - window.logKernelAtCrossing, logKernel.im}) * factor;
    const double nodeSize = std::abs(window.logKernelAtCrossing) + RecurrenceRounding * k;
    const bool nodeFinite = std::isfinite(nodeFactor.re) && std::isfinite(nodeFactor.im);
    // |term d(log K)/dp| <= |term| |d(log K)/dp| (in SizeBound's sense), so
    // each derivative's term sizes come from the value's.
    double logDerivativeSize[MaxWindowSensitivities];
    for (int p = 0; p < sensitivityCount; ++p) logDerivativeSize[p] = SizeBound(logDerivative[p]);

    const bool counting = k >= plan.minimumNodes;
    bool allQuiet = counting;
    for (int i = 0; i < count; ++i) {
      const double tau = taus[i];
      // Where the Gaussian leaves the normal range or the node's factor the
      // double range, the term's exponent is formed whole, as the value's
      // window sum does.
      const Complex<double> term =
          nodeFinite && gauss[i] > MinimumRecurrenceScale
              ? (gauss[i] * phase[i]) * nodeFactor
              : Exp(Complex<double>{s.re * tau + logKernel.re - logScale[i], s.im * tau + logKernel.im}) *
                    factor;
      phase[i] = phase[i] * rotation[i];
      gauss[i] *= ratio[i];
      ratio[i] *= ratioStep[i];
      const double exponentSize = 2 * sModulus * tau + logScaleSize[i] + ownSize + nodeSize;
      if (k % 2 == 0) evenSum[i] += term.re; else oddSum[i] += term.re;
      if (k % 4 == 0) quarterSum[i] += term.re;
      const double size = SizeBound(term);
      magnitudeSum[i] += size;
      roundingSum[i] += size * (RoundingOperations + exponentSize);
      lastTerms[i][k % TailRun] = size;
      const double partRounding = size * (SensitivityRoundingOperations + exponentSize);
      double* parity = k % 2 == 0 ? even[i] : odd[i];
      for (int p = 0; p < sensitivityCount; ++p) {
        const double part = term.re * logDerivative[p].re - term.im * logDerivative[p].im;
        parity[p] += part;
        if (k % 4 == 0) quarter[i][p] += part;
        rounding[i][p] += logDerivativeSize[p] * partRounding;
        last[i][p][k % TailRun] = logDerivativeSize[p] * size;
        sizeSum[i][p] += logDerivativeSize[p] * size;
      }
      if (counting) {
        const double total = std::abs(evenSum[i] + oddSum[i]);
        quietRun[i] = size <= tolerance * TailFraction * total || size == 0 ? quietRun[i] + 1 : 0;
        allQuiet = allQuiet && quietRun[i] >= TailRun;
      }
    }
    if (allQuiet) break;
  }
  const double weight = ContourWeight<double>(plan);
  // A derivative's terms carry d(log K)/dp, which grows along the contour:
  // its rule converges more slowly than the value's model says (by a
  // window's far end, up to the model's ratio's square root was seen).
  const double derivativeContraction =
      std::fmin(1.0, std::sqrt(DiscretisationSafety * plan.errorRatio));
  const double unitRoundoff = std::numeric_limits<double>::epsilon();
  for (int i = 0; i < count; ++i) {
    const int exponent = ExponentOfExp(logScale[i]);
    const double magnitude = ExpTimesPowerOfTwo(logScale[i], exponent);
    const double fine = weight * (evenSum[i] + oddSum[i]) * magnitude;
    const double coarse = 2 * weight * evenSum[i] * magnitude;
    const double coarser = 4 * weight * quarterSum[i] * magnitude;
    const double tail = TailBound(lastTerms[i][(k + 1) % TailRun], lastTerms[i][(k + 2) % TailRun],
                                  lastTerms[i][k % TailRun]);
    ContourResult& r = results[i];
    r.value = fine;
    r.valueResidual = 0;
    r.rounding = unitRoundoff * (weight * magnitude * roundingSum[i]);
    r.discretisation = DiscretisationBound(0.0, coarse - fine, coarser - fine, r.rounding, tolerance,
                                           plan, magnitude);
    r.truncation = k > lastNode ? weight * magnitude * magnitudeSum[i] : weight * magnitude * tail;
    r.nodes = k;
    r.exponent = exponent;
    // Each derivative's discretisation as the value's (the rules at h, 2h
    // and 4h, the observed convergence where it is slower than the model's):
    // a window's far end converges as its model says only roughly.
    for (int p = 0; p < sensitivityCount; ++p) {
      const double pFine = weight * (even[i][p] + odd[i][p]) * magnitude;
      const double pCoarse = 2 * weight * even[i][p] * magnitude;
      const double pCoarser = 4 * weight * quarter[i][p] * magnitude;
      // What the derivative's terms leave out past the last node: as the
      // value's (a derivative's tail, weighted by |d(log K)/dp| growing along
      // the contour, falls more slowly than the value's).
      const double pTail = TailBound(last[i][p][(k + 1) % TailRun], last[i][p][(k + 2) % TailRun],
                                     last[i][p][k % TailRun]);
      const double pRounding = unitRoundoff * weight * magnitude * rounding[i][p];
      const double pDiscretisation =
          std::fmax(std::abs(pFine - pCoarse) * derivativeContraction,
                    DiscretisationBound(0.0, pCoarse - pFine, pCoarser - pFine, pRounding, tolerance,
                                        plan,
                                        magnitudeSum[i] > 0 ? magnitude * sizeSum[i][p] / magnitudeSum[i]
                                                            : 0.0));
      // The derivative shares the value's nodes: it is known at best as well
      // relatively as the value's discretisation is.
      const double valueDiscretisation = r.value != 0 ? r.discretisation / std::abs(r.value) : 0.0;
      sensitivities[i][p] = Sensitivity{pFine, pDiscretisation + std::abs(pFine) * valueDiscretisation +
                                                   weight * magnitude * pTail + pRounding};
      if (k > lastNode) sensitivities[i][p].error = INFINITY;
    }
  }
}

// The times [0, count) on one window's contour, refined as a single time's
// contour is while its discretisation is what misses at some time.
void ServeGroup(const TermKernel& kernel, const WindowPlan& plan, const double* taus, int count,
                double delayError, double tolerance, SharedSensitivities* out) {
  const double delaySensitivity = plan.contour.saddle * delayError;
  const int sensitivityCount = SensitivityCount(kernel);
  for (int i = 0; i < count; ++i) out[i].available = false;
  WindowPlan refined = plan;
  for (int refinement = 0; refinement <= MaxWindowRefinements; ++refinement) {
    ContourResult results[MaxWindowTimes];
    Sensitivity sensitivities[MaxWindowTimes][MaxWindowSensitivities];
    SumWindowSensitivities(kernel, refined, taus, count, tolerance * ContourTargetFraction, results,
                           sensitivities);
    bool refine = false;
    for (int i = 0; i < count; ++i) {
      const ContourResult& r = results[i];
      const double error =
          r.discretisation + r.truncation + r.rounding + std::abs(r.value) * delaySensitivity;
      if (!(std::isfinite(r.value) && std::isfinite(error))) continue;
      if (out[i].available && !(error < out[i].value.error)) continue;
      out[i].available = true;
      out[i].value = TermValue{r.value, error, 0.0, r.exponent};
      for (int p = 0; p < sensitivityCount; ++p) out[i].at[p] = sensitivities[i][p];
      if (error > tolerance * std::abs(r.value) && r.rounding < r.discretisation + r.truncation)
        refine = true;
    }
    if (!refine) return;
    refined.contour.step *= 0.5;
    refined.contour.minimumNodes *= 2;
  }
}

// The kernel at each positive taus[i] (ascending), window by window.
void ServeKernel(const TermKernel& kernel, const double* taus, int count, double delayError,
                 double tolerance, SharedSensitivities* out) {
  for (int i = 0; i < count; ++i) out[i].available = false;
  if (!Shareable(kernel)) return;
  int first = 0;
  while (first < count && !(taus[first] > 0)) ++first;
  if (count - first < MinimumWindowTimes) return;
  if (EvaluateClosedForm(kernel, taus[first]).available) return;
  ForEachCurveWindow(kernel, taus, first, count, tolerance * ContourTargetFraction,
                     [&](const WindowPlan& plan, int start, int times) {
                       ServeGroup(kernel, plan, taus + start, times, delayError, tolerance,
                                  out + start);
                     });
}

}  // namespace

void PrepareWindowSensitivities(const ChainModel& model, const double* times, int count,
                                double tolerance, CurveWindowSensitivities* out) {
  for (int t = 0; t < model.termCount; ++t) {
    const SourceTerm& term = model.terms[t];
    double taus[MaxWindowTimes];
    for (int i = 0; i < count; ++i) taus[i] = times[i] - term.delay;
    const TermKernel kernel{model.legs, model.legCount, term.poles, term.poleCount,
                            term.plateauWidth};
    ServeKernel(kernel, taus, count, term.delayError, tolerance, out->atTau[t]);
  }
}

}  // namespace velk::accurate
