#include "decay/evaluate_decay_chain.h"

#include <cfloat>
#include <cmath>

#include "decay/invert_member.h"
#include "decay/member_window.h"
#include "shared/record_layout.h"
#include "velk.h"

namespace velk::accurate {
namespace layout = velk::record_layout;
static_assert(SingleMemberListLength == layout::source::FirstOrderLength +
                                           MaxLegs * layout::leg::RecordLength +
                                           MaxSingleMemberDivisors * layout::divisor::Length);
// A divisor record of the single-member list takes at most this binary
// order of the divisors' product (2^1000 and 2^-1000 are exact doubles).
constexpr int DivisorRecordOrder = 1000;

int SingleMemberList(const DecayChain& chain, double* list) {
  const DecayMember& m = chain.members[0];
  int at = 0;
  // The release a k M: a k as the source's amplitude, or where that product
  // leaves the normal doubles (a of 1e300 and k of 1e300), a k M split
  // between the amplitude and the inventory by halves of its binary order.
  double amplitude = chain.amplitude * m.rate, inventory = m.inventory;
  const bool unrepresentable = amplitude != 0 ? !std::isnormal(amplitude) : chain.amplitude > 0 && m.rate > 0;
  if (unrepresentable && m.inventory > 0) {
    const BinaryScaled release = ScaledOf(chain.amplitude) * ScaledOf(m.rate) * ScaledOf(m.inventory);
    const int half = release.exponent / 2;
    amplitude = std::ldexp(release.mantissa, half);
    inventory = std::ldexp(1.0, release.exponent - half);
  }
  const double source[layout::source::FirstOrderLength] = {
      0, layout::source::FirstOrderLength, m.rate + m.decay, m.decay, inventory,
      chain.startTime, amplitude};
  for (double v : source) list[at++] = v;
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double record[layout::leg::RecordLength] = {
        1, layout::leg::RecordLength, leg.velocity, leg.dispersivity, leg.retardation[0], m.decay,
        leg.length};
    for (double v : record) list[at++] = v;
  }
  // The divisors' product in as few records as keep each a double: beyond
  // MaxSingleMemberDivisors of them (a product beyond 2^+-7000) it is taken
  // as 2^+-7000, at which every outflow is 0 or beyond the largest double.
  constexpr int Widest = DivisorRecordOrder * (MaxSingleMemberDivisors - 1);
  int exponent = chain.divisor.exponent < -Widest ? -Widest
                 : chain.divisor.exponent > Widest ? Widest
                                                   : chain.divisor.exponent;
  const double mantissa = chain.divisor.mantissa;
  for (int r = 0; r < MaxSingleMemberDivisors; ++r) {
    const bool last = r == MaxSingleMemberDivisors - 1 || std::abs(exponent) <= DivisorRecordOrder;
    const int part = last ? exponent : exponent > 0 ? DivisorRecordOrder : -DivisorRecordOrder;
    const double factor = last ? std::ldexp(mantissa, part) : std::ldexp(1.0, part);
    const double divisor[layout::divisor::Length] = {-1, layout::divisor::Length, factor};
    for (double v : divisor) list[at++] = v;
    exponent -= part;
    if (last) break;
  }
  return at;
}

namespace {

// The divisors applied to a member's inverse transform; rounding noise below
// 0 and values below the underflow limit become 0 with their size in the
// error.
ChainValue Finish(const DecayChain& chain, const MemberValue& inverse) {
  // The outflow's power of two taken out of the transforms, over the divisors.
  const BinaryScaled& d = chain.divisor;
  const int exponent = chain.outflowExponent - d.exponent;
  double value = TimesPowerOfTwo(inverse.value / d.mantissa, exponent);
  double error = TimesPowerOfTwo(inverse.error / d.mantissa, exponent) + 2 * DBL_EPSILON * std::abs(value);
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

// Members `members` at taus[first..last] of one window: shared parabolas,
// and for the members they did not serve, each half of the window in turn.
void ServeHalves(const DecayChain& chain, unsigned members, const double* taus, int first, int last,
                 double tolerance, DecayCurvePlanning* planning,
                 DecayWindowValue (*out)[MaxWindowTimes]) {
  ServeDecayWindow(chain, members, taus, first, last, tolerance, planning, out);
  if (first == last) return;
  unsigned unserved = 0;
  for (int n = 0; n < chain.memberCount; ++n)
    for (int i = first; i <= last; ++i)
      if ((members & (1u << n)) && !out[n][i].available) unserved |= 1u << n;
  if (!unserved) return;
  const int middle = first + (last - first) / 2;
  ServeHalves(chain, unserved, taus, first, middle, tolerance, planning, out);
  ServeHalves(chain, unserved, taus, middle + 1, last, tolerance, planning, out);
}

}  // namespace

ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance) {
  WorkBudget budget(VELK_VALUE_WORK_BUDGET);
  return EvaluateDecayMember(chain, member, time, tolerance, budget);
}

ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance,
                               WorkBudget& budget) {
  const double tau = time - chain.startTime;
  if (!(tau > 0)) return ChainValue{0.0, 0.0};
  return Finish(chain, InvertMember(chain, member, tau, tolerance, budget));
}

void EvaluateDecayCurve(const DecayChain& chain, const double* times, int count, double tolerance,
                        ChainValue* out, unsigned members, WorkBudget* budget,
                        double* saddleHints) {
  const unsigned every = members & ((1u << chain.memberCount) - 1);
  DecayCurvePlanning planning;
  StartCurvePlanning(&planning);
  if (saddleHints)
    for (int n = 0; n < chain.memberCount; ++n) planning.lastOffset[n] = saddleHints[n];
  int first = 0;
  while (first < count) {
    const double tauFirst = times[first] - chain.startTime;
    if (!(tauFirst > 0)) {
      for (int n = 0; n < chain.memberCount; ++n)
        if (every & (1u << n)) out[n * count + first] = ChainValue{0.0, 0.0};
      ++first;
      continue;
    }
    int last = first;
    while (last + 1 < count && last + 1 - first < MaxWindowTimes && times[last + 1] >= times[last] &&
           times[last + 1] - chain.startTime <= WindowSpan * tauFirst)
      ++last;
    double taus[MaxWindowTimes];
    for (int i = first; i <= last; ++i) taus[i - first] = times[i] - chain.startTime;
    StartWindowPlanning(&planning);
    DecayWindowValue shared[MaxDecayMembers][MaxWindowTimes];
    ServeHalves(chain, every, taus, 0, last - first, tolerance, &planning, shared);
    for (int n = 0; n < chain.memberCount; ++n)
      for (int i = first; i <= last && (every & (1u << n)); ++i) {
        const DecayWindowValue& w = shared[n][i - first];
        MemberValue inverse{w.value, w.error};
        if (!w.available || !(w.error <= tolerance * std::abs(w.value))) {
          // Its own contour within one value's budget, or a share of the one given.
          WorkBudget share = budget ? budget->Share(VELK_VALUE_WORK_BUDGET)
                                    : WorkBudget(VELK_VALUE_WORK_BUDGET);
          const MemberValue own = InvertMember(chain, n, taus[i - first], tolerance, share);
          if (budget) budget->Charge(share);
          if (!w.available || own.error < w.error) inverse = own;
        }
        out[n * count + i] = Finish(chain, inverse);
      }
    first = last + 1;
  }
  if (saddleHints)
    for (int n = 0; n < chain.memberCount; ++n) saddleHints[n] = planning.lastOffset[n];
}

}  // namespace velk::accurate
