/*
 * Builds a Chain from JSON that holds either named records or a raw list of numbers. Named records
 * are first laid out as a flat path list, and then both forms go through ValidateChain, which
 * finds the records by walking the lengths in that list, so that the checks have one form to deal
 * with. The functions after that work on finished chains: they look up parameters, split a decay
 * chain into one curve per member, refuse what the drop-in library cannot read, and describe the
 * records for the user.
 */
#include "input/chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "input/bounded_file.h"
#include "input/input_error.h"
#include "input/input_text.h"
#include "input/number_text.h"
#include "input/json_file.h"
#include "input/suggest.h"

namespace velk_tool {
namespace {

using nlohmann::json;

std::string Number(double value) { return Significant(value, 10); }

// The text completes a sentence of the form "must be ..., not ...", so it carries its own article.
std::string JsonTypeName(const json& value) {
  if (value.is_string()) return "a string (" + Quoted(value.get<std::string>()) + ")";
  if (value.is_boolean()) return std::string("a boolean (") + (value.get<bool>() ? "true" : "false") + ")";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a number";
}

// Label of a record in messages, counted from 0 as in parameter labels:
// "record 1 (dispersive)" for named records, "record 1 (dispersive leg at
// element 7)" for a raw list.
std::string RecordLabel(const Chain& chain, const Record& record) {
  const KindDescription& kindInfo = DescriptionOf(record.kind);
  if (chain.raw)
    return "record " + std::to_string(record.index) + " (" + kindInfo.title + " at element " +
           std::to_string(record.start) + ")";
  return "record " + std::to_string(record.index) + " (" + kindInfo.name + ")";
}

double NumberValue(const json& value, const std::string& where) {
  if (!value.is_number()) throw InputError(where + " must be a number, not " + JsonTypeName(value));
  const double number = value.get<double>();
  // JSON text has no spelling for infinity or NaN, but a json value made in code can hold them.
  if (!std::isfinite(number)) throw InputError(where + " must be a finite number");
  return number;
}

// Refuses keys of an object that are not among `names` (and "kind",
// "note"), with a suggestion.
void RequireKnownKeys(const json& object, const std::vector<std::string>& names,
                      const std::string& where, const std::string& what) {
  for (auto item = object.begin(); item != object.end(); ++item) {
    const std::string& key = item.key();
    if (key == "kind" || key == "note") continue;
    // If an unknown key were passed over, a misspelt optional parameter would silently take its
    // absent value.
    if (std::find(names.begin(), names.end(), key) == names.end())
      throw InputError(where + ": unknown parameter " + Quoted(key) + DidYouMean(key, names) +
                       " (" + what + " takes " + QuotedList(names) + ")");
  }
}

// One number of a record: required, or its value for being absent.
double ParameterValue(const json& object, const ParameterDescription& parameter,
                      const std::string& where) {
  if (!object.contains(parameter.name)) {
    if (parameter.optional) return parameter.absentValue;
    throw InputError(where + ": missing \"" + parameter.name + "\" (" + parameter.meaning + ")");
  }
  return NumberValue(object.at(parameter.name), where + ": \"" + parameter.name + "\"");
}

// Appends one record of a decay chain: its source with its members (each a
// named object of the member parameters), a leg with one retardation per
// member, or a divisor.
void AppendDecayChainRecord(const json& object, const KindDescription& kindInfo,
                            const std::string& where, std::vector<double>& pathList,
                            std::vector<std::string>& memberNames) {
  std::vector<std::string> names = ParameterNames(kindInfo);
  // Tested before the general check of the keys, so that the user gets this reason and not just a
  // list of the known names.
  if (kindInfo.kind == RecordKind::DecayChainLeg && object.contains("decay"))
    throw InputError(where + ": a leg of a decay chain takes no \"decay\": each member decays "
                     "with its own decay constant");
  RequireKnownKeys(object, names, where, "a \"" + kindInfo.name + "\" record of a decay chain");
  const bool source = kindInfo.kind == RecordKind::DecayChainSource;
  // Records after the source take the member count from the names that the source has collected.
  // The source itself finds no names yet and takes the count from its own list below.
  int members = static_cast<int>(memberNames.size());
  if (source) {
    if (!object.contains("members"))
      throw InputError(where + ": missing \"members\", the list of the chain's members");
    const json& list = object.at("members");
    if (!list.is_array() || list.empty())
      throw InputError(where + ": \"members\" must be a non-empty array of member objects, not " +
                       (list.is_array() ? std::string("an empty array") : JsonTypeName(list)));
    members = static_cast<int>(list.size());
    if (members > velk::records::MaxDecayChainMembers)
      throw InputError(where + ": \"members\" holds " + std::to_string(members) +
                       " members; a decay chain holds at most " +
                       std::to_string(velk::records::MaxDecayChainMembers));
  }
  const std::size_t recordStart = pathList.size();
  // The length is a fixed part plus a part per member: a fixed part of 5 with 2 elements per
  // member would give 5 + 2 * 3 = 11 for three members.
  const int length = kindInfo.length + kindInfo.memberLength * members;
  pathList.resize(recordStart + static_cast<std::size_t>(length), 0.0);
  pathList[recordStart] = kindInfo.code;
  pathList[recordStart + 1] = static_cast<double>(length);
  for (const ParameterDescription& parameter : kindInfo.parameters) {
    // The list is not resized again while the parameters are written, so this pointer stays valid
    // through the loops below.
    double* element = pathList.data() + recordStart + parameter.element;
    const std::string valueWhere = where + ": \"" + parameter.name + "\"";
    if (parameter.shape == velk::records::Shape::Number) {
      *element = ParameterValue(object, parameter, where);
    } else if (parameter.shape == velk::records::Shape::PerMember) {
      if (!object.contains(parameter.name))
        throw InputError(where + ": missing \"" + parameter.name + "\" (" + parameter.meaning + ")");
      const json& list = object.at(parameter.name);
      // The count has to match exactly: a shorter list would be read past its end, and the entries
      // of a longer one would be dropped unnoticed.
      if (!list.is_array() || static_cast<int>(list.size()) != members)
        throw InputError(valueWhere + " must be a list of " + std::to_string(members) +
                         " numbers, one per member of the chain, not " +
                         (list.is_array() ? "a list of " + std::to_string(list.size())
                                          : JsonTypeName(list)));
      for (int i = 0; i < members; ++i)
        element[i] = NumberValue(list[static_cast<std::size_t>(i)],
                                 valueWhere + " of member " + std::to_string(i));
    } else {  // the members
      const json& list = object.at(parameter.name);
      std::vector<std::string> memberKeys = {"name"};
      for (const ParameterDescription& memberParameter : kindInfo.memberParameters)
        memberKeys.push_back(memberParameter.name);
      for (int i = 0; i < members; ++i) {
        const json& member = list[static_cast<std::size_t>(i)];
        const std::string memberWhere = where + ": member " + std::to_string(i);
        if (!member.is_object())
          throw InputError(memberWhere + " must be an object, not " + JsonTypeName(member));
        RequireKnownKeys(member, memberKeys, memberWhere, "a member");
        // A member without a name is called by its index, and this default takes part in the check
        // for duplicates: if member 0 is named "1", an unnamed member 1 is refused.
        std::string name = std::to_string(i);
        if (member.contains("name")) {
          if (!member.at("name").is_string())
            throw InputError(memberWhere + ": \"name\" must be a string, not " +
                             JsonTypeName(member.at("name")));
          name = member.at("name").get<std::string>();
          RequireCleanText(name, memberWhere, "\"name\"");
        }
        // ChainsByMember forms the names of the curves from these names, so two equal ones would
        // give two curves the same label.
        if (std::find(memberNames.begin(), memberNames.end(), name) != memberNames.end())
          throw InputError(memberWhere + ": the name " + Quoted(name) + " is taken by an earlier member");
        memberNames.push_back(name);
        // A member's elements stand together, one member after the other: with a memberLength of
        // 3, element 1 of member 2 lies 2 * 3 + 1 = 7 places after the parameter's first element.
        for (const ParameterDescription& memberParameter : kindInfo.memberParameters)
          element[i * kindInfo.memberLength + memberParameter.element] =
              ParameterValue(member, memberParameter, memberWhere);
      }
    }
  }
  // CheckDecayChain reads the count back from the list, as it does for a raw one, and compares the
  // record lengths with it.
  if (source) pathList[recordStart + velk::record_layout::decay_chain_source::MemberCount] = members;
}

// Appends one named record (an object with "kind") to the path list.
void AppendNamedRecord(const json& object, int index, const std::string& origin,
                       std::vector<double>& pathList, std::vector<std::string>& memberNames) {
  const std::string label = origin + ": record " + std::to_string(index);
  if (!object.is_object())
    throw InputError(label + " must be an object with a \"kind\", not " + JsonTypeName(object));
  if (!object.contains("kind"))
    throw InputError(label + " has no \"kind\"; it must be one of " + QuotedList(KindNames()));
  const json& kindValue = object.at("kind");
  if (!kindValue.is_string())
    throw InputError(label + ": \"kind\" must be a string, not " + JsonTypeName(kindValue));
  const std::string kindName = kindValue.get<std::string>();
  // The collected names also serve as the sign of a decay chain: its source adds at least one, so
  // the records after it find the list filled.
  const bool decayChain = !memberNames.empty();
  const KindDescription* kindInfo = KindNamed(kindName, decayChain);
  if (kindInfo == nullptr)
    throw InputError(label + ": unknown kind " + Quoted(kindName) +
                     DidYouMean(kindName, KindNames()) + " (the kinds are " +
                     QuotedList(KindNames()) + ")");

  const std::string where = label + " (" + kindInfo->name + ")";
  // Records before a later source would already have been laid out without members.
  if (kindInfo->kind == RecordKind::DecayChainSource && index != 0)
    throw InputError(where + ": a decay-chain source must be the first record of its chain");
  if (decayChain || kindInfo->kind == RecordKind::DecayChainSource) {
    // These kinds would also fail the next test, but get a more precise message here.
    if (kindInfo->kind == RecordKind::MatrixDiffusion || kindInfo->kind == RecordKind::MobileImmobile)
      throw InputError(where + ": a decay chain cannot have matrix-diffusion or mobile-immobile "
                       "legs yet");
    if (!InDecayChain(kindInfo->kind) && kindInfo->kind != RecordKind::Divisor)
      throw InputError(where + ": a decay chain holds its decay-chain source, dispersive legs and "
                       "divisors only");
    AppendDecayChainRecord(object, *kindInfo, where, pathList, memberNames);
    return;
  }
  const std::vector<std::string> names = ParameterNames(*kindInfo);
  for (auto item = object.begin(); item != object.end(); ++item) {
    const std::string& key = item.key();
    if (key == "kind" || key == "note") continue;
    bool known = false;
    for (const std::string& name : names) known = known || name == key;
    if (!known)
      throw InputError(where + ": unknown parameter " + Quoted(key) + DidYouMean(key, names) +
                       " (a \"" + kindInfo->name + "\" record takes " + QuotedList(names) + ")");
  }

  const std::size_t recordStart = pathList.size();
  pathList.resize(recordStart + static_cast<std::size_t>(kindInfo->length), 0.0);
  // Taken after the resize, which may move the list's storage.
  double* record = pathList.data() + recordStart;
  record[0] = kindInfo->code;
  record[1] = static_cast<double>(kindInfo->length);
  for (const ParameterDescription& parameter : kindInfo->parameters) {
    double* element = record + parameter.element;
    if (!object.contains(parameter.name)) {
      if (parameter.optional) {
        *element = parameter.absentValue;
        continue;
      }
      throw InputError(where + ": missing \"" + parameter.name + "\" (" + parameter.meaning + ")");
    }
    const json& value = object.at(parameter.name);
    const std::string valueWhere = where + ": \"" + parameter.name + "\"";
    if (parameter.width == 1) {
      *element = NumberValue(value, valueWhere);
    } else if (value.is_number()) {
      element[0] = NumberValue(value, valueWhere);
      // A single number sets the first element, and the others become neutral factors: a capacity
      // of 5 is stored as 5, 1, 1. SetParameter spreads a template's capacity in the same way.
      for (int i = 1; i < parameter.width; ++i) element[i] = 1.0;
    } else if (value.is_array() && static_cast<int>(value.size()) == parameter.width) {
      for (int i = 0; i < parameter.width; ++i)
        element[i] = NumberValue(value[static_cast<std::size_t>(i)],
                                 valueWhere + " factor " + std::to_string(i));
    } else {
      throw InputError(valueWhere + " must be a number or an array of " +
                       std::to_string(parameter.width) + " numbers, not " +
                       (value.is_array() ? "an array of " + std::to_string(value.size())
                                         : JsonTypeName(value)));
    }
  }
}

// Finds the records by the library's walk: each record starts at the running
// sum of the earlier lengths, truncated.  Refuses what the library would walk
// badly: a length that does not move forward, a record that does not fit in
// the list or is shorter than its kind needs, lengths that do not end at the
// end of the list.
void FindRecords(Chain& chain) {
  const std::vector<double>& list = chain.pathList;
  const int size = static_cast<int>(list.size());
  // This minimum also covers the read of list[1] below and that of element 6 in
  // CheckLeadingElement.
  if (size < LeadingAmplitudeElement + 1)
    throw InputError(chain.origin + ": the path list has " + std::to_string(size) +
                     " elements; it needs at least 7 (the library reads element 6 of every list)");
  if (size > MaxPathListLength)
    throw InputError(chain.origin + ": the path list has " + std::to_string(size) +
                     " elements; at most " + std::to_string(MaxPathListLength) + " are allowed");
  chain.records.clear();
  int start = 0;
  // The sum is kept untruncated, since fractional lengths add up: lengths of 7.5 and 7.5 put the
  // records at 0 and 7 and the end at 15, whereas truncating each length first would give 14.
  double lengthSum = list[1];
  for (int index = 0;; ++index) {
    Record record{KindOfCode(list[static_cast<std::size_t>(start)]), start, 0, index};
    const std::string label = chain.origin + ": " + RecordLabel(chain, record);
    // Written as a negated condition so that a NaN sum is refused too, because comparisons with
    // NaN are false. The upper limit also keeps the conversion to int below within range.
    if (!(lengthSum > start && lengthSum < static_cast<double>(MaxPathListLength) + 1.0))
      throw InputError(label + ": its length " + Number(list[static_cast<std::size_t>(start) + 1]) +
                       " does not move the walk forward to a next record or to the end of the list");
    const int next = static_cast<int>(lengthSum);  // truncation, as the walk does
    // A sum can be greater than start and still truncate to it: from a start and sum of 7, a
    // length of 0.5 gives 7.5, which is element 7 again and would make a record without elements.
    if (next <= start)
      throw InputError(label + ": its length " + Number(list[static_cast<std::size_t>(start) + 1]) +
                       " does not move the walk forward (the running sum of lengths is " +
                       Number(lengthSum) + ")");
    record.length = next - start;
    const KindDescription& kindInfo = DescriptionOf(record.kind);
    if (next > size)
      throw InputError(label + ": the record lengths reach element " + std::to_string(next) +
                       ", but the list has only " + std::to_string(size) + " elements");
    // Just too short a record is refused; a longer one may stand, as PaddedPathList makes of a
    // last record. For the kinds of a decay chain this is the fixed part alone, and
    // CheckDecayChain asks for the exact length.
    if (record.length < kindInfo.length)
      throw InputError(label + " has " + std::to_string(record.length) + " elements; a " +
                       kindInfo.title + " needs " + std::to_string(kindInfo.length));
    chain.records.push_back(record);
    if (next == size) break;
    // The next round reads the element after the record's start, so two elements must be left: in
    // a list of 15, a record starting at 14 is refused.
    if (next + 1 >= size)
      throw InputError(chain.origin + ": the record starting at element " + std::to_string(next) +
                       " has no length element (the list ends at element " +
                       std::to_string(size - 1) + ")");
    start = next;
    lengthSum = lengthSum + list[static_cast<std::size_t>(start) + 1];
  }
}

// A decay chain's members: from its source's member count, named by their
// index where a raw list gives no names; every record has exactly its
// kind's length for that count, every leg is a decay chain's, and no other
// chain holds a decay chain's legs.
void CheckDecayChain(Chain& chain) {
  // FindRecords has stored at least one record or thrown, so front() is valid here.
  const bool decayChain = chain.records.front().kind == RecordKind::DecayChainSource;
  for (const Record& record : chain.records) {
    const std::string label = chain.origin + ": " + RecordLabel(chain, record);
    if (!decayChain && InDecayChain(record.kind))
      throw InputError(label + " belongs to a decay chain, whose first record is its "
                       "decay-chain source");
    if (decayChain && !InDecayChain(record.kind) && record.kind != RecordKind::Divisor)
      throw InputError(label + ": a decay chain holds its decay-chain source, decay-chain legs "
                       "(one retardation per member) and divisors only");
  }
  if (!decayChain) return;
  // The source starts at element 0, so the offset within its record is also the index in the list.
  const double count = chain.pathList[velk::record_layout::decay_chain_source::MemberCount];
  // The negated form refuses NaN as well, and the comparison with floor refuses a count such as
  // 2.5.
  if (!(count >= 1 && count <= velk::records::MaxDecayChainMembers && count == std::floor(count)))
    throw InputError(chain.origin + ": the decay-chain source's member count " + Number(count) +
                     " must be a whole number from 1 to " +
                     std::to_string(velk::records::MaxDecayChainMembers));
  const int members = static_cast<int>(count);
  // Names that came with a source's member objects are kept.
  if (chain.memberNames.empty())
    for (int i = 0; i < members; ++i) chain.memberNames.push_back(std::to_string(i));
  for (const Record& record : chain.records) {
    // A divisor has no part that depends on the members, and FindRecords has already checked its
    // least length.
    if (!InDecayChain(record.kind)) continue;
    const KindDescription& kindInfo = DescriptionOf(record.kind);
    const int length = kindInfo.length + kindInfo.memberLength * members;
    // Both the walked and the stored length are compared, because the walk truncates: a first
    // record with a stored length of 11.5 is walked as 11 and could pass the first test alone.
    if (record.length != length || chain.Element(record, 1) != length)
      throw InputError(chain.origin + ": " + RecordLabel(chain, record) + " has " +
                       std::to_string(record.length) + " elements; with " +
                       std::to_string(members) + " members a " + kindInfo.title + " has " +
                       std::to_string(length));
  }
}

// The elements of a decay chain's per-member parameters: (element within the
// record, parameter, its label).
struct MemberElement {
  int element;
  // Points into the description given to MemberElements, which has to outlive the list.
  const ParameterDescription* parameter;
  std::string name;
};

std::vector<MemberElement> MemberElements(const Chain& chain, const KindDescription& kindInfo,
                                          const ParameterDescription& parameter) {
  // The offsets follow the layout that AppendDecayChainRecord writes, and the two must change
  // together. A per-member parameter at element 5 gives the elements 5 and 6 for two members; for
  // member objects, every parameter of every member gets an entry.
  std::vector<MemberElement> elements;
  const int members = static_cast<int>(chain.memberNames.size());
  for (int i = 0; i < members; ++i) {
    if (parameter.shape == velk::records::Shape::PerMember) {
      elements.push_back({parameter.element + i, &parameter,
                          "\"" + parameter.name + "\" of member " + std::to_string(i)});
    } else {
      for (const ParameterDescription& memberParameter : kindInfo.memberParameters)
        elements.push_back({parameter.element + i * kindInfo.memberLength + memberParameter.element,
                            &memberParameter,
                            "member " + std::to_string(i) + " \"" + memberParameter.name + "\""});
    }
  }
  return elements;
}

// Reads the values back from the path list and not from the JSON, so that named records and raw
// lists meet the same rules. The first value that fails ends the check.
void CheckParameters(const Chain& chain) {
  for (const Record& record : chain.records) {
    const KindDescription& kindInfo = DescriptionOf(record.kind);
    for (std::size_t p = 0; p < kindInfo.parameters.size(); ++p) {
      const ParameterDescription& parameter = kindInfo.parameters[p];
      if (parameter.shape == velk::records::Shape::PerMember ||
          parameter.shape == velk::records::Shape::Members) {
        for (const MemberElement& member : MemberElements(chain, kindInfo, parameter)) {
          const double value = chain.Element(record, member.element);
          // The finite test stands beside the rule, so an infinite value is refused whatever the
          // rule accepts.
          if (Satisfies(member.parameter->rule, value) && std::isfinite(value)) continue;
          std::string name = member.name;
          // The user of a raw list knows positions, not names, so the index in the whole list is
          // added: element 3 of a record that starts at 7 is element 10.
          if (chain.raw) name += " (element " + std::to_string(record.start + member.element) + ")";
          throw InputError(chain.origin + ": " + RecordLabel(chain, record) + ": " + name + " " +
                           RuleWords(member.parameter->rule) + ", got " + Number(value));
        }
        continue;
      }
      const int first = ParameterElement(kindInfo, static_cast<int>(p));
      // The factors of a wide parameter are held to the same rule one by one.
      for (int i = 0; i < parameter.width; ++i) {
        const int element = first + i;
        const double value = chain.Element(record, element);
        if (Satisfies(parameter.rule, value) && std::isfinite(value)) continue;
        std::string name = "\"" + parameter.name + "\"";
        if (parameter.width > 1) name += " factor " + std::to_string(i);
        if (chain.raw) name += " (element " + std::to_string(record.start + element) + ")";
        throw InputError(chain.origin + ": " + RecordLabel(chain, record) + ": " + name + " " +
                         RuleWords(parameter.rule) + ", got " + Number(value));
      }
    }
  }
}

// A chain holds at most one source, and a kind that must stand first (a
// solubility-limited source: anywhere else the library ends the process)
// stands first.
void CheckSources(const Chain& chain) {
  const Record* source = nullptr;
  for (const Record& record : chain.records) {
    if (FirstOnly(record.kind) && record.start != 0)
      throw InputError(chain.origin + ": " + RecordLabel(chain, record) + ": a " +
                       DescriptionOf(record.kind).title + " must be the first record of its chain");
    if (!IsSource(record.kind)) continue;
    // The pointer keeps the earlier source, so that the message can name both records.
    if (source != nullptr)
      throw InputError(chain.origin + ": " + RecordLabel(chain, record) +
                       ": a chain holds one source, and record " + std::to_string(source->index) +
                       " is already one");
    source = &record;
  }
}

// The library returns 0 at every time when element 6 of the list is not
// positive.  That is the answer only when element 6 is the amplitude of a
// source standing first; anywhere else it would be a silent wrong number.
void CheckLeadingElement(const Chain& chain) {
  if (chain.IsDecayChain()) return;  // read by the accurate engine's decay-chain entry only
  const double value = chain.pathList[LeadingAmplitudeElement];
  if (value > 0.0) return;
  // Records stand in the order of their starts, so the last one that starts at or before element 6
  // holds it: with starts at 0, 4 and 9, it is the one at 4.
  const Record* holder = &chain.records.front();
  for (const Record& record : chain.records)
    if (record.start <= LeadingAmplitudeElement) holder = &record;
  const bool sourceAmplitude = holder->start == 0 && IsSource(holder->kind);
  if (sourceAmplitude) return;
  throw InputError(chain.origin + ": element 6 of the path list (in " + RecordLabel(chain, *holder) +
                   ") is " + Number(value) +
                   "; the library returns 0 at every time unless it is positive: put the source "
                   "first, so that element 6 is its amplitude");
}

// The order matters. FindRecords fills the records that the other checks walk, and CheckDecayChain
// then settles the member names, whose number tells CheckParameters how many member elements to
// read. Run earlier, the parameter check would pass over the members of a raw decay chain.
void ValidateChain(Chain& chain) {
  FindRecords(chain);
  CheckDecayChain(chain);
  CheckParameters(chain);
  CheckSources(chain);
  CheckLeadingElement(chain);
}

}  // namespace

// A name that the kind does not have gives NaN and no error, so a caller must ask for names that
// fit the record or be ready for NaN.
double Chain::Parameter(const Record& record, const std::string& name) const {
  const KindDescription& kindInfo = DescriptionOf(record.kind);
  for (std::size_t p = 0; p < kindInfo.parameters.size(); ++p)
    if (kindInfo.parameters[p].name == name)
      return Element(record, ParameterElement(kindInfo, static_cast<int>(p)));
  return std::numeric_limits<double>::quiet_NaN();
}

// True for exactly one first-order source with one leg or none. Records that are neither are
// passed over and do not change the result.
bool Chain::HasClosedFormShape() const {
  int sources = 0;
  int legs = 0;
  for (const Record& record : records) {
    if (record.kind == RecordKind::FirstOrderSource) ++sources;
    if (IsLeg(record.kind)) ++legs;
  }
  return sources == 1 && legs <= 1;
}

// A checked chain has at most one source, so the first one found is the one; a chain without a
// source starts at 0.
double Chain::SourceStart() const {
  for (const Record& record : records)
    if (IsSource(record.kind)) return Parameter(record, "start");
  return 0.0;
}

Chain ChainFromJson(const nlohmann::json& document, const std::string& origin,
                    const std::string& defaultName) {
  Chain chain;
  chain.origin = origin;
  chain.name = defaultName;
  // A pointer, so that the array is read in place whether it is the document itself or the value
  // of its "chain".
  const json* records = &document;
  if (document.is_object()) {
    // A "note" is accepted, but its content is not looked at here.
    const std::vector<std::string> keys = {"name", "note", "chain", "time_unit", "output_unit"};
    for (auto item = document.begin(); item != document.end(); ++item) {
      const std::string& key = item.key();
      if (std::find(keys.begin(), keys.end(), key) == keys.end())
        throw InputError(origin + ": unknown key " + Quoted(key) + DidYouMean(key, keys) +
                         " (a chain object takes " + QuotedList(keys) + ")");
    }
    if (!document.contains("chain"))
      throw InputError(origin + ": a chain object needs a \"chain\": an array of records or numbers");
    // Pairs each optional text with the field it fills, so that the three share one set of checks.
    // An absent key leaves the field as it is, so the name stays at defaultName.
    const std::pair<const char*, std::string*> texts[] = {
        {"name", &chain.name}, {"time_unit", &chain.timeUnit}, {"output_unit", &chain.outputUnit}};
    for (const auto& text : texts) {
      if (!document.contains(text.first)) continue;
      const json& value = document.at(text.first);
      if (!value.is_string())
        throw InputError(origin + ": \"" + text.first + "\" must be a string, not " + JsonTypeName(value));
      *text.second = value.get<std::string>();
      RequireCleanText(*text.second, origin, std::string("\"") + text.first + "\"");
    }
    records = &document.at("chain");
  }
  if (!records->is_array())
    throw InputError(origin + ": a chain is an array of records (objects) or a path list (numbers), not " +
                     JsonTypeName(*records));
  if (records->empty()) throw InputError(origin + ": the chain is empty");
  const json& first = records->front();
  // Tested before the elements are read, since a batch would otherwise fail with a message about a
  // malformed record.
  if (first.is_array() || (first.is_object() && first.contains("chain")))
    throw InputError(origin + ": this is a batch of " + std::to_string(records->size()) +
                     " chains, not one chain: velk batch evaluates it");

  // The first element decides the form and the others must follow it: an object among numbers
  // fails in NumberValue, and a number among objects is refused below.
  chain.raw = records->front().is_number();
  for (std::size_t i = 0; i < records->size(); ++i) {
    const json& item = (*records)[i];
    if (chain.raw) {
      chain.pathList.push_back(NumberValue(item, origin + ": element " + std::to_string(i) +
                                                     " of the path list"));
    } else {
      if (item.is_number())
        throw InputError(origin + ": record " + std::to_string(i) +
                         " is a number; a chain holds either records (objects) or numbers, not both");
      // The records have to be added in order, because a decay-chain source at index 0 fills
      // memberNames, which changes how the following ones are read.
      AppendNamedRecord(item, static_cast<int>(i), origin, chain.pathList, chain.memberNames);
    }
  }
  ValidateChain(chain);
  return chain;
}

// Keeps the order of the chains and puts the members of a decay chain in its place: a chain "X"
// with members "A" and "B" becomes "X:A" and "X:B". These are full copies that differ in name and
// member index, so they all carry the whole path list.
std::vector<Chain> ChainsByMember(const std::vector<Chain>& chains) {
  std::vector<Chain> curves;
  for (const Chain& chain : chains) {
    if (!chain.IsDecayChain()) {
      curves.push_back(chain);
      continue;
    }
    for (std::size_t m = 0; m < chain.memberNames.size(); ++m) {
      Chain member = chain;
      member.chainName = chain.name;
      member.member = static_cast<int>(m);
      member.name = chain.name + ":" + chain.memberNames[m];
      curves.push_back(std::move(member));
    }
  }
  return curves;
}

std::string FileStem(const std::string& path) {
  std::string stem = path;
  const std::size_t slash = stem.find_last_of('/');
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  const std::size_t dot = stem.find_last_of('.');
  // A dot in first place is kept, as ".json" would otherwise leave an empty name. Just the last
  // extension is removed: "data/run.v2.json" gives "run.v2".
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  // A file name need not be UTF-8; the chain's name must be.
  return FindTextFault(stem).found ? Printable(stem, std::string::npos) : stem;
}

Chain ReadChainFile(const std::string& path) {
  return ChainFromJson(ReadJsonFile(path, MaxChainFileBytes, "chain file"), path, FileStem(path));
}

// Returns quietly when the drop-in library reads the kinds of all records. The caller's refusal
// text is put at the end of the message, after the reason.
void RequireDropInReadable(const Chain& chain, const std::string& refusal) {
  if (chain.IsDecayChain())
    throw InputError(chain.origin + ": \"" + chain.name + "\" is a decay chain, which the drop-in library "
                     "cannot read (it carries one substance, and would take the decay-chain source's kind "
                     "code for a divisor): " + refusal);
  for (const Record& record : chain.records) {
    if (DropInReads(record.kind)) continue;
    const KindDescription& kindInfo = DescriptionOf(record.kind);
    // The sign of the kind code selects the words: a negative code is described as being taken for
    // a divisor, the others for a plain leg.
    throw InputError(chain.origin + ": " + RecordLabel(chain, record) + " is a " + kindInfo.title +
                     ", which only the accurate engine reads (the drop-in library would take its "
                     "kind code " + Number(kindInfo.code) + " for " +
                     (kindInfo.code < 0 ? "a divisor" : "a plain dispersive leg") + "): " +
                     refusal);
  }
}

// A length of 10 with a dispersivity of 0.5 gives 20. Without dispersion the result is infinity
// and nothing is divided by zero; a NaN dispersivity, which Parameter gives for a leg without one,
// ends there too, since NaN > 0 is false.
double PecletNumber(const Chain& chain, const Record& leg) {
  const double dispersivity = chain.Parameter(leg, "dispersivity");
  const double length = chain.Parameter(leg, "length");
  return dispersivity > 0.0 ? length / dispersivity : std::numeric_limits<double>::infinity();
}

std::string DescribeRecords(const Chain& chain) {
  std::string text;
  for (const Record& record : chain.records) {
    if (!text.empty()) text += ", ";
    text += DescriptionOf(record.kind).title;
    if (IsLeg(record.kind)) {
      // Three significant digits fit this buffer easily, and snprintf would cut a longer text and
      // not write past the end. An infinite number is printed as "inf".
      char peclet[48];
      std::snprintf(peclet, sizeof peclet, " (Pe %.3g)", PecletNumber(chain, record));
      text += peclet;
    }
  }
  return text;
}

}  // namespace velk_tool
