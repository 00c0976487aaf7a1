// InvertChain: the chain's value at one time by Talbot inversion.
#ifndef VELK_INVERSION_INVERT_CHAIN_H
#define VELK_INVERSION_INVERT_CHAIN_H

#include <cstdint>

#include "inversion/contour_node_table.h"
#include "inversion/talbot_contour.h"
#include "shared/path_list.h"
#include "transfer/phase_clock.h"

namespace velk {

// Runs one pass, or two when a solubility-limited source asks for them, adds
// their results and applies the result floor.  Returns instead, unfloored, a
// result that a record ends the evaluation with, or 0.0 for an invalid
// `method` (tested after the walk of the first node, so that the records'
// results take precedence).  `nodes` supplies the nodes j >= 1 for
// settings.terms nodes; it may be shared by many evaluations.
double InvertChain(double time, const ContourSettings& settings, int32_t method,
                   PathListView list, EntryPoint entry, ContourNodeTable& nodes);

}  // namespace velk

#endif
