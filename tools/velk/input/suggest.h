// Closest-name suggestions for misspelt kinds, parameters and column names:
// the project's one description of them (shared/name_suggestion.h), which
// the parameter labels that the Python package reads use too.
#ifndef VELK_TOOL_INPUT_SUGGEST_H
#define VELK_TOOL_INPUT_SUGGEST_H

#include "shared/name_suggestion.h"

namespace velk_tool {

using velk::names::ClosestName;
using velk::names::DidYouMean;
using velk::names::QuotedList;

}  // namespace velk_tool

#endif
