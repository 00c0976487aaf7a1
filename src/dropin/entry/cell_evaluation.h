// The evaluation of one chain at one time, shared by both entry points.
#ifndef VELK_ENTRY_CELL_EVALUATION_H
#define VELK_ENTRY_CELL_EVALUATION_H

#include <cstdint>

#include "inversion/contour_node_table.h"
#include "inversion/talbot_contour.h"
#include "transfer/phase_clock.h"

namespace velk {

// Order of the checks: element 6 of the list not positive gives 0.0 (before
// anything else); a negative node count gives NegativeTermCount; 0 nodes
// select the closed form; otherwise the contour inversion runs, on the nodes
// of `nodes` (made for settings.terms).  The element count is read once, here.
double EvaluateCell(double time, const ContourSettings& settings, int32_t method,
                    const uint16_t* pathListLength, const double* paths, EntryPoint entry,
                    ContourNodeTable& nodes);

}  // namespace velk

#endif
