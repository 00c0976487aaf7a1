// The parameter labels (shared/parameter_label.h) as Python functions:
// velk.chain and velk.DecayChain read their labels and velk.parameter_table
// the numbering of a table of them by the rule the command-line tool reads
// batch columns with.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "shared/parameter_label.h"

namespace py = pybind11;

namespace velk_python {
namespace {

namespace labels = velk::labels;
namespace records = velk::records;

records::Kind KindNamed(const std::string& name) {
  for (const records::KindInfo& info : records::Kinds)
    if (name == info.name) return info.kind;
  throw std::invalid_argument("no record kind is named \"" + name + "\"");
}

// (record, parameter name, factor or None); a label that names no parameter
// raises ValueError with the reason.
py::tuple ReadLabel(const std::string& label, const std::vector<std::string>& kindNames, int base) {
  if (base != labels::LabelBase && base != labels::EarlierLabelBase)
    throw std::invalid_argument("labels count from 0 or 1, not " + std::to_string(base));
  std::vector<records::Kind> kinds;
  for (const std::string& name : kindNames) kinds.push_back(KindNamed(name));
  const labels::LabelReading reading = labels::ReadLabel(label, kinds, base);
  if (!reading.label) throw py::value_error(reading.problem);
  const labels::ParameterLabel& parameter = *reading.label;
  if (parameter.member != labels::ParameterLabel::NoMember)
    throw py::value_error("a member parameter names a decay chain's (read_decay_chain_label)");
  py::object factor = py::none();
  if (parameter.factor != labels::ParameterLabel::NoFactor) factor = py::int_(parameter.factor);
  return py::make_tuple(parameter.record, parameter.parameter->name, factor);
}

records::Kind KindOfType(const std::string& typeName) {
  for (const records::KindInfo& info : records::Kinds)
    if (typeName == info.typeName) return info.kind;
  throw std::invalid_argument("no record kind has the type \"" + typeName + "\"");
}

// (record, group or None, member or None, parameter name) that a label names
// in a decay chain of `memberCount` members whose records have the types
// `typeNames` (the Python classes, which tell a decay chain's leg from a
// plain one of the same kind name): "0.members.2.decay" is (0, "members", 2,
// "decay"), "1.retardation.2" (1, None, 2, "retardation"); ValueError says
// why a label names none, as the tool says it of a template's column.
py::tuple ReadDecayChainLabel(const std::string& label, const std::vector<std::string>& typeNames,
                              int base, std::size_t memberCount) {
  if (base != labels::LabelBase && base != labels::EarlierLabelBase)
    throw std::invalid_argument("labels count from 0 or 1, not " + std::to_string(base));
  std::vector<records::Kind> kinds;
  for (const std::string& name : typeNames) kinds.push_back(KindOfType(name));
  const labels::LabelReading reading = labels::ReadLabel(label, kinds, base);
  if (!reading.label) throw py::value_error(reading.problem);
  const labels::ParameterLabel& parameter = *reading.label;
  const std::string outside = labels::MemberOutsideChain(parameter, memberCount, base);
  if (!outside.empty()) throw py::value_error(outside);
  py::object group = py::none(), member = py::none();
  if (parameter.members) group = py::str(parameter.members->name);
  if (parameter.member != labels::ParameterLabel::NoMember) member = py::int_(parameter.member);
  return py::make_tuple(parameter.record, group, member, parameter.parameter->name);
}

}  // namespace

void BindLabels(py::module_& module) {
  module.attr("LABEL_BASE") = labels::LabelBase;
  module.attr("EARLIER_LABEL_BASE") = labels::EarlierLabelBase;
  module.def("read_label", &ReadLabel, py::arg("label"), py::arg("kinds"), py::arg("base"),
             "(record, parameter name, factor or None) that a label counting from `base` names "
             "in a chain of records of the kinds `kinds` (their names); ValueError says why "
             "a label names none.");
  module.def("read_decay_chain_label", &ReadDecayChainLabel, py::arg("label"), py::arg("types"),
             py::arg("base"), py::arg("member_count"),
             "(record, group or None, member or None, parameter name) that a label counting "
             "from `base` names in a decay chain of `member_count` members whose records have "
             "the types `types`; ValueError says why a label names none.");
  module.def("numbering_marker", &labels::NumberingMarker, py::arg("base"),
             "The comment line that says a table's labels count from `base`.");
  module.def("marked_base", &labels::MarkedBase, py::arg("line"),
             "The base a comment line states when it is a numbering marker, else None.");
  module.def("header_base", &labels::HeaderBase, py::arg("marked"), py::arg("header"),
             "The base of a header's labels: the marker's, else 0 when a column names record 0 "
             "or none names a record; None when the header leaves it unknown.");
  module.def("unstated_numbering", &labels::UnstatedNumbering,
             "Why a header whose numbering is unknown is refused.");
  module.def("numbering_rule", &labels::NumberingRule, "How labels count, today and before.");
  module.def("marking_advice", &labels::MarkingAdvice, "How a file says its numbering.");
}

}  // namespace velk_python
