// One member's outflow of a decay chain at one time after the source's
// start: the inverse Laplace transform of its transform
// (decay/member_transforms.h), to a relative tolerance, with an error
// estimate.
#ifndef VELK_ACCURATE_DECAY_INVERT_MEMBER_H
#define VELK_ACCURATE_DECAY_INVERT_MEMBER_H

#include "decay/decay_chain_model.h"
#include "numeric/work_budget.h"

namespace velk::accurate {

struct MemberValue {
  double value;
  double error;  // absolute
};

// tau: the time since the source's start (> 0).  The divisor is not
// applied.  The budget is charged with the work done; a value it cut short
// has an error that still bounds it (infinite where nothing is known).
MemberValue InvertMember(const DecayChain& chain, int member, double tau, double tolerance,
                         WorkBudget& budget);

}  // namespace velk::accurate

#endif
