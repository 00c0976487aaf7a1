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

// The depletion rule of a solubility-limited source (rate k, decay lambda,
// inventory, start t0, capacity): either its excess never limits it
// (firstOrder: no decay before a start at 0 and no excess beyond what the
// start leaves), or the time its excess is used up, in double; before t0
// when decay alone used it up first.
struct SolubilityDepletion {
  bool firstOrder;
  double time;
};
SolubilityDepletion DepletionOf(double k, double lambda, double inventory, double t0, double capacity);

}  // namespace velk::accurate

#endif
