// Method: the value is the caller's.  Each term's derivatives with
// respect to its legs' parameters, its poles' rates and time come from its
// closed form differentiated (closedform/term_closed_form.h) where it has
// one, else from the contour nodes of its value (contour/sensitivity_sum.h), scaled by the
// term's coefficient over the divisors.  A first-order source's amplitude
// and inventory scale its factor a M exp(-lambda t0): d/da = value/a over its
// terms; d/dlambda = -t0 times them; its start time both scales the factor
// and delays every term: d/dt0 = -lambda (terms) - (their time derivative).
// A divisor d: -value/d.  A solubility-limited source's parameters through
// its regime and depletion time (evaluation/solubility_gradient.h), a chain
// with its plateau wholly so where no first-order source follows it.  By
// central differences of accurate values with one Richardson step (steps h
// and 2h, whose difference bounds the error): a matrix or exchange leg's
// own parameters where it reads as a plain leg, an amplitude or inventory
// of 0, a plateau's derivatives that the analytic sums do not resolve (the
// late tail's, where the step responses at both ends cancel), and every
// derivative of a plateau chain with a first-order source after it.
#include "evaluation/evaluate_gradient.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "chain/read_chain.h"
#include "contour/sensitivity_sum.h"
#include "evaluation/invert_term.h"
#include "evaluation/solubility_gradient.h"
#include "evaluation/window_gradient.h"
#include "shared/path_list.h"
#include "shared/path_walk.h"
#include "shared/record_layout.h"

