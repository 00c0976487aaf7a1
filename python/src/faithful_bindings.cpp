// Manypath and ManypathArray of the drop-in library, called as they are: the
// arguments go through unchanged, so every result is the one a C host gets
// for the same arguments.  Refused before the call: arrays of the wrong shape
// or size, and lists the library would read past or end the process on.
#include <cstdint>
#include <limits>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "path_reach.h"
#include "velk_eng.h"

namespace py = pybind11;

namespace velk_python {
namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

constexpr int64_t LeadingAmplitudeElement = 6;
constexpr int64_t MinimumElements = LeadingAmplitudeElement + 1;
constexpr int64_t MaxPathListLength = std::numeric_limits<uint16_t>::max();
constexpr int64_t MaxCount = std::numeric_limits<int32_t>::max();

// The library walks a list only when element 6 is positive and terms is not
// negative; only then can it read past the records' ends.
bool LibraryWalks(const double* list, int32_t terms) {
  return list[LeadingAmplitudeElement] > 0.0 && terms >= 0;
}

ReadRule RuleFor(int32_t terms) {
  return terms == 0 ? ReadRule::FaithfulClosedForm : ReadRule::FaithfulContour;
}

double Manypath(double time, double shift, double aspect, double scale, int32_t method,
                int32_t terms, const InputArray& pathList) {
  if (pathList.ndim() != 1)
    throw py::value_error("path_list must be 1-D, got " + std::to_string(pathList.ndim()) +
                          " dimensions");
  const int64_t size = pathList.shape(0);
  if (size < MinimumElements || size > MaxPathListLength)
    throw py::value_error("path_list has " + std::to_string(size) +
                          " elements; its size is the element count, 7 to 65535");
  const double* list = pathList.data();
  const auto length = static_cast<uint16_t>(size);
  if (LibraryWalks(list, terms)) {
    const ReachFault fault = FindReachFault(list, length, size, RuleFor(terms));
    if (fault.found) throw py::value_error("path_list: " + DescribeReachFault(fault, size));
  }
  return ::Manypath(time, shift, aspect, scale, method, terms, &length, 0, list);
}

py::array_t<double> ManypathArray(const InputArray& times, double shift, double aspect,
                                  double scale, int32_t method, int32_t terms,
                                  const InputArray& pathRows, int64_t length) {
  if (times.ndim() != 1)
    throw py::value_error("times must be 1-D, got " + std::to_string(times.ndim()) +
                          " dimensions");
  if (pathRows.ndim() != 2)
    throw py::value_error("path_rows must be 2-D (rows x row stride), got " +
                          std::to_string(pathRows.ndim()) + " dimensions");
  const int64_t timeCount = times.shape(0);
  const int64_t rowCount = pathRows.shape(0);
  const int64_t stride = pathRows.shape(1);
  if (timeCount > MaxCount || rowCount > MaxCount || stride > MaxCount)
    throw py::value_error("ManypathArray takes at most 2147483647 times, rows and row stride");
  if (length < 0 || length > MaxPathListLength)
    throw py::value_error("length must be 0 to 65535, got " + std::to_string(length));
  py::array_t<double> results({rowCount, timeCount});
  if (rowCount == 0 || timeCount == 0) return results;

  const double* rows = pathRows.data();
  const int64_t total = rowCount * stride;
  const auto listLength = static_cast<uint16_t>(length);
  for (int64_t r = 0; r < rowCount; ++r) {
    // A row's walk may read on into the rows after it, as in C; not past the
    // end of the array.
    const int64_t available = total - r * stride;
    const auto where = [r] { return "path_rows row " + std::to_string(r) + ": "; };
    if (available < MinimumElements)
      throw py::value_error(where() + "element 6 is read by every call, but the row stride is " +
                            std::to_string(stride) + " and only " + std::to_string(available) +
                            " elements follow the row's start");
    const double* row = rows + r * stride;
    if (!LibraryWalks(row, terms)) continue;
    const ReachFault fault = FindReachFault(row, listLength, available, RuleFor(terms));
    if (fault.found) throw py::value_error(where() + DescribeReachFault(fault, available));
  }

  double* cells = results.mutable_data();
  const double* timeData = times.data();
  {
    py::gil_scoped_release release;
    ::ManypathArray(timeData, shift, aspect, scale, method, terms, &listLength, 0, rows,
                    static_cast<int32_t>(rowCount), static_cast<int32_t>(timeCount),
                    static_cast<int32_t>(stride), cells);
  }
  return results;
}

}  // namespace

void BindFaithful(py::module_& module) {
  module.def("manypath", &Manypath, py::arg("time"), py::arg("shift"), py::arg("aspect"),
             py::arg("scale"), py::arg("method"), py::arg("terms"), py::arg("path_list"));
  module.def("manypath_array", &ManypathArray, py::arg("times"), py::arg("shift"),
             py::arg("aspect"), py::arg("scale"), py::arg("method"), py::arg("terms"),
             py::arg("path_rows"), py::arg("length"));
}

}  // namespace velk_python
