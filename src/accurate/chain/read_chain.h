// Reads a path list (the drop-in library's layout, walked by the same walk)
// into the accurate engine's chain model, refusing chains it cannot evaluate.
#ifndef VELK_ACCURATE_CHAIN_READ_CHAIN_H
#define VELK_ACCURATE_CHAIN_READ_CHAIN_H

#include "chain/chain_model.h"

namespace velk::accurate {

// Returns 0 with *model filled, or a negative VELK_ERROR_* status.
// overrideRecord, when given, is read in place of the record that starts at
// overrideStart: a chain with one record's parameters changed, without
// copying the list.
int ReadChain(const double* pathList, int length, ChainModel* model, int overrideStart = -1,
              const double* overrideRecord = nullptr);

}  // namespace velk::accurate

#endif
