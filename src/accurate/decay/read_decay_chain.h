// Reads a decay chain's path list (shared/record_layout.h: a decay-chain
// source first, then decay-chain legs and divisors in any order, walked as
// every path list is) into the model, refusing what it cannot evaluate.
#ifndef VELK_ACCURATE_DECAY_READ_DECAY_CHAIN_H
#define VELK_ACCURATE_DECAY_READ_DECAY_CHAIN_H

#include "decay/decay_chain_model.h"

namespace velk::accurate {

// Returns 0 with *chain filled, or a negative VELK_ERROR_* status.
// overrideElement, when not negative, is read as overrideValue: the chain
// with one parameter changed, without copying the list.
int ReadDecayChain(const double* pathList, int length, DecayChain* chain,
                   int overrideElement = -1, double overrideValue = 0);

// True when a record's kind code is one that only a decay chain holds.
bool IsDecayChainKind(double kindCode);

}  // namespace velk::accurate

#endif
