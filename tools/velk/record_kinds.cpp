/*
 * One table holds the name, title, code, length and parameters of each record kind, and the other
 * functions read from it, except KindOfCode, which classifies a raw code by its own tests. A
 * caller with a raw code passes it through KindOfCode to DescriptionOf, then asks ParameterElement
 * where a parameter sits in the record.
 */
#include "record_kinds.h"

namespace velk_tool {

const std::vector<KindDescription>& AllKinds() {
  // Built on the first call and kept until the program ends, so references to entries stay valid.
  // Each length must equal 2 plus the sum of the widths: the solubility-limited source has five
  // single elements and a capacity of 3, so 2 + 5 + 3 = 10.
  static const std::vector<KindDescription> kinds = {
      {RecordKind::FirstOrderSource, "first-order-source", "first-order source", 0.0, 7,
       {{"rate", 1, ValueRule::NonNegative, "release rate constant k, per unit time"},
        {"decay", 1, ValueRule::NonNegative, "decay constant, per unit time"},
        {"inventory", 1, ValueRule::NonNegative, "inventory M at time 0"},
        {"start", 1, ValueRule::NonNegative, "start time t0 of the release"},
        {"amplitude", 1, ValueRule::NonNegative, "amplitude factor a"}}},
      {RecordKind::SolubilityLimitedSource, "solubility-limited-source",
       "solubility-limited source", -2.0, 10,
       {{"rate", 1, ValueRule::Positive, "release rate constant k, per unit time"},
        {"decay", 1, ValueRule::NonNegative, "decay constant, per unit time"},
        {"inventory", 1, ValueRule::Positive, "inventory M at time 0"},
        {"start", 1, ValueRule::NonNegative, "start time t0 of the release"},
        {"amplitude", 1, ValueRule::NonNegative, "amplitude factor a"},
        {"capacity", 3, ValueRule::Positive,
         "dissolved capacity: three factors [f1, f2, f3] whose product is the capacity, "
         "or one number (the factors x, 1, 1)"}}},
      {RecordKind::Divisor, "divisor", "divisor", -1.0, 3,
       {{"divisor", 1, ValueRule::Positive, "the output is divided by it"}}},
      {RecordKind::Dispersive, "dispersive", "dispersive leg", 1.0, 7,
       {{"velocity", 1, ValueRule::Positive, "velocity v"},
        {"dispersivity", 1, ValueRule::NonNegative,
         "dispersivity alpha (dispersion coefficient alpha*v); 0 only for the closed form"},
        {"retardation", 1, ValueRule::Positive, "retardation factor R"},
        {"decay", 1, ValueRule::NonNegative, "decay constant of the leg, per unit time"},
        {"length", 1, ValueRule::Positive, "length L of the leg"}}},
  };
  return kinds;
}

const KindDescription& DescriptionOf(RecordKind kind) {
  for (const KindDescription& kindInfo : AllKinds())
    if (kindInfo.kind == kind) return kindInfo;
  return AllKinds().front();  // not reached: every kind is in the table
}

RecordKind KindOfCode(double code) {
  if (code == 0.0) return RecordKind::FirstOrderSource;
  // Must precede the sign test, which would otherwise take -2 for a divisor; -2.5 does become one.
  // A NaN fails all three tests and ends as a dispersive leg.
  if (code == -2.0) return RecordKind::SolubilityLimitedSource;
  if (code < 0.0) return RecordKind::Divisor;
  return RecordKind::Dispersive;
}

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

// Adds the widths of the parameters before this one to the two header elements: amplitude, index
// 4, gives 2 + 4 = 6, which is LeadingAmplitudeElement. The index is not checked against the
// parameter count.
int ParameterElement(const KindDescription& kindInfo, int parameterIndex) {
  int element = 2;
  for (int i = 0; i < parameterIndex; ++i) element += kindInfo.parameters[i].width;
  return element;
}

}  // namespace velk_tool
