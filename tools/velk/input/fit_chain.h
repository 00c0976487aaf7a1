// The chain of a fit: a chain file whose free parameters are written
// {"fit": initial, "low": a, "high": b} in place of a number, optionally with
// "log": true (fitted in the logarithm of the value).  "low" defaults to 0,
// "high" to infinity.  Free parameters stand in named records; a capacity's
// factors may be free one by one ("capacity": [{"fit": 2, ...}, 1, 1]).  The
// rest is an ordinary chain file, read as every chain file is.
#ifndef VELK_TOOL_INPUT_FIT_CHAIN_H
#define VELK_TOOL_INPUT_FIT_CHAIN_H

#include <string>
#include <vector>

#include "input/chain.h"
#include "input/parameter_slots.h"

namespace velk_tool {

struct FreeParameter {
  ParameterSlot slot;  // which parameter, labelled "1.velocity"
  double initial;
  double low;
  double high;
  bool log;
};

struct FitChain {
  Chain chain;  // with the initial values
  std::vector<FreeParameter> free;  // in path-list order
};

FitChain ReadFitChain(const std::string& path);

}  // namespace velk_tool

#endif
