// The table of record kinds (shared/record_kind_table.h) as Python data:
// velk.records builds its record classes from it, so the package and the
// command-line tool read chain files by the same description.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "shared/record_kind_table.h"

namespace py = pybind11;

namespace velk_python {
namespace {

namespace records = velk::records;

// No default case: a role outside the listed ones falls through to the return after the switch, so
// a role added to the enum needs its word here before Python can tell it apart.
const char* RoleName(records::Role role) {
  switch (role) {
    case records::Role::Source: return "source";
    case records::Role::Leg: return "leg";
    case records::Role::Divisor: return "divisor";
  }
  return "";
}

// The words Python uses for a rule (velk.records.POSITIVE, ...).
const char* RuleName(records::Rule rule) {
  switch (rule) {
    case records::Rule::NonNegative: return "non-negative";
    case records::Rule::Positive: return "positive";
    case records::Rule::Fraction: return "fraction";
  }
  return "";
}

// Works as RoleName does. The words become the "shape" entry of a parameter's dict, so changing
// one changes what Python code compares against.
const char* ShapeName(records::Shape shape) {
  switch (shape) {
    case records::Shape::Number: return "number";
    case records::Shape::Factors: return "factors";
    case records::Shape::PerMember: return "per-member";
    case records::Shape::Members: return "members";
  }
  return "";
}

// One parameter as a fresh dict, its keys being the names Python looks up. Shape and rule travel
// as words, so the enums need no binding of their own. "absent_value" is filled in whether or not
// the parameter is optional.
py::dict ParameterData(const records::Parameter& parameter) {
  py::dict data;
  data["name"] = parameter.name;
  data["element"] = parameter.element;
  data["width"] = parameter.width;
  data["shape"] = ShapeName(parameter.shape);
  data["rule"] = RuleName(parameter.rule);
  data["meaning"] = parameter.meaning;
  data["optional"] = parameter.optional;
  data["absent_value"] = parameter.absentValue;
  return data;
}

// One kind as a dict, with its parameters as nested lists in table order. The lists run to the
// counts stored in the table, so a count there must agree with the entries it describes.
py::dict KindData(const records::KindInfo& info) {
  py::dict data;
  data["name"] = info.name;
  data["type_name"] = info.typeName;
  data["title"] = info.title;
  data["code"] = info.code;
  data["length"] = info.length;
  data["role"] = RoleName(info.role);
  data["first_only"] = info.firstOnly;
  data["accurate_only"] = info.accurateOnly;
  data["summary"] = info.summary;
  py::list parameters;
  for (int p = 0; p < info.parameterCount; ++p) parameters.append(ParameterData(info.parameters[p]));
  data["parameters"] = parameters;
  data["decay_chain"] = info.decayChain;
  data["member_length"] = info.memberLength;
  // Built for every kind, whatever decay_chain says; a member count of 0 gives an empty list, so
  // the key is present in each dict.
  py::list memberParameters;
  for (int p = 0; p < info.memberParameterCount; ++p)
    memberParameters.append(ParameterData(info.memberParameters[p]));
  data["member_parameters"] = memberParameters;
  return data;
}

}  // namespace

void BindRecordKinds(py::module_& module) {
  module.def(
      "record_kinds",
      [] {
        // A new list of new dicts on each call: Python code that alters the result does not alter
        // the table or what a later call returns.
        py::list kinds;
        for (const records::KindInfo& info : records::Kinds) kinds.append(KindData(info));
        return kinds;
      },
      "The record kinds in table order: a list of dicts (name, type_name, title, code, length, "
      "role, first_only, accurate_only, summary, parameters, decay_chain, member_length, "
      "member_parameters).");
  // The code is a double because path lists hold their kind codes among other doubles. KindOfCode
  // does the reading and InfoOf the lookup, so no second rule for codes is kept here.
  module.def(
      "kind_of_code",
      [](double code) { return records::InfoOf(records::KindOfCode(code)).name; },
      py::arg("code"), "The name of the record kind the engines read from a kind code.");
}

}  // namespace velk_python
