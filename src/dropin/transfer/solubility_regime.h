// The regime of a solubility-limited source: which release it follows, and
// when its excess inventory runs out (the depletion time td).
//
// Method, with the dissolved capacity X = (c9*c8)*c7 and
//   Fs = (M - X)/M,  Fd = X/M,  G = (Fd*lambda)*t0,  T = M - (X*lambda)*t0:
// Manypath
//   T > X  (the excess outlasts t0):  td = t0 + (Fs - G)/(Fd*k)
//   else, lambda*t0 = 0:              FirstOrder, no td
//   else:                             td = (Fs*t0)/G
// ManypathArray always uses td = t0 + (Fs - G)/(Fd*k), so the two entry
// points may reach different regimes and amplitudes for the same record.
// Then td <= 0: FirstOrder; td < t0: DepletedBeforeStart; else
// SolubilityLimited.  Undefined quantities fall through the comparisons into
// FirstOrder.
#ifndef VELK_TRANSFER_SOLUBILITY_REGIME_H
#define VELK_TRANSFER_SOLUBILITY_REGIME_H

#include "shared/compare.h"
#include "transfer/phase_clock.h"
#include "shared/record_layout.h"

namespace velk {

struct SolubilitySourceRecord {
  double releaseRate;  // k, element 2
  double decay;        // lambda, element 3
  double inventory;    // M, element 4
  double startTime;    // t0, element 5
  double amplitude;    // a, element 6
  double capacity7;    // elements 7, 8, 9: factors of the dissolved capacity
  double capacity8;
  double capacity9;
};

inline SolubilitySourceRecord ReadSolubilitySourceRecord(const double* record) {
  namespace source = record_layout::source;
  return {record[source::Rate],       record[source::Decay],
          record[source::Inventory],  record[source::StartTime],
          record[source::Amplitude],  record[source::CapacityFactor1],
          record[source::CapacityFactor2], record[source::CapacityFactor3]};
}

enum class SourceRegime { FirstOrder, DepletedBeforeStart, SolubilityLimited };

struct RegimeDecision {
  SourceRegime regime;
  double depletionTime;  // not computed for FirstOrder reached without td
};

inline RegimeDecision DecideSourceRegime(const SolubilitySourceRecord& src,
                                         EntryPoint entry) {
  const double dissolvedCapacity = (src.capacity9 * src.capacity8) * src.capacity7;
  const double excessFraction = (src.inventory - dissolvedCapacity) / src.inventory;
  const double dissolvedFraction = dissolvedCapacity / src.inventory;
  const double g = (dissolvedFraction * src.decay) * src.startTime;

  double depletionTime;
  const bool useStartTimeFormula =
      entry == EntryPoint::ManypathArray ||
      IsGreater(src.inventory - (dissolvedCapacity * src.decay) * src.startTime,
                dissolvedCapacity);
  if (useStartTimeFormula) {
    depletionTime = src.startTime + (excessFraction - g) / (dissolvedFraction * src.releaseRate);
  } else {
    if (IsEqual(src.decay * src.startTime, 0.0)) return {SourceRegime::FirstOrder, 0.0};
    depletionTime = (excessFraction * src.startTime) / g;
  }

  if (IsLessOrEqual(depletionTime, 0.0)) return {SourceRegime::FirstOrder, depletionTime};
  if (IsLess(depletionTime, src.startTime)) {
    return {SourceRegime::DepletedBeforeStart, depletionTime};
  }
  return {SourceRegime::SolubilityLimited, depletionTime};
}

}  // namespace velk

#endif
