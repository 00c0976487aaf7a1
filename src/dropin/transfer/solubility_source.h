// The solubility-limited source at one contour node.
//
// Method.  The regime (solubility_regime.h) fixes the release:
//   FirstOrder:          a*M*exp(-lambda*t0)/(s + k), from t0
//   DepletedBeforeStart: the dissolved amount decays from td to t0, then is
//                        released first-order: ExponentialSourceTransfer with
//                        the effective decay d = ln(M/(((E1*c9)*c8)*c7))/t0,
//                        E1 = exp(-(t0 - td)*lambda)
//   SolubilityLimited:   constant release a*X from t0 (phase 1, D1/s) and,
//                        once td has passed, its first-order decline
//                        (phase 2, E/(s + k) - D1/s, starting at td), with
//                        D1 = ((((c7*c8)*c9)/M)*a)*M and E = ((a*c7)*c8)*c9.
// The phases are separate passes of the inversion, each inverted at its own
// time: t - t0 for phase 1, t - td for phase 2.  The source asks for these
// times and for the second pass by the pass change of its plan; the inversion
// applies it (phase_clock.h).
//
// Time handling: the source inverts at t - t0 and ends the evaluation with 0.0
// when that is not positive.  Manypath does not shift the time in the
// SolubilityLimited regime when t0 is 0 (it inverts at t itself), but it still
// ends the evaluation with 0.0 when t <= 0; ManypathArray shifts by t0 in
// every regime.  The decision depends only on
// the record, t, the phase number and the entry point, so every node of a pass
// reaches the same regime and phase time.
#ifndef VELK_TRANSFER_SOLUBILITY_SOURCE_H
#define VELK_TRANSFER_SOLUBILITY_SOURCE_H

#include <cmath>

#include "shared/compare.h"
#include "base/constants.h"
#include "transfer/phase_clock.h"
#include "transfer/record_outcome.h"
#include "transfer/simple_paths.h"
#include "transfer/smith_quotient.h"
#include "transfer/solubility_regime.h"

namespace velk {

inline TransferValue SolubilityPhaseTransfer(double releaseRate, double amplitude,
                                             double inventory, double capacity7,
                                             double capacity8, double capacity9,
                                             NodePoint s, int phase) {
  const double d = (((capacity7 * capacity8) * capacity9) / inventory) * amplitude;
  const double constantRelease = d * inventory;
  if (phase == 1) return SmithQuotient(constantRelease, s.re, s.im);
  if (phase == 2) {
    const double e = ((amplitude * capacity7) * capacity8) * capacity9;
    const TransferValue decline = SmithQuotient(e, s.re + releaseRate, s.im);
    const TransferValue step = SmithQuotient(constantRelease, s.re, s.im);
    return {decline.re - step.re, decline.im - step.im};
  }
  return {0.0, 0.0};
}

// The source's decision for one pass, taken before it is valued: its regime,
// whether it ends the evaluation, the pass change it asks for and the phase
// whose release it gives.  Past the depletion time in the SolubilityLimited
// regime the phase's own time replaces the time since the start: only the
// last placement of the node counts.
struct SolubilitySourcePlan {
  RecordTiming timing;
  RegimeDecision decision;
  int valuePhase;  // 1, or the pass's phase number once past td
};

inline SolubilitySourcePlan PlanSolubilitySource(const SolubilitySourceRecord& src,
                                                 const PhaseState& phase) {
  const double t = phase.evaluationTime;
  SolubilitySourcePlan plan{GoesOnWith(NoPassChange()), DecideSourceRegime(src, phase.entry), 1};
  const RegimeDecision& decision = plan.decision;

  const bool invertsAfterStart = phase.entry == EntryPoint::ManypathArray ||
                                 decision.regime != SourceRegime::SolubilityLimited ||
                                 IsNotEqual(src.startTime, 0.0);
  if (invertsAfterStart) {
    const double sinceStart = t - src.startTime;
    if (IsLessOrEqual(sinceStart, 0.0)) {
      plan.timing = EndsEvaluationAt(NoOutput);
      return plan;
    }
    plan.timing.change = PhaseTimeChange(sinceStart);
  } else if (IsLessOrEqual(t, 0.0)) {
    plan.timing = EndsEvaluationAt(NoOutput);  // at or before the start time 0
    return plan;
  }

  if (decision.regime == SourceRegime::SolubilityLimited &&
      !IsLessOrEqual(t - decision.depletionTime, 0.0)) {
    plan.valuePhase = phase.phaseNumber;
    const double phaseTime =
        plan.valuePhase == 1 ? t - src.startTime : t - decision.depletionTime;
    plan.timing.change = {true, phaseTime, true};
  }
  return plan;
}

// The source's value at node s, placed after the plan's change.
inline TransferValue SolubilitySourceValue(const SolubilitySourceRecord& src,
                                           const SolubilitySourcePlan& plan, NodePoint s) {
  switch (plan.decision.regime) {
    case SourceRegime::FirstOrder:
      return ExponentialSourceTransfer(src.releaseRate, src.decay, src.amplitude,
                                       src.inventory, src.startTime, s);
    case SourceRegime::DepletedBeforeStart: {
      const double decayToStart =
          std::exp(-(src.startTime - plan.decision.depletionTime) * src.decay);
      const double effectiveDecay =
          std::log(src.inventory /
                   (((decayToStart * src.capacity9) * src.capacity8) * src.capacity7)) /
          src.startTime;
      return ExponentialSourceTransfer(src.releaseRate, effectiveDecay, src.amplitude,
                                       src.inventory, src.startTime, s);
    }
    case SourceRegime::SolubilityLimited:
      return SolubilityPhaseTransfer(src.releaseRate, src.amplitude, src.inventory,
                                     src.capacity7, src.capacity8, src.capacity9, s,
                                     plan.valuePhase);
  }
  return {0.0, 0.0};  // unreachable: the switch is exhaustive
}

}  // namespace velk

#endif
