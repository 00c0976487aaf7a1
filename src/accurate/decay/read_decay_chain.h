// Reads a decay chain's path list (shared/record_layout.h: a decay-chain
// source first, then decay-chain legs and divisors in any order, walked as
// every path list is) into the model, refusing what it cannot evaluate.
#ifndef VELK_ACCURATE_DECAY_READ_DECAY_CHAIN_H
#define VELK_ACCURATE_DECAY_READ_DECAY_CHAIN_H

#include "decay/decay_chain_model.h"

namespace velk::accurate {

// Returns 0 with *chain filled, or a negative VELK_ERROR_* status.
int ReadDecayChain(const double* pathList, int length, DecayChain* chain);

// The constants ReadDecayChain derives (each leg's P and w, the inventories
// at the start), anew for a chain whose parameters were changed after it
// was read.
void DeriveDecayChainConstants(DecayChain* chain);

// True when a record's kind code is one that only a decay chain holds.
bool IsDecayChainKind(double kindCode);

}  // namespace velk::accurate

#endif
