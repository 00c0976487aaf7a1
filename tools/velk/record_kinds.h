// The four kinds of record a chain is made of, as the tool names them in chain
// files, with the layout of each in the path list and the range that the tool
// accepts for each parameter.
//
// A record in the path list is [kind code, length, parameters...].  The tool
// writes the codes 0, -2, -1 and 1 and the lengths 7, 10, 3 and 7; a raw list
// may use any code that the library reads as the same kind (any other
// negative code is a divisor, any positive code a dispersive leg) and any
// length at least as long as the kind needs.
#ifndef VELK_TOOL_RECORD_KINDS_H
#define VELK_TOOL_RECORD_KINDS_H

#include <string>
#include <vector>

namespace velk_tool {

enum class RecordKind { FirstOrderSource, SolubilityLimitedSource, Divisor, Dispersive };

// What the tool accepts for a parameter.  The library itself validates
// nothing: a zero velocity or a negative inventory would run through its
// formulas into an infinite, undefined or floored result.
enum class ValueRule {
  NonNegative,  // >= 0
  Positive,     // > 0
};

struct ParameterDescription {
  std::string name;     // the key in a chain file
  int width;            // elements it takes in the record (capacity: 3)
  ValueRule rule;
  std::string meaning;  // for --help and messages
};

struct KindDescription {
  RecordKind kind;
  std::string name;      // the "kind" value in a chain file
  std::string title;     // in tables and messages
  double code;           // kind code the tool writes
  int length;            // record length the tool writes (elements)
  std::vector<ParameterDescription> parameters;  // in element order from element 2
};

const std::vector<KindDescription>& AllKinds();
const KindDescription& DescriptionOf(RecordKind kind);

// The kind the library reads from a kind code: exact tests for 0 and -2,
// then the sign (as the library's dispatch does).
RecordKind KindOfCode(double code);

// Names for suggestions.
std::vector<std::string> KindNames();
std::vector<std::string> ParameterNames(const KindDescription& kindInfo);

// Element, within its record, of a parameter's first element.
int ParameterElement(const KindDescription& kindInfo, int parameterIndex);

// The path list element that the library tests before anything else: when
// it is not positive, every result is 0.
constexpr int LeadingAmplitudeElement = 6;

// The largest element count a path list may have (its count is 16 bits).
constexpr int MaxPathListLength = 65535;

}  // namespace velk_tool

#endif
