#include "decay/evaluate_decay_chain.h"

#include <cfloat>
#include <cmath>

#include "decay/invert_member.h"
#include "shared/record_layout.h"
#include "velk.h"

namespace velk::accurate {
namespace layout = velk::record_layout;
static_assert(SingleMemberListLength == layout::source::FirstOrderLength +
                                           MaxLegs * layout::leg::RecordLength +
                                           layout::divisor::Length);

int SingleMemberList(const DecayChain& chain, double* list) {
  const DecayMember& m = chain.members[0];
  int at = 0;
  const double source[layout::source::FirstOrderLength] = {
      0, layout::source::FirstOrderLength, m.rate + m.decay, m.decay, m.inventory,
      chain.startTime, chain.amplitude * m.rate};
  for (double v : source) list[at++] = v;
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double record[layout::leg::RecordLength] = {
        1, layout::leg::RecordLength, leg.velocity, leg.dispersivity, leg.retardation[0], m.decay,
        leg.length};
    for (double v : record) list[at++] = v;
  }
  const double divisor[layout::divisor::Length] = {-1, layout::divisor::Length, chain.divisor};
  for (double v : divisor) list[at++] = v;
  return at;
}

ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance) {
  WorkBudget budget(VELK_VALUE_WORK_BUDGET);
  return EvaluateDecayMember(chain, member, time, tolerance, budget);
}

ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance,
                               WorkBudget& budget) {
  const double tau = time - chain.startTime;
  if (!(tau > 0)) return ChainValue{0.0, 0.0};
  const MemberValue inverse = InvertMember(chain, member, tau, tolerance, budget);
  double value = inverse.value / chain.divisor;
  double error = inverse.error / chain.divisor + 2 * DBL_EPSILON * std::abs(value);
  if (value < 0) {  // rounding noise about a true value of 0 or above
    error = std::fmax(error, -value);
    value = 0;
  }
  if (value < UnderflowLimit) {
    error = std::fmax(error, value);
    value = 0;
  }
  return ChainValue{value, error};
}

}  // namespace velk::accurate
