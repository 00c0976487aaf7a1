// The parameter labels (shared/parameter_label.h) as Python functions:
// velk.chain reads its labels and velk.tables the numbering of a table of
// them by the rule the command-line tool reads batch columns with.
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
    throw py::value_error("a decay chain's member parameters are not read from labels here yet");
  py::object factor = py::none();
  if (parameter.factor != labels::ParameterLabel::NoFactor) factor = py::int_(parameter.factor);
  return py::make_tuple(parameter.record, parameter.parameter->name, factor);
}

}  // namespace

void BindLabels(py::module_& module) {
  module.attr("LABEL_BASE") = labels::LabelBase;
  module.attr("EARLIER_LABEL_BASE") = labels::EarlierLabelBase;
  module.def("read_label", &ReadLabel, py::arg("label"), py::arg("kinds"), py::arg("base"),
             "(record, parameter name, factor or None) that a label counting from `base` names "
             "in a chain of records of the kinds `kinds` (their names); ValueError says why "
             "a label names none.");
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
