// The parameters of a chain, one element of its path list each, with the
// label that names them in gradient columns, fits and batch columns:
// "RECORD.parameter", every number in it counted from 0 -- the records as
// they stand in the chain file ("1.dispersivity" is the second record's) and
// a capacity's factors ("0.capacity.0" to "0.capacity.2"); a decay chain's
// members ("0.members.2.decay") and a leg's retardation of each member
// ("1.retardation.2").
#ifndef VELK_TOOL_INPUT_PARAMETER_SLOTS_H
#define VELK_TOOL_INPUT_PARAMETER_SLOTS_H

#include <string>
#include <vector>

#include "input/chain.h"

namespace velk_tool {

struct ParameterSlot {
  int record;                              // index in the chain, from 0
  std::string name;                        // "dispersivity", "capacity.1"
  std::string label;                       // "1.dispersivity"
  int element;                             // in the path list
  const ParameterDescription* description;  // its kind's description
};

// Every parameter of every record in chain order (not the kind codes and
// lengths, nor elements of a raw record beyond what its kind reads).
std::vector<ParameterSlot> ParameterSlots(const Chain& chain);

}  // namespace velk_tool

#endif
