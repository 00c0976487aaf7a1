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
// time: t - t0 for phase 1, t - td for phase 2.
//
// Time handling: the source inverts at t - t0 and ends the evaluation with 0.0
// when that is not positive.  Manypath does not shift the time in the
// SolubilityLimited regime when t0 is 0 (it inverts at t itself), but it still
// ends the evaluation with 0.0 when t <= 0; ManypathArray shifts by t0 in
// every regime.  The decision depends only on
// the record, t, the phase number and the entry point, so every node of a pass
// reaches the same regime and phase time.
#ifndef VELK_PATHS_SOLUBILITY_SOURCE_H
#define VELK_PATHS_SOLUBILITY_SOURCE_H

#include <cmath>

#include "base/compare.h"
#include "base/constants.h"
#include "paths/phase_clock.h"
#include "paths/record_outcome.h"
#include "paths/simple_paths.h"
#include "paths/smith_quotient.h"
#include "paths/solubility_regime.h"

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

template <class Clock>
RecordOutcome SolubilitySourceAtNode(const double* record, Clock& clock) {
  const SolubilitySourceRecord src = ReadSolubilitySourceRecord(record);
  PhaseState& phase = clock.Phase();
  const double t = phase.evaluationTime;
  const RegimeDecision decision = DecideSourceRegime(src, phase.entry);

  const bool invertsAfterStart = phase.entry == EntryPoint::ManypathArray ||
                                 decision.regime != SourceRegime::SolubilityLimited ||
                                 IsNotEqual(src.startTime, 0.0);
  if (invertsAfterStart) {
    const double sinceStart = t - src.startTime;
    if (IsLessOrEqual(sinceStart, 0.0)) return EndEvaluation(NoOutput);
    clock.SetPhaseTime(sinceStart);
  } else if (IsLessOrEqual(t, 0.0)) {
    return EndEvaluation(NoOutput);  // at or before the start time 0
  }

  switch (decision.regime) {
    case SourceRegime::FirstOrder:
      return Valued(ExponentialSourceTransfer(src.releaseRate, src.decay, src.amplitude,
                                              src.inventory, src.startTime,
                                              clock.CurrentNode()));
    case SourceRegime::DepletedBeforeStart: {
      const double decayToStart = std::exp(-(src.startTime - decision.depletionTime) * src.decay);
      const double effectiveDecay =
          std::log(src.inventory /
                   (((decayToStart * src.capacity9) * src.capacity8) * src.capacity7)) /
          src.startTime;
      return Valued(ExponentialSourceTransfer(src.releaseRate, effectiveDecay, src.amplitude,
                                              src.inventory, src.startTime,
                                              clock.CurrentNode()));
    }
    case SourceRegime::SolubilityLimited:
      break;
  }

  int valuePhase = 1;
  if (!IsLessOrEqual(t - decision.depletionTime, 0.0)) {
    phase.phaseCount = 2;
    valuePhase = phase.phaseNumber;
    clock.SetPhaseTime(valuePhase == 1 ? t - src.startTime : t - decision.depletionTime);
  }
  return Valued(SolubilityPhaseTransfer(src.releaseRate, src.amplitude, src.inventory,
                                        src.capacity7, src.capacity8, src.capacity9,
                                        clock.CurrentNode(), valuePhase));
}

}  // namespace velk

#endif
