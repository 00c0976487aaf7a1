// Every member's outflow of a read decay chain at one time.
#ifndef VELK_ACCURATE_DECAY_EVALUATE_DECAY_CHAIN_H
#define VELK_ACCURATE_DECAY_EVALUATE_DECAY_CHAIN_H

#include "decay/decay_chain_model.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

// The outflow of one member of a chain of two or more at one time, divided
// by the divisors; 0 at or before the start.  Within one value's work
// budget (velk.h), or within the given one, which is charged with the work
// done.
ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance);
ChainValue EvaluateDecayMember(const DecayChain& chain, int member, double time, double tolerance,
                               WorkBudget& budget);

// Every member of a chain of two or more at times[0..count): out[n * count
// + i] for member n at times[i], as EvaluateDecayMember's but from shared
// parabolas (decay/member_window.h) over runs of ascending times, each
// value their window missed from its own contour.  Only the members of
// `members` (bit n: member n) are evaluated; the others' entries are left as
// they are.  Each value's own contour has one value's work budget, or a
// share (at most that) of *budget, which it is charged to; a window's
// shared parabolas are bounded by their node limit alone.  Allocates
// nothing.
// saddleHints (MaxDecayMembers, x* - focus per member, 0 for none), when
// given, is where the members' first saddle-point searches start, and gets
// the last saddle points found: a chain changed a little (a derivative's
// difference) finds its saddle points in a step or two from the last.
void EvaluateDecayCurve(const DecayChain& chain, const double* times, int count, double tolerance,
                        ChainValue* out, unsigned members = ~0u, WorkBudget* budget = nullptr,
                        double* saddleHints = nullptr);
// The entry points take a curve this many times at a time (its values on
// the stack); a window never spans two blocks.
constexpr int DecayCurveBlock = 256;

// A chain of one member is the first-order source of rate k + lambda and
// amplitude a k over legs of decay lambda: its single-substance path list,
// written to list (SingleMemberListLength elements at most); returns its
// length.
int SingleMemberList(const DecayChain& chain, double* list);
constexpr int MaxSingleMemberDivisors = 8;
constexpr int SingleMemberListLength = 7 + MaxLegs * 7 + 3 * MaxSingleMemberDivisors;

}  // namespace velk::accurate

#endif
