// The kinds of record a chain is made of, as the tool uses them: the one
// table of kinds (shared/record_kind_table.h) in the tool's own strings and
// vectors, with the lookups its readers and messages need.
//
// The tool writes each kind's own code and length; a raw list may use any
// code that the libraries read as the same kind and any length at least as
// long as the kind needs.  The matrix-diffusion (101) and mobile-immobile
// (102) legs are read by the accurate engine only: the drop-in library would
// take them for plain dispersive legs.
#ifndef VELK_TOOL_INPUT_RECORD_KINDS_H
#define VELK_TOOL_INPUT_RECORD_KINDS_H

#include <string>
#include <vector>

#include "shared/record_kind_table.h"

namespace velk_tool {

using RecordKind = velk::records::Kind;
using ValueRule = velk::records::Rule;

// A leg of any kind: it has the dispersive leg's five parameters first.
bool IsLeg(RecordKind kind);
bool IsSource(RecordKind kind);
// Whether a record of this kind must be the first of its chain.
bool FirstOnly(RecordKind kind);
// Whether the drop-in library reads this kind as the tool does.
bool DropInReads(RecordKind kind);

using velk::records::RuleWords;
using velk::records::Satisfies;

struct ParameterDescription {
  std::string name;     // the key in a chain file
  int element;          // its first element in the record
  int width;            // elements it takes in the record
  ValueRule rule;
  velk::records::Shape shape;
  std::string meaning;  // for --help and messages
  bool optional;        // may be left out of a chain file...
  double absentValue;   // ...and then takes this value
};

struct KindDescription {
  RecordKind kind;
  std::string name;      // the "kind" value in a chain file
  std::string title;     // in tables and messages
  double code;           // kind code the tool writes
  int length;            // record length the tool writes (elements)
  std::vector<ParameterDescription> parameters;  // in element order from element 2
  // A decay chain's kinds: elements per member beyond `length`, and the
  // parameters of each member of a source (elements from the member's first).
  int memberLength = 0;
  std::vector<ParameterDescription> memberParameters;
};

const std::vector<KindDescription>& AllKinds();
const KindDescription& DescriptionOf(RecordKind kind);

// The kind a chain file names: among a decay chain's kinds (its legs are
// "dispersive" too) or among the others; null for an unknown name.
const KindDescription* KindNamed(const std::string& name, bool inDecayChain);

// Whether a record of this kind belongs to a decay chain.
bool InDecayChain(RecordKind kind);

// The kind the libraries read from a kind code (shared/record_kind_table.h).
RecordKind KindOfCode(double code);

// Names for suggestions.
std::vector<std::string> KindNames();
std::vector<std::string> ParameterNames(const KindDescription& kindInfo);

// Element, within its record, of a parameter's first element.
int ParameterElement(const KindDescription& kindInfo, int parameterIndex);

// The path list element that the library tests before anything else: when
// it is not positive, every result is 0.
constexpr int LeadingAmplitudeElement = velk::record_layout::source::Amplitude;

// The largest element count a path list may have (its count is 16 bits).
constexpr int MaxPathListLength = 65535;

}  // namespace velk_tool

#endif
