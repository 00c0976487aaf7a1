// Parameter labels: the one description of how a chain's parameters are
// named in batch columns, gradients, fits, studies and messages, read by the
// tool and by the Python package (through its extension module).
//
// A label is "RECORD.name", RECORD the record's index in the chain and name
// its parameter in the chain file ("1.velocity"), or "RECORD.name.K" for
// factor K of a capacity ("0.capacity.2").  Every number in a label counts
// from 0 (LabelBase).  Tables written for earlier versions counted records
// and capacity factors from 1 ("2.velocity" was the first leg's), so a table
// of labels that could be either is never read by a guess:
//   - a comment line "# labels count from 0" or "# labels count from 1"
//     above the header says which;
//   - without one, a column that names record 0 shows that the table counts
//     from 0 (the earlier numbering had no record 0);
//   - any other header with record columns leaves the numbering unknown, and
//     the table is refused with UnstatedNumbering(), NumberingRule() and
//     MarkingAdvice().
#ifndef VELK_SHARED_PARAMETER_LABEL_H
#define VELK_SHARED_PARAMETER_LABEL_H

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shared/name_suggestion.h"
#include "shared/record_kind_table.h"

namespace velk::labels {

// The numbers of today's labels start at 0; those of earlier tables at 1.
inline constexpr int LabelBase = 0;
inline constexpr int EarlierLabelBase = 1;

// The column of a table that names its rows rather than a parameter.
inline constexpr const char* NameColumn = "name";

namespace detail {

inline constexpr const char* MarkerWords = "labels count from ";

// The line in lower case, with spaces dropped.
inline std::string Squeezed(const std::string& line) {
  std::string squeezed;
  for (const char c : line)
    if (!std::isspace(static_cast<unsigned char>(c)))
      squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return squeezed;
}

inline bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Whether a column's label begins with record 0 ("0.rate").
inline bool NamesRecordZero(const std::string& column) {
  const std::size_t dot = column.find('.');
  return dot != std::string::npos && dot > 0 && column.find_first_not_of('0') == dot;
}

inline std::string PlainQuoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace detail

// The marker line for a base: "# labels count from 0".
inline std::string NumberingMarker(int base) {
  return "# " + std::string(detail::MarkerWords) + std::to_string(base);
}

// The base a line states when it is a marker (spaces and case aside).
inline std::optional<int> MarkedBase(const std::string& line) {
  for (const int base : {LabelBase, EarlierLabelBase})
    if (detail::Squeezed(line) == detail::Squeezed(NumberingMarker(base))) return base;
  return std::nullopt;
}

// The base of a header's labels: the marker's when there is one, else
// LabelBase when a column names record 0 or no column names a record;
// nothing when the header leaves it unknown.
inline std::optional<int> HeaderBase(std::optional<int> marked, const std::vector<std::string>& header) {
  if (marked) return marked;
  bool recordColumns = false;
  for (const std::string& column : header) {
    if (detail::NamesRecordZero(column)) return LabelBase;
    recordColumns = recordColumns || column != NameColumn;
  }
  if (!recordColumns) return LabelBase;
  return std::nullopt;
}

// Why a header whose numbering is unknown is refused, and the rule it breaks.
inline std::string UnstatedNumbering() { return "the header does not say how its labels count records"; }
inline std::string NumberingRule() {
  return "Labels count from 0 (\"1.velocity\" is the second record's), as in gradients, fits "
         "and studies; files for earlier versions counted from 1";
}

// How a file says its numbering.
inline std::string MarkingAdvice() {
  return "Put the line \"" + NumberingMarker(LabelBase) + "\" above the header, or \"" +
         NumberingMarker(EarlierLabelBase) +
         "\" to read the file with the earlier numbering, or renumber its columns "
         "from 0 (one less for each record and capacity factor)";
}

// One parameter of a chain, as a label names it.
// A decay chain's per-member parameters name their member after the
// parameter, counting members like records: "1.retardation.2" (member 2's
// retardation in record 1) and "0.members.2.decay" (member 2's decay
// constant in the source), as ParameterSlots labels them.
struct ParameterLabel {
  static constexpr int NoFactor = -1;
  static constexpr int NoMember = -1;
  std::size_t record = 0;                        // index in the chain, from 0
  const records::Parameter* parameter = nullptr;  // in its kind's table, or a member's
  int factor = NoFactor;                          // capacity factor, from 0
  int member = NoMember;                          // decay-chain member, from 0
  const records::Parameter* members = nullptr;    // "members" when `parameter` is a member's
};

// A label read against the kinds of a chain's records: the parameter, or
// why the label names none (a text to follow "label \"1.x\": ").
struct LabelReading {
  std::optional<ParameterLabel> label;
  std::string problem;
};

// Reads `label`, whose numbers count from `base`, against a chain whose
// records have the kinds `recordKinds`, in chain order.  `quote` puts the
// parts of the label that a message echoes in quotes.
inline LabelReading ReadLabel(const std::string& label, const std::vector<records::Kind>& recordKinds,
                              int base, std::string (*quote)(const std::string&) = detail::PlainQuoted) {
  LabelReading reading;
  const std::string counting =
      base == LabelBase ? "" : " (this table's labels count from " + std::to_string(base) + ")";
  const std::string form = " (a label is \"RECORD.parameter\", e.g. \"" + std::to_string(base + 1) +
                           ".dispersivity\", or \"RECORD.capacity.K\"; records count from " +
                           std::to_string(base) + ")";
  const std::size_t dot = label.find('.');
  if (dot == std::string::npos) {
    reading.problem = "it names no record" + form;
    return reading;
  }
  const std::string recordText = label.substr(0, dot);
  // Nine digits are more records than a path list can hold.
  if (!detail::AllDigits(recordText) || recordText.size() > 9) {
    reading.problem = quote(recordText) + " is not a record number" + form;
    return reading;
  }
  const long number = std::stol(recordText);
  const long last = static_cast<long>(recordKinds.size()) - 1 + base;
  if (number < base || number > last) {
    reading.problem = "the chain has records " + std::to_string(base) + " to " + std::to_string(last) + counting;
    return reading;
  }
  ParameterLabel parameter;
  parameter.record = static_cast<std::size_t>(number - base);
  const records::KindInfo& kind = records::InfoOf(recordKinds[parameter.record]);
  std::string name = label.substr(dot + 1);
  std::string factorText;
  const std::size_t factorDot = name.find('.');
  if (factorDot != std::string::npos) {
    factorText = name.substr(factorDot + 1);
    name = name.substr(0, factorDot);
  }
  std::vector<std::string> names;
  for (int p = 0; p < kind.parameterCount; ++p) {
    names.emplace_back(kind.parameters[p].name);
    if (names.back() == name) parameter.parameter = &kind.parameters[p];
  }
  if (parameter.parameter && (parameter.parameter->shape == records::Shape::PerMember ||
                              parameter.parameter->shape == records::Shape::Members)) {
    const bool ofMembers = parameter.parameter->shape == records::Shape::Members;
    const std::string form = ofMembers ? "\"R.members.M.parameter\" (e.g. \"R.members." +
                                             std::to_string(base) + ".decay\")"
                                       : "\"R." + name + ".M\"";
    std::string memberText = factorText, memberName;
    const std::size_t nameDot = memberText.find('.');
    if (nameDot != std::string::npos) {
      memberName = memberText.substr(nameDot + 1);
      memberText = memberText.substr(0, nameDot);
    }
    const bool number = detail::AllDigits(memberText) && memberText.size() <= 2;
    const int member = number ? std::stoi(memberText) - base : ParameterLabel::NoMember;
    if (factorDot == std::string::npos || member < 0 || member >= records::MaxDecayChainMembers ||
        ofMembers != (nameDot != std::string::npos)) {
      reading.problem = "a decay chain's " + quote(name) + " is named per member, " + form +
                        ", members counting from " + std::to_string(base) + counting;
      return reading;
    }
    parameter.member = member;
    if (ofMembers) {
      parameter.members = parameter.parameter;
      parameter.parameter = nullptr;
      std::vector<std::string> memberNames;
      for (int p = 0; p < kind.memberParameterCount; ++p) {
        memberNames.emplace_back(kind.memberParameters[p].name);
        if (memberNames.back() == memberName) parameter.parameter = &kind.memberParameters[p];
      }
      if (!parameter.parameter) {
        reading.problem = "a member has no parameter " + quote(memberName) +
                          names::DidYouMean(memberName, memberNames) + " (it takes " +
                          names::QuotedList(memberNames) + ")";
        return reading;
      }
    }
    reading.label = parameter;
    return reading;
  }
  if (factorDot != std::string::npos) {
    const int width = parameter.parameter ? parameter.parameter->width : 1;
    const bool oneDigit = factorText.size() == 1 && detail::AllDigits(factorText);
    const int factor = oneDigit ? factorText[0] - '0' - base : ParameterLabel::NoFactor;
    if (width == 1 || factor < 0 || factor >= width) {
      reading.problem = "only a capacity has factors, named \"R.capacity." + std::to_string(base) +
                        "\" to \"R.capacity." + std::to_string(base + records::CapacityFactors - 1) +
                        "\"" + counting;
      return reading;
    }
    parameter.factor = factor;
  }
  if (!parameter.parameter) {
    reading.problem = "record " + std::to_string(number) + counting + " is a \"" + kind.name +
                      "\" record, which has no parameter " + quote(name) +
                      names::DidYouMean(name, names) + " (it takes " + names::QuotedList(names) + ")";
    return reading;
  }
  reading.label = parameter;
  return reading;
}

// Why a member label names no member of a decay chain of `memberCount`
// members (a member or retardation index past the chain's), in labels
// counting from `base`; empty when it names one or no member at all.
inline std::string MemberOutsideChain(const ParameterLabel& label, std::size_t memberCount, int base) {
  if (label.member == ParameterLabel::NoMember || static_cast<std::size_t>(label.member) < memberCount)
    return "";
  return "the template's decay chain has members " + std::to_string(base) + " to " +
         std::to_string(base + static_cast<int>(memberCount) - 1);
}

}  // namespace velk::labels

#endif
