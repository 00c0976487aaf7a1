// The derivatives of every member's value of a decay chain with respect to
// every element of its path list and to time.
#ifndef VELK_ACCURATE_DECAY_DECAY_CHAIN_GRADIENT_H
#define VELK_ACCURATE_DECAY_DECAY_CHAIN_GRADIENT_H

#include "decay/decay_chain_model.h"

namespace velk::accurate {

// gradients and gradientErrors: memberCount * count * length entries,
// gradients[(n * count + i) * length + e]; slopes and slopeErrors:
// memberCount * count (member-major).  Elements that are no parameter (kind
// codes, lengths, the member count, the last member's branching) get 0.
// Returns VELK_OK or the negative status of a changed chain that is refused.
int EvaluateDecayChainGradient(const double* pathList, int length, const DecayChain& chain,
                               const double* times, int count, double tolerance,
                               double* gradients, double* gradientErrors, double* slopes,
                               double* slopeErrors);

}  // namespace velk::accurate

#endif