namespace velk::accurate {
namespace {

namespace layout = velk::record_layout;

// Tolerance asked of the values that the differences are taken of: a
// difference divides their errors by the step, so they are asked for more
// than the derivative (at the cost of quad precision where double cannot
// give it).
constexpr double DifferenceTolerance = 1e-14;
// The same for a chain with a plateau, whose values reach 1e-14 only in quad
// precision at many times: its derivatives are known to about 1e-10.
constexpr double PlateauDifferenceTolerance = 1e-13;
// Relative step of the central differences.
constexpr double DifferenceStep = 1e-3;
// What a plateau chain's differences resolve at best, relative to the larger
// of the derivative and the value over the parameter: an analytic
// derivative known to this is taken rather than differenced.
constexpr double PlateauDifferenceResolution = PlateauDifferenceTolerance / DifferenceStep;

// A term's share of the tolerance times the chain's value (absolutely).
constexpr double TermShare = 0.25;

// The longest record whose elements are differenced.
constexpr int MaxDifferencedRecord = 16;

// A value that a difference is taken of, within a share of the row's budget
// (at most one value's).
ChainValue DifferencedValue(const ChainModel& model, double time, double tolerance,
                            WorkBudget& rowBudget) {
  WorkBudget share = rowBudget.Share(VELK_VALUE_WORK_BUDGET);
  const ChainValue v = EvaluateChain(model, time, tolerance, share);
  rowBudget.Charge(share);
  return v;
}

// d value / d element (counted from the record's start) of the record at
// start, by central differences with one Richardson extrapolation.
Sensitivity DifferenceOfRecord(const double* pathList, int length, int start, int element,
                               double time, double tolerance, WorkBudget& rowBudget) {
  // The record's elements as far as the list holds them: a last record's
  // length may run past the list's end, of which the reader reads nothing.
  double record[MaxDifferencedRecord];
  const int recordLength = std::min(length - start, MaxDifferencedRecord);
  for (int i = 0; i < recordLength; ++i) record[i] = pathList[start + i];
  const double base = record[element];
  const double h = DifferenceStep * (base != 0 ? std::abs(base) : 1.0);
  auto valueAt = [&](double parameter, double* error) {
    record[element] = parameter;
    ChainModel model;
    if (ReadChain(pathList, length, &model, start, record) != 0) {
      *error = INFINITY;
      return 0.0;
    }
    const ChainValue v = DifferencedValue(model, time, tolerance, rowBudget);
    *error = v.error;
    return v.value;
  };
  double e1, e2, e3, e4;
  // A parameter that must stay non-negative is differenced one-sided at 0.
  const bool oneSided = base - 2 * h < 0 && base >= 0;
  double fine, coarse, rounding;
  if (oneSided) {
    const double f0 = valueAt(base, &e1), f1 = valueAt(base + h, &e2), f2 = valueAt(base + 2 * h, &e3);
    fine = (f1 - f0) / h;
    coarse = (f2 - f0) / (2 * h);
    e4 = 0;
    rounding = (e1 + e2 + e3) / h;
    const double extrapolated = 2 * fine - coarse;
    record[element] = base;
    return Sensitivity{extrapolated, std::abs(fine - coarse) + 3 * rounding};
  }
  const double up = valueAt(base + h, &e1), down = valueAt(base - h, &e2);
  const double up2 = valueAt(base + 2 * h, &e3), down2 = valueAt(base - 2 * h, &e4);
  record[element] = base;
  fine = (up - down) / (2 * h);
  coarse = (up2 - down2) / (4 * h);
  rounding = (e1 + e2) / (2 * h) + (e3 + e4) / (4 * h);
  return Sensitivity{(4 * fine - coarse) / 3, std::abs(fine - coarse) / 3 + 2 * rounding};
}

}  // namespace

void EvaluateChainGradient(const ChainModel& model, const double* pathList, int length,
                           double time, double tolerance, const ChainValue& result,
                           double* gradient, double* gradientErrors, double* timeDerivative,
                           double* timeDerivativeError, const CurveWindowSensitivities* shared,
                           int slot) {
  for (int e = 0; e < length; ++e) gradient[e] = gradientErrors[e] = 0;
  double slope = 0, slopeError = 0;
  // The row's work budget (its value was the caller's, within its own).
  WorkBudget rowBudget(VELK_GRADIENT_WORK_BUDGET);
  bool differenceSource[MaxPolesPerTerm] = {};
  for (int s = 0; s < model.sourceCount; ++s)
    differenceSource[s] = !(model.sources[s].amplitude > 0 && model.sources[s].inventory > 0);

  // A solubility-limited plateau's two time scales defeat the derivative
  // sums on its single contour (see InvertEndedPlateau): such a chain's
  // derivatives are taken through its depletion time from the sums on the
  // kernels without the plateau (evaluation/solubility_gradient.h) where
  // no first-order source follows it, else as differences of accurate
  // values.  A solubility-limited source without a plateau is a
  // first-order term whose coefficient its parameters set.
  bool plateau = false;
  for (int i = 0; i < model.termCount; ++i) plateau = plateau || model.terms[i].plateauWidth > 0;
  const bool solubility = model.solubilityStart == 0;
  const SolubilityRegime regime = solubility ? ReadSolubilityRegime(pathList) : SolubilityRegime{};
  const bool analyticFirstOrder =
      solubility && !plateau && regime.amplitude > 0 &&
      (regime.kind == SolubilityRegime::Depleted || regime.kind == SolubilityRegime::Dissolved);
  const bool analyticPlateau = plateau && solubility && model.sourceCount == 0 &&
                               regime.kind == SolubilityRegime::Plateau && regime.amplitude > 0 &&
                               model.termCount == 2 && model.terms[0].poleCount == 0 &&
                               model.terms[1].poleCount == 1;
  for (int i = 0; i < model.termCount && !plateau; ++i) {
    const SourceTerm& term = model.terms[i];
    const double tau = time - term.delay;
    if (!(tau > 0)) continue;
    // No term here has a plateau (such chains are differenced below).
    const int poleCount = term.poleCount;
    const TermKernel kernel{model.legs, model.legCount, term.poles, poleCount, 0.0, &rowBudget};
    Sensitivity sensitivities[MaxSensitivities];
    const SharedSensitivities* known = shared ? &shared->atTau[i][slot] : nullptr;
    TermValue inverse;
    if (known && known->available && MeetsTermTarget(known->value, tolerance, NoAbsoluteTarget)) {
      inverse = known->value;
      for (int p = 0; p < SensitivityCount(kernel); ++p) sensitivities[p] = known->at[p];
    } else {
      // A term need only be known to its share of the tolerance times the
      // chain's value, or the underflow limit for a value reported as 0 (a
      // front far ahead of its arrival is not worked out digit by digit).
      const double logTarget = std::log(TermShare * tolerance) +
                               std::fmax(std::log(std::abs(result.value)), LogUnderflowLimit) +
                               model.logDivisor - term.logCoefficient;
      inverse = InvertTermWithSensitivities(kernel, tau, term.delayError, tolerance, sensitivities,
                                            logTarget);
    }
    // The sums are in units of 2^inverse.exponent, as the value.
    const BinaryScaled factor = term.coefficient / model.divisor;
    const double scale = std::ldexp(factor.mantissa, factor.exponent + inverse.exponent);
    auto add = [&](int element, const Sensitivity& s, double factor) {
      if (factor == 0) return;  // exactly no contribution, however unknown s is
      gradient[element] += factor * s.value;
      gradientErrors[element] += std::abs(factor) * s.error;
    };
    for (int l = 0; l < model.legCount; ++l)
      for (int p = 0; p < LegParameterCount; ++p)
        add(model.legs[l].recordStart + layout::leg::Velocity + p,
            sensitivities[LegSensitivity(l, static_cast<LegParameter>(p))], scale);
    for (int j = 0; j < term.poleCount; ++j)
      if (term.poleSource[j] >= 0)
        add(model.sources[term.poleSource[j]].recordStart + layout::source::Rate,
            sensitivities[PoleSensitivity(model.legCount, j)], scale);
    for (int l = 0; l < model.legCount; ++l)
      for (int p = 0; p < StorageParameterCount(model.legs[l]); ++p)
        add(model.legs[l].recordStart + layout::matrix_leg::HalfAperture + p,
            sensitivities[StorageSensitivity(kernel, l, p)], scale);
    const Sensitivity& timeSlope = sensitivities[TimeSensitivity(model.legCount, poleCount)];
    slope += scale * timeSlope.value;
    slopeError += std::abs(scale) * timeSlope.error;
    const Sensitivity termValue{inverse.value, inverse.error};
    if (analyticFirstOrder)
      for (int j = 0; j < term.poleCount; ++j)
        if (term.poleSource[j] < 0) {
          const Sensitivity& rate = sensitivities[PoleSensitivity(model.legCount, j)];
          auto scaled = [&](const Sensitivity& s) { return Sensitivity{scale * s.value, std::abs(scale) * s.error}; };
          AddFirstOrderRegime(regime, {scaled(termValue), scaled(timeSlope), scaled(rate)}, gradient,
                              gradientErrors);
        }
    for (int s = 0; s < model.sourceCount; ++s) {
      const FirstOrderSource& source = model.sources[s];
      if (!differenceSource[s]) {
        add(source.recordStart + layout::source::Amplitude, termValue, scale / source.amplitude);
        add(source.recordStart + layout::source::Inventory, termValue, scale / source.inventory);
      }
      add(source.recordStart + layout::source::Decay, termValue, -source.startTime * scale);
      add(source.recordStart + layout::source::StartTime, termValue, -source.decay * scale);
      add(source.recordStart + layout::source::StartTime, timeSlope, -scale);
    }
  }
  for (int e = 0; e < length; ++e) gradientErrors[e] += 2 * DBL_EPSILON * std::abs(gradient[e]);

  // Divisors, found by the walk.
  WalkPathList(PathListView{pathList, length}, [&](int32_t start) {
    if (ClassifyRecord(pathList[start + KindElement]) == RecordKind::DivisorPath) {
      const double d = pathList[start + layout::divisor::Divisor];
      gradient[start + layout::divisor::Divisor] = -result.value / d;
      gradientErrors[start + layout::divisor::Divisor] = result.error / d;
    }
    return true;
  });

  // By differences: the solubility-limited source, zero amplitudes and
  // inventories.
  const double differenceTolerance =
      std::fmin(tolerance, plateau ? PlateauDifferenceTolerance : DifferenceTolerance);
  auto differenceAt = [&](int start, int element) {
    const Sensitivity d =
        DifferenceOfRecord(pathList, length, start, element, time, differenceTolerance, rowBudget);
    gradient[start + element] = d.value;
    gradientErrors[start + element] = d.error;
  };
  auto difference = [&](int element) { differenceAt(0, element); };
  if (solubility && !analyticFirstOrder && !analyticPlateau)
    for (int e = layout::source::Rate; e <= layout::source::CapacityFactor3; ++e) difference(e);
  auto timeDifference = [&] {
    // d/dt with one Richardson step.
    const double h = DifferenceStep * std::abs(time);
    auto at = [&](double t, double* error) {
      const ChainValue v = DifferencedValue(model, t, differenceTolerance, rowBudget);
      *error = v.error;
      return v.value;
    };
    double e1, e2, e3, e4;
    const double fine = (at(time + h, &e1) - at(time - h, &e2)) / (2 * h);
    const double coarse = (at(time + 2 * h, &e3) - at(time - 2 * h, &e4)) / (4 * h);
    slope = (4 * fine - coarse) / 3;
    slopeError = std::abs(fine - coarse) / 3 + (e1 + e2) / h + (e3 + e4) / (2 * h);
  };
  if (analyticPlateau) {
    PlateauElements covered;
    PlateauGradient(model, regime, time, tolerance, std::fmax(tolerance, PlateauDifferenceResolution),
                    result, rowBudget, gradient, gradientErrors, &slope, &slopeError, &covered);
    // What the analytic sums leave unresolved is differenced, and the better
    // known of the two kept.
    for (int i = 0; i < covered.count; ++i) {
      if (covered.resolved[i]) continue;
      const int element = covered.recordStart[i] + covered.offset[i];
      const double analytic = gradient[element], analyticError = gradientErrors[element];
      differenceAt(covered.recordStart[i], covered.offset[i]);
      if (analyticError < gradientErrors[element]) {
        gradient[element] = analytic;
        gradientErrors[element] = analyticError;
      }
    }
    if (!covered.slopeResolved) {
      const double analytic = slope, analyticError = slopeError;
      timeDifference();
      if (analyticError < slopeError) {
        slope = analytic;
        slopeError = analyticError;
      }
    }
  } else if (plateau) {
    for (int l = 0; l < model.legCount; ++l)
      for (int e = layout::leg::Velocity; e <= layout::leg::Length; ++e)
        differenceAt(model.legs[l].recordStart, e);
    for (int s = 0; s < model.sourceCount; ++s)
      for (int e = layout::source::Rate; e <= layout::source::Amplitude; ++e)
        differenceAt(model.sources[s].recordStart, e);
    timeDifference();
  }
  // A storage leg that reads as the dispersive leg (no matrix term, no
  // exchange) still has derivatives with respect to its own parameters; and
  // a plateau chain's are differences unless taken analytically.
  for (int l = 0; l < model.legCount; ++l) {
    const Leg& leg = model.legs[l];
    if (leg.kind != LegKind::Dispersive && !(plateau && !analyticPlateau)) continue;
    const double code = pathList[leg.recordStart + KindElement];
    const int last = code == layout::matrix_leg::KindCode     ? layout::matrix_leg::MatrixDepth
                     : code == layout::exchange_leg::KindCode ? layout::exchange_leg::ImmobileCapacity
                                                              : 0;
    for (int e = layout::matrix_leg::HalfAperture; e <= last; ++e) differenceAt(leg.recordStart, e);
  }
  for (int s = 0; s < model.sourceCount; ++s) {
    if (!differenceSource[s]) continue;
    if (model.sources[s].recordStart == 0) {
      difference(layout::source::Amplitude);
      difference(layout::source::Inventory);
    } else {
      // Only the first record is differenced in place; a later source of
      // amplitude or inventory 0 has a derivative of its other factors times
      // the chain without it, which is not formed here.
      gradientErrors[model.sources[s].recordStart + layout::source::Amplitude] = INFINITY;
      gradientErrors[model.sources[s].recordStart + layout::source::Inventory] = INFINITY;
    }
  }
  if (timeDerivative) *timeDerivative = slope;
  if (timeDerivativeError) *timeDerivativeError = slopeError + 2 * DBL_EPSILON * std::abs(slope);
}

}  // namespace velk::accurate
