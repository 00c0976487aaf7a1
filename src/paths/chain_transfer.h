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
// it are not visited.
#ifndef VELK_PATHS_CHAIN_TRANSFER_H
#define VELK_PATHS_CHAIN_TRANSFER_H

#include <cstdint>

#include "base/compare.h"
#include "base/complex.h"
#include "base/constants.h"
#include "paths/dispersive_path.h"
#include "paths/fatal_report.h"
#include "paths/path_list.h"
#include "paths/path_walk.h"
#include "paths/phase_clock.h"
#include "paths/record_outcome.h"
#include "paths/simple_paths.h"
#include "paths/solubility_source.h"

namespace velk {

// A first-order source; at the first node of a pass a nonzero start time t0
// moves the inversion to t - t0 (or ends the evaluation when that is not
// positive).  A start time of 0 (or one that is not a number, which counts as
// 0) leaves the inversion at t, but an evaluation time t <= 0 is still at or
// before the start and ends the evaluation with 0.0, here in chain order as
// for any other start time.  At later nodes the start time only enters the
// value.
template <class Clock>
RecordOutcome ExponentialSourceAtNode(const double* record, Clock& clock) {
  const double startTime = record[5];
  if (clock.IsFirstNode()) {
    const double t = clock.Phase().evaluationTime;
    if (IsNotEqual(startTime, 0.0)) {
      const double sinceStart = t - startTime;
      if (IsLessOrEqual(sinceStart, 0.0)) return EndEvaluation(NoOutput);
      clock.SetPhaseTime(sinceStart);
    } else if (IsLessOrEqual(t, 0.0)) {
      return EndEvaluation(NoOutput);
    }
  }
  return Valued(ExponentialSourceTransfer(record[2], record[3], record[6], record[4],
                                          startTime, clock.CurrentNode()));
}

template <class Clock>
RecordOutcome RecordAtNode(const double* record, int32_t start, Clock& clock) {
  switch (ClassifyRecord(record[KindElement])) {
    case RecordKind::ExponentialSource:
      return ExponentialSourceAtNode(record, clock);
    case RecordKind::SolubilityLimitedSource:
      if (start != 0) ReportMisplacedSolubilitySource();
      return SolubilitySourceAtNode(record, clock);
    case RecordKind::DivisorPath:
      return Valued(DivisorPathTransfer(record[2]));
    case RecordKind::DispersivePath:
      if (IsEqual(record[3], 0.0)) return EndEvaluation(ZeroDispersivity);
      return Valued(DispersivePathTransfer(record[2], record[3], record[4], record[5],
                                           record[6], clock.CurrentNode()));
  }
  return EndEvaluation(NoOutput);  // unreachable: the switch is exhaustive
}

struct ChainOutcome {
  TransferValue product;
  bool endsEvaluation;
  double result;  // meaningful only when endsEvaluation
};

template <class Clock>
ChainOutcome ChainTransfer(PathListView list, Clock& clock) {
  TransferValue product{1.0, 0.0};
  RecordOutcome ended{{0.0, 0.0}, false, 0.0};
  const WalkEnd end = WalkPathList(list, [&](int32_t start) {
    const RecordOutcome outcome = RecordAtNode(list.elements + start, start, clock);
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
