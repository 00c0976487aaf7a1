// Closest-name suggestions for misspelt kinds, parameters and column names.
#ifndef VELK_TOOL_INPUT_SUGGEST_H
#define VELK_TOOL_INPUT_SUGGEST_H

#include <string>
#include <vector>

namespace velk_tool {

// The candidate closest to `given` (case-insensitive edit distance, or one
// name containing the other), or "" when none is close enough to be a likely
// misspelling.
std::string ClosestName(const std::string& given, const std::vector<std::string>& candidates);

// "; did you mean \"x\"?" for the closest candidate, or "" when there is none.
std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates);

// "a", "a or b", "a, b or c": a list of names for a message, each quoted.
std::string QuotedList(const std::vector<std::string>& names);

}  // namespace velk_tool

#endif
