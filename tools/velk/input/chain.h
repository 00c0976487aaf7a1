// A chain as the tool holds it: the flat path list handed to the library, and
// the records found in it by the same walk the library makes.
//
// A chain file is JSON in one of three forms:
//   [ {"kind": "first-order-source", ...}, {"kind": "dispersive", ...}, ... ]
//       named records in chain order;
//   [ 0, 7, 0.1, 0.01, 2, 1, 3, ... ]
//       the raw path list;
//   {"name": "...", "note": "...", "chain": <either of the above>}
//       the same with a label for tables and plots.
// Every chain, named or raw, passes the same checks before the library sees
// it (ValidateChain), so that the library is never handed a list it would
// read past, walk backwards, or end the process on.
#ifndef VELK_TOOL_INPUT_CHAIN_H
#define VELK_TOOL_INPUT_CHAIN_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/record_kinds.h"

namespace velk_tool {

struct Record {
  RecordKind kind;
  int start;   // element of the path list where the record begins
  int length;  // elements up to the next record's start
  int index;   // position in the chain, from 0, as records are labelled everywhere
};

struct Chain {
  std::string name;    // label: the chain's "name", else the file's stem
  std::string origin;  // where it came from, for messages ("a.json", "b.csv line 4")
  bool raw = false;    // given as a raw path list
  std::string timeUnit;    // "time_unit" of the chain object, for plots
  std::string outputUnit;  // "output_unit"
  std::vector<double> pathList;
  std::vector<Record> records;
  // A decay chain (its first record a decay-chain source): its members'
  // names, parent first.  One member's curve of it (velk eval's columns and
  // plot curves) is a copy named "<chain>:<member>" with `member` its index
  // and `chainName` the chain's own name.
  std::vector<std::string> memberNames;
  int member = -1;
  std::string chainName;
  bool IsDecayChain() const { return !memberNames.empty(); }

  double Element(const Record& record, int element) const {
    return pathList[static_cast<std::size_t>(record.start + element)];
  }
  double Parameter(const Record& record, const std::string& name) const;
  bool HasClosedFormShape() const;  // one first-order source and at most one leg
  double SourceStart() const;       // start time of its source, 0 without one
};

// Builds and checks a chain from one of the three JSON forms.  `origin`
// prefixes every message; `defaultName` labels a chain without a "name".
Chain ChainFromJson(const nlohmann::json& document, const std::string& origin,
                    const std::string& defaultName);

// Reads a chain file.
Chain ReadChainFile(const std::string& path);

// The file name without folders and extension.
std::string FileStem(const std::string& path);

// One copy of a decay chain per member, named "<chain>:<member>"; any other
// chain as it is.
std::vector<Chain> ChainsByMember(const std::vector<Chain>& chains);

// "first-order source, dispersive leg (Pe 20), divisor".
std::string DescribeRecords(const Chain& chain);

// Refuses a decay chain, and a chain with a leg that only the accurate
// engine reads, before it reaches the drop-in library; `refusal` ends the
// message (who refuses it and what to do instead).
void RequireDropInReadable(const Chain& chain, const std::string& refusal);
inline const char* const FaithfulRefusal =
    "--faithful cannot evaluate it; leave out --faithful for the accurate engine";

// Péclet number L/alpha of a dispersive leg (infinite for alpha = 0).
double PecletNumber(const Chain& chain, const Record& leg);

}  // namespace velk_tool

#endif
