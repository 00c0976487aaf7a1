/*
 * Copies the shared table of record kinds once into strings and vectors and answers lookups from
 * that copy or from the shared table itself. AllKinds owns the copy, and DescriptionOf and
 * KindNamed hand out references and pointers into it, which stay valid because the vector is not
 * changed after it is built. Yes-or-no questions about a kind go straight to the shared table.
 */
#include "input/record_kinds.h"

#include <algorithm>

namespace velk_tool {
namespace {

namespace records = velk::records;

ParameterDescription DescriptionOfParameter(const records::Parameter& parameter) {
  // The values are matched to ParameterDescription's fields by position, so this list must follow
  // the order in which the struct declares them.
  return {parameter.name,  parameter.element, parameter.width,    parameter.rule,
          parameter.shape, parameter.meaning, parameter.optional, parameter.absentValue};
}

KindDescription DescriptionFromTable(const records::KindInfo& info) {
  // The two empty lists stand for the parameter vectors, filled below from the table's arrays up
  // to their stated counts.
  KindDescription description{info.kind, info.name, info.title, info.code, info.length, {},
                              info.memberLength, {}};
  for (int p = 0; p < info.parameterCount; ++p)
    description.parameters.push_back(DescriptionOfParameter(info.parameters[p]));
  for (int p = 0; p < info.memberParameterCount; ++p)
    description.memberParameters.push_back(DescriptionOfParameter(info.memberParameters[p]));
  return description;
}

}  // namespace

const std::vector<KindDescription>& AllKinds() {
  // A static local is initialised on the first call, once even if several threads arrive together.
  static const std::vector<KindDescription> kinds = [] {
    std::vector<KindDescription> all;
    for (const records::KindInfo& info : records::Kinds) all.push_back(DescriptionFromTable(info));
    return all;
  }();
  return kinds;
}

bool IsLeg(RecordKind kind) { return records::InfoOf(kind).role == records::Role::Leg; }

bool IsSource(RecordKind kind) { return records::InfoOf(kind).role == records::Role::Source; }

bool FirstOnly(RecordKind kind) { return records::InfoOf(kind).firstOnly; }

bool DropInReads(RecordKind kind) { return !records::InfoOf(kind).accurateOnly; }

const KindDescription& DescriptionOf(RecordKind kind) {
  for (const KindDescription& kindInfo : AllKinds())
    if (kindInfo.kind == kind) return kindInfo;
  return AllKinds().front();  // not reached: every kind is in the table
}

RecordKind KindOfCode(double code) { return records::KindOfCode(code); }

bool InDecayChain(RecordKind kind) { return records::InfoOf(kind).decayChain; }

// A decay chain's source stands first in its chain, so it is found by name
// in any chain; its legs only in a decay chain, where the single-substance
// legs of the same name are not.
const KindDescription* KindNamed(const std::string& name, bool inDecayChain) {
  for (const KindDescription& candidate : AllKinds()) {
    if (candidate.name != name) continue;
    const bool decayKind = InDecayChain(candidate.kind);
    // A name may belong to two kinds, so the first match is not enough: "dispersive" in a decay
    // chain passes over the single-substance leg and goes on to the decay leg.
    if (decayKind == inDecayChain || (decayKind && IsSource(candidate.kind))) return &candidate;
  }
  if (inDecayChain)  // a divisor, or a kind a decay chain cannot hold
    for (const KindDescription& candidate : AllKinds())
      if (candidate.name == name) return &candidate;
  return nullptr;
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  // A name shared by a decay kind and an ordinary one is listed once, at its first place in the
  // table.
  for (const KindDescription& kindInfo : AllKinds())
    if (std::find(names.begin(), names.end(), kindInfo.name) == names.end())
      names.push_back(kindInfo.name);
  return names;
}

std::vector<std::string> ParameterNames(const KindDescription& kindInfo) {
  std::vector<std::string> names;
  // The order is that of the description, so a position in this list is also the parameterIndex
  // that ParameterElement takes.
  for (const ParameterDescription& parameter : kindInfo.parameters) names.push_back(parameter.name);
  return names;
}

int ParameterElement(const KindDescription& kindInfo, int parameterIndex) {
  // The index is not checked: it must be at least 0 and less than the number of parameters.
  return kindInfo.parameters[static_cast<std::size_t>(parameterIndex)].element;
}

}  // namespace velk_tool
