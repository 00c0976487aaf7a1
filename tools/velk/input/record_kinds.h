// The kinds of record a chain is made of, as the tool names them in chain
// files, with the layout of each in the path list (the elements come from
// the library's one description of it, shared/record_layout.h) and the range
// that the tool accepts for each parameter.
//
// A record in the path list is [kind code, length, parameters...].  The tool
// writes the codes 0, -2, -1, 1, 101 and 102; a raw list may use any code
// that the library reads as the same kind (any other negative code is a
// divisor, any other positive code a dispersive leg) and any length at least
// as long as the kind needs.  The matrix-diffusion (101) and mobile-immobile
// (102) legs are read by the accurate engine only: the drop-in library would
// take them for plain dispersive legs.
#ifndef VELK_TOOL_INPUT_RECORD_KINDS_H
#define VELK_TOOL_INPUT_RECORD_KINDS_H

#include <string>
#include <vector>

namespace velk_tool {

enum class RecordKind {
  FirstOrderSource,
  SolubilityLimitedSource,
  Divisor,
  Dispersive,
  MatrixDiffusion,
  MobileImmobile,
};

// A leg of any kind: it has the dispersive leg's five parameters first.
bool IsLeg(RecordKind kind);
bool IsSource(RecordKind kind);
// Whether the drop-in library reads this kind as the tool does.
bool DropInReads(RecordKind kind);

// What the tool accepts for a parameter.  The library itself validates
// nothing: a zero velocity or a negative inventory would run through its
// formulas into an infinite, undefined or floored result.
enum class ValueRule {
  NonNegative,  // >= 0
  Positive,     // > 0
  Fraction,     // 0 <= x <= 1
};

// "must be positive", "must not be negative", "must be between 0 and 1".
std::string RuleWords(ValueRule rule);
bool Satisfies(ValueRule rule, double value);

struct ParameterDescription {
  std::string name;     // the key in a chain file
  int element;          // its first element in the record (record_layout.h)
  int width;            // elements it takes in the record (capacity: 3)
  ValueRule rule;
  std::string meaning;  // for --help and messages
  bool optional = false;    // may be left out of a chain file...
  double absentValue = 0.0;  // ...and then takes this value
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

// The kind the library reads from a kind code: tests for 0 and -2 that a
// value which is not a number passes (the library's comparison rule: NaN is
// "not less and not greater", so equal to 0: a first-order source), then the
// sign, and among the positive codes 101 and 102 as the accurate engine
// reads them.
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
