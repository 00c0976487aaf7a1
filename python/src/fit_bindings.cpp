// velk._engine.fit: the fit of src/fitting (the solver and report of
// velk fit) on a chain's path list and the data as arrays.  The free
// parameters come as (element, initial, low, high, log) tuples, the names
// they are reported by beside them; a decay chain's points with the member
// (from 0) each measures and the members' names; the report comes back as the JSON text
// of fitting/fit_report.h, which velk.fit reads.  The interpreter lock is
// released during the fit and taken back after each iteration only to see
// whether the user interrupted it (Ctrl-C raises KeyboardInterrupt).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "fitting/fit_report.h"
#include "fitting/least_squares.h"

namespace py = pybind11;

namespace velk_python {
namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using FreeTuple = std::tuple<int, double, double, double, bool>;

std::vector<double> Vector(const InputArray& array, const char* name) {
  if (array.ndim() != 1)
    throw py::value_error(std::string(name) + " must be 1-D, got " + std::to_string(array.ndim()) +
                          " dimensions");
  return std::vector<double>(array.data(), array.data() + array.shape(0));
}

std::string Fit(const InputArray& pathList, const std::vector<FreeTuple>& free, const InputArray& times,
                const InputArray& values, const py::object& sigma, const std::vector<std::string>& labels,
                const std::vector<int>& records, const std::vector<std::string>& names,
                const std::vector<int>& members, const std::vector<std::string>& memberNames,
                const std::string& chainName, const std::string& chainFile, const std::string& dataFile,
                double tolerance, int maxIterations, double stepTolerance, double gradientTolerance,
                double confidence) {
  velk_fitting::FitProblem problem;
  problem.pathList = Vector(pathList, "the path list");
  for (const auto& [element, initial, low, high, log] : free)
    problem.free.push_back({element, initial, low, high, log});
  problem.times = Vector(times, "times");
  problem.values = Vector(values, "values");
  if (!sigma.is_none()) problem.sigmas = Vector(sigma.cast<InputArray>(), "sigma");
  problem.members = members;
  if (labels.size() != free.size() || records.size() != free.size() || names.size() != free.size())
    throw py::value_error("one label, record and name for each free parameter");
  const velk_fitting::FitSettings settings{tolerance, maxIterations, stepTolerance, gradientTolerance,
                                           confidence};
  bool interrupted = false;
  const velk_fitting::FitProgress progress = [&interrupted](int, double) {
    py::gil_scoped_acquire acquire;
    interrupted = PyErr_CheckSignals() != 0;
    return !interrupted;
  };
  velk_fitting::FitOutcome outcome;
  {
    py::gil_scoped_release release;
    try {
      outcome = velk_fitting::Fit(problem, settings, progress);
    } catch (const velk_fitting::FitInputError& refusal) {
      using Part = velk_fitting::FitInputError::Part;
      const std::string file = refusal.part() == Part::Data    ? dataFile
                               : refusal.part() == Part::Chain ? chainFile
                                                               : "";
      throw py::value_error((file.empty() ? "" : file + ": ") + refusal.what());
    }
  }
  if (interrupted) throw py::error_already_set();
  const velk_fitting::FitNames reportNames{chainName, chainFile, dataFile, labels,
                                           records,   names,     memberNames};
  return velk_fitting::FitReport(reportNames, problem, outcome).dump();
}

}  // namespace

void BindFit(py::module_& module) {
  module.def("fit", &Fit, py::arg("path_list"), py::arg("free"), py::arg("times"), py::arg("values"),
             py::arg("sigma"), py::arg("labels"), py::arg("records"), py::arg("names"),
             py::arg("members"), py::arg("member_names"), py::arg("chain_name"), py::arg("chain_file"), py::arg("data_file"), py::arg("tolerance"),
             py::arg("max_iterations"), py::arg("step_tolerance"), py::arg("gradient_tolerance"),
             py::arg("confidence"),
             "The fit of src/fitting; returns the report as JSON text.");
}

}  // namespace velk_python
