// ChainTransfer: the chain's transfer value at one contour node.
//
// Method: walk the records in chain order (path_walk.h), value each by its
// kind and multiply the values into the node product P, which starts at
// (1, 0):  P' = (Vr*Pr - Vi*Pi, Vi*Pr + Vr*Pi).  A record visited twice (a
// fractional length that does not reach the next record) is multiplied in
// twice.  A record may end the evaluation instead: a source whose start time
// is not before the evaluation time (0.0, also for a start time of 0), a leg
// of dispersivity exactly 0 (ZeroDispersivity), a malformed walk
// (MalformedPathList), or a misplaced solubility-limited source (the fatal
// report).  The first such record in chain order decides; the records after
// it are not visited.  The sources' re-timing of the pass (phase_clock.h)
// comes back to the inversion as a PassChange and is applied by it; nothing
// here writes the pass.
#ifndef VELK_TRANSFER_CHAIN_TRANSFER_H
#define VELK_TRANSFER_CHAIN_TRANSFER_H

#include <cstdint>

#include "shared/compare.h"
#include "base/complex.h"
#include "base/constants.h"
#include "transfer/dispersive_path.h"
#include "transfer/fatal_report.h"
#include "shared/path_list.h"
#include "shared/path_walk.h"
#include "transfer/phase_clock.h"
#include "shared/record_layout.h"
#include "transfer/record_outcome.h"
#include "transfer/simple_paths.h"
#include "transfer/solubility_source.h"

namespace velk {

// A first-order source; at the first node of a pass a nonzero start time t0
// moves the inversion to t - t0 (or ends the evaluation when that is not
// positive).  A start time of 0 (or one that is not a number, which counts as
// 0) leaves the inversion at t, but an evaluation time t <= 0 is still at or
// before the start and ends the evaluation with 0.0, here in chain order as
// for any other start time.  At later nodes the start time only enters the
// value.
inline RecordTiming ExponentialSourceTiming(const double* record, const PhaseState& phase,
                                            bool firstNode) {
  if (!firstNode) return GoesOnWith(NoPassChange());
  const double startTime = record[record_layout::source::StartTime];
  const double t = phase.evaluationTime;
  if (IsNotEqual(startTime, 0.0)) {
    const double sinceStart = t - startTime;
    if (IsLessOrEqual(sinceStart, 0.0)) return EndsEvaluationAt(NoOutput);
    return GoesOnWith(PhaseTimeChange(sinceStart));
  }
  if (IsLessOrEqual(t, 0.0)) return EndsEvaluationAt(NoOutput);
  return GoesOnWith(NoPassChange());
}

// One record at the node of `clock`.  A source first decides its timing; a
// pass change it asks for goes to `applyChange`, the inversion's, which
// re-places the clock's node before the source (and every record after it)
// is valued there.
template <class Clock, class ApplyChange>
RecordOutcome RecordAtNode(const double* record, int32_t start, const Clock& clock,
                           ApplyChange& applyChange) {
  switch (ClassifyRecord(record[KindElement])) {
    case RecordKind::ExponentialSource: {
      const RecordTiming timing =
          ExponentialSourceTiming(record, clock.Phase(), clock.IsFirstNode());
      if (timing.endsEvaluation) return EndEvaluation(timing.result);
      if (ChangesPass(timing.change)) applyChange(timing.change);
      namespace source = record_layout::source;
      return Valued(ExponentialSourceTransfer(
          record[source::Rate], record[source::Decay], record[source::Amplitude],
          record[source::Inventory], record[source::StartTime], clock.CurrentNode()));
    }
    case RecordKind::SolubilityLimitedSource: {
      if (start != 0) ReportMisplacedSolubilitySource();
      const SolubilitySourceRecord src = ReadSolubilitySourceRecord(record);
      const SolubilitySourcePlan plan = PlanSolubilitySource(src, clock.Phase());
      if (plan.timing.endsEvaluation) return EndEvaluation(plan.timing.result);
      if (ChangesPass(plan.timing.change)) applyChange(plan.timing.change);
      return Valued(SolubilitySourceValue(src, plan, clock.CurrentNode()));
    }
    case RecordKind::DivisorPath:
      return Valued(DivisorPathTransfer(record[record_layout::divisor::Divisor]));
    case RecordKind::DispersivePath: {
      namespace leg = record_layout::leg;
      if (IsEqual(record[leg::Dispersivity], 0.0)) return EndEvaluation(ZeroDispersivity);
      return Valued(DispersivePathTransfer(record[leg::Velocity], record[leg::Dispersivity],
                                           record[leg::Retardation], record[leg::Decay],
                                           record[leg::Length], clock.CurrentNode()));
    }
  }
  return EndEvaluation(NoOutput);  // unreachable: the switch is exhaustive
}

struct ChainOutcome {
  TransferValue product;
  bool endsEvaluation;
  double result;  // meaningful only when endsEvaluation
};

// The chain at the node of `clock`.  `applyChange(const PassChange&)` is the
// inversion's: it applies, to the pass behind `clock`, each change a record
// returns, at once and in chain order.
template <class Clock, class ApplyChange>
ChainOutcome ChainTransfer(PathListView list, const Clock& clock, ApplyChange&& applyChange) {
  TransferValue product{1.0, 0.0};
  RecordOutcome ended{{0.0, 0.0}, false, 0.0};
  const WalkEnd end = WalkPathList(list, [&](int32_t start) {
    const RecordOutcome outcome = RecordAtNode(list.elements + start, start, clock, applyChange);
    if (outcome.endsEvaluation) {
      ended = outcome;
      return false;
    }
    const TransferValue v = outcome.value;
    product = {v.re * product.re - v.im * product.im, v.im * product.re + v.re * product.im};
    return true;
  });
  if (end == WalkEnd::Malformed) return {product, true, MalformedPathList};
  if (ended.endsEvaluation) return {product, true, ended.result};
  return {product, false, 0.0};
}

}  // namespace velk

#endif
