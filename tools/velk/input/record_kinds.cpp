#include "input/record_kinds.h"

namespace velk_tool {
namespace {

namespace records = velk::records;

KindDescription DescriptionFromTable(const records::KindInfo& info) {
  KindDescription description{info.kind, info.name, info.title, info.code, info.length, {}};
  for (int p = 0; p < info.parameterCount; ++p) {
    const records::Parameter& parameter = info.parameters[p];
    description.parameters.push_back({parameter.name, parameter.element, parameter.width,
                                      parameter.rule, parameter.meaning, parameter.optional,
                                      parameter.absentValue});
  }
  return description;
}

}  // namespace

const std::vector<KindDescription>& AllKinds() {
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

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const KindDescription& kindInfo : AllKinds()) names.push_back(kindInfo.name);
  return names;
}

std::vector<std::string> ParameterNames(const KindDescription& kindInfo) {
  std::vector<std::string> names;
  for (const ParameterDescription& parameter : kindInfo.parameters) names.push_back(parameter.name);
  return names;
}

int ParameterElement(const KindDescription& kindInfo, int parameterIndex) {
  return kindInfo.parameters[static_cast<std::size_t>(parameterIndex)].element;
}

}  // namespace velk_tool
