// velk_evaluate, velk_evaluate_gradient and velk_evaluate_batch of the
// accurate engine.  Times must be finite and increasing (a breakthrough
// curve); the engine's statuses go back to Python as numbers, where they
// become results or exceptions.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "path_reach.h"
#include "peak_search.h"
#include "velk.h"

namespace py = pybind11;

namespace velk_python {
namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using LengthArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

constexpr int64_t MinimumElements = 7;
constexpr int64_t MaxPathListLength = 65535;
constexpr int64_t MaxCount = std::numeric_limits<int>::max();

// The six arrays a gradient entry writes (values, errors, gradients,
// gradient errors, time derivatives, their errors), shaped as the values and
// as the gradients; Run calls the entry on them without the GIL and returns
// them with its status and the times, the tuple the Python side unpacks.
struct GradientOutputs {
  struct Pointers {
    double *values, *errors, *gradients, *gradientErrors, *slopes, *slopeErrors;
  };
  py::array_t<double> values, errors, gradients, gradientErrors, slopes, slopeErrors;

  GradientOutputs(const std::vector<py::ssize_t>& shape,
                  const std::vector<py::ssize_t>& gradientShape)
      : values(shape), errors(shape), gradients(gradientShape), gradientErrors(gradientShape),
        slopes(shape), slopeErrors(shape) {}

  template <class Entry>
  py::tuple Run(const InputArray& times, Entry&& entry) {
    const Pointers p{values.mutable_data(),         errors.mutable_data(),
                     gradients.mutable_data(),      gradientErrors.mutable_data(),
                     slopes.mutable_data(),         slopeErrors.mutable_data()};
    int status;
    {
      py::gil_scoped_release release;
      status = entry(p);
    }
    return py::make_tuple(std::move(values), std::move(errors), std::move(gradients),
                          std::move(gradientErrors), std::move(slopes), std::move(slopeErrors),
                          status, times);
  }
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Refuses times that are not finite or not strictly increasing, naming the
// first offending one.
void CheckTimes(const double* times, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(times[i]))
      throw py::value_error("times[" + std::to_string(i) + "] is " + Number(times[i]) +
                            "; times must be finite numbers");
    if (i > 0 && !(times[i] > times[i - 1]))
      throw py::value_error("times must be increasing, but times[" + std::to_string(i) +
                            "] = " + Number(times[i]) + " follows times[" +
                            std::to_string(i - 1) + "] = " + Number(times[i - 1]));
  }
}

// `row` < 0 names the list "the path list", else "row N" of a batch; the
// name is built only for a message.
void CheckList(const double* list, int64_t length, int64_t available, int64_t row) {
  const auto what = [row] {
    return row < 0 ? std::string("the path list") : "row " + std::to_string(row);
  };
  if (length < MinimumElements || length > MaxPathListLength)
    throw py::value_error(what() + " has " + std::to_string(length) +
                          " elements; a path list has 7 to 65535");
  const ReachFault fault =
      FindReachFault(list, static_cast<int32_t>(length), available, ReadRule::Accurate);
  if (fault.found) throw py::value_error(what() + ": " + DescribeReachFault(fault, available));
}

// A 1-D path list and times that are a number or 1-D.
void CheckShapes(const InputArray& pathList, const InputArray& times) {
  if (pathList.ndim() != 1)
    throw py::value_error("a path list must be 1-D, got " + std::to_string(pathList.ndim()) +
                          " dimensions");
  if (times.ndim() > 1)
    throw py::value_error("times must be a number or 1-D, got " + std::to_string(times.ndim()) +
                          " dimensions");
}

// One chain at the given times: (values, errors, status, times as an array),
// values and errors shaped as the times (a number gives 0-d arrays).
py::tuple Evaluate(const InputArray& pathList, const InputArray& times, double tolerance) {
  CheckShapes(pathList, times);
  const int64_t size = pathList.shape(0);
  const double* list = pathList.data();
  CheckList(list, size, size, -1);
  const int64_t count = times.size();
  if (count > MaxCount) throw py::value_error("too many times");
  const double* timeData = times.data();
  CheckTimes(timeData, count);

  std::vector<py::ssize_t> shape(times.shape(), times.shape() + times.ndim());
  py::array_t<double> values(shape);
  py::array_t<double> errors(shape);
  double* valueData = values.mutable_data();
  double* errorData = errors.mutable_data();
  int status;
  {
    py::gil_scoped_release release;
    status = velk_evaluate(list, static_cast<int>(size), timeData, static_cast<int>(count),
                           tolerance, valueData, errorData);
  }
  return py::make_tuple(std::move(values), std::move(errors), status, times);
}

// Every member of a decay chain at the given times: (values, errors,
// status, times), values and errors shaped (members,) + the times' shape;
// a chain the engine cannot read gives its status and no values.
py::tuple EvaluateDecayChain(const InputArray& pathList, const InputArray& times,
                             double tolerance) {
  CheckShapes(pathList, times);
  const int64_t size = pathList.shape(0);
  const double* list = pathList.data();
  if (size < 2 || size > MaxPathListLength)
    throw py::value_error("the path list has " + std::to_string(size) +
                          " elements; a decay chain's has 2 to 65535");
  const int members = velk_decay_chain_members(list, static_cast<int>(size));
  if (members < 0) return py::make_tuple(py::none(), py::none(), members, times);
  const int64_t count = times.size();
  if (count > MaxCount / members) throw py::value_error("too many times");
  const double* timeData = times.data();
  CheckTimes(timeData, count);
  std::vector<py::ssize_t> shape = {members};
  shape.insert(shape.end(), times.shape(), times.shape() + times.ndim());
  py::array_t<double> values(shape), errors(shape);
  double* valueData = values.mutable_data();
  double* errorData = errors.mutable_data();
  int status;
  {
    py::gil_scoped_release release;
    status = velk_evaluate_decay_chain(list, static_cast<int>(size), timeData,
                                       static_cast<int>(count), tolerance, valueData, errorData);
  }
  return py::make_tuple(std::move(values), std::move(errors), status, times);
}

// The same with every member's derivatives: (values, errors, gradients,
// gradient errors, time derivatives, their errors, status, times); the
// gradients shaped (members, times, path-list elements).
py::tuple EvaluateDecayChainGradient(const InputArray& pathList, const InputArray& times,
                                     double tolerance) {
  CheckShapes(pathList, times);
  const int64_t size = pathList.shape(0);
  const double* list = pathList.data();
  if (size < 2 || size > MaxPathListLength)
    throw py::value_error("the path list has " + std::to_string(size) +
                          " elements; a decay chain's has 2 to 65535");
  const int members = velk_decay_chain_members(list, static_cast<int>(size));
  if (members < 0)
    return py::make_tuple(py::none(), py::none(), py::none(), py::none(), py::none(), py::none(),
                          members, times);
  const int64_t count = times.size();
  if (count > MaxCount / (members * size)) throw py::value_error("too many times");
  const double* timeData = times.data();
  CheckTimes(timeData, count);
  const std::vector<py::ssize_t> shape = {members, static_cast<py::ssize_t>(count)};
  const std::vector<py::ssize_t> gradientShape = {members, static_cast<py::ssize_t>(count),
                                                  static_cast<py::ssize_t>(size)};
  return GradientOutputs(shape, gradientShape).Run(times, [&](GradientOutputs::Pointers o) {
    return velk_evaluate_decay_chain_gradient(list, static_cast<int>(size), timeData,
                                              static_cast<int>(count), tolerance, o.values,
                                              o.errors, o.gradients, o.gradientErrors, o.slopes,
                                              o.slopeErrors);
  });
}

// One chain at the given times with the derivatives of every value:
// (values, errors, gradients, gradient errors, time derivatives, their
// errors, status, times); the gradients are shaped as the times plus one
// axis over the path list's elements.
py::tuple EvaluateGradient(const InputArray& pathList, const InputArray& times,
                           double tolerance) {
  CheckShapes(pathList, times);
  const int64_t size = pathList.shape(0);
  const double* list = pathList.data();
  CheckList(list, size, size, -1);
  const int64_t count = times.size();
  if (count > MaxCount / size) throw py::value_error("too many times");
  const double* timeData = times.data();
  CheckTimes(timeData, count);

  std::vector<py::ssize_t> shape(times.shape(), times.shape() + times.ndim());
  std::vector<py::ssize_t> gradientShape(shape);
  gradientShape.push_back(static_cast<py::ssize_t>(size));
  return GradientOutputs(shape, gradientShape).Run(times, [&](GradientOutputs::Pointers o) {
    return velk_evaluate_gradient(list, static_cast<int>(size), timeData, static_cast<int>(count),
                                  tolerance, o.values, o.errors, o.gradients, o.gradientErrors,
                                  o.slopes, o.slopeErrors);
  });
}

// Many chains at the same times, on `threads` engine threads:
// (values, errors, row statuses, status).
py::tuple EvaluateBatch(const InputArray& pathRows, const py::object& lengthsObject,
                        const InputArray& times, double tolerance, int threads) {
  if (pathRows.ndim() != 2)
    throw py::value_error("path rows must be 2-D (rows x row stride), got " +
                          std::to_string(pathRows.ndim()) + " dimensions");
  if (times.ndim() != 1)
    throw py::value_error("times must be 1-D, got " + std::to_string(times.ndim()) +
                          " dimensions");
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or positive, got " +
                                         std::to_string(threads));
  const int64_t rowCount = pathRows.shape(0);
  const int64_t stride = pathRows.shape(1);
  const int64_t count = times.shape(0);
  if (rowCount > MaxCount || stride > MaxCount || count > MaxCount ||
      rowCount * count > std::numeric_limits<int64_t>::max() / 2)
    throw py::value_error("the batch is too large for the engine's counts");
  const double* timeData = times.data();
  CheckTimes(timeData, count);

  LengthArray lengths;
  const int32_t* lengthData = nullptr;
  if (!lengthsObject.is_none()) {
    // Only int32 as it is: a cast would wrap larger integers and truncate
    // floats (velk.evaluate_batch checks the counts and converts them).
    if (!py::isinstance<py::array>(lengthsObject) ||
        !py::reinterpret_borrow<py::array>(lengthsObject).dtype().is(py::dtype::of<int32_t>()))
      throw py::type_error("lengths must be an array of 32-bit integers");
    lengths = LengthArray::ensure(lengthsObject);
    if (!lengths) throw py::value_error("lengths must be an array of 32-bit integers");
    if (lengths.ndim() != 1 || lengths.shape(0) != rowCount)
      throw py::value_error("lengths must hold one element count per row (" +
                            std::to_string(rowCount) + ")");
    lengthData = lengths.data();
  }
  const double* rows = pathRows.data();
  for (int64_t r = 0; r < rowCount; ++r) {
    const int64_t length = lengthData ? lengthData[r] : stride;
    if (length > stride)
      throw py::value_error("row " + std::to_string(r) + " has length " + std::to_string(length) +
                            ", more than the row stride " + std::to_string(stride));
    CheckList(rows + r * stride, length, stride, r);
  }

  py::array_t<double> values({rowCount, count});
  py::array_t<double> errors({rowCount, count});
  py::array_t<int> rowStatus(rowCount);
  double* valueData = values.mutable_data();
  double* errorData = errors.mutable_data();
  int* statusData = rowStatus.mutable_data();
  int status = VELK_OK;
  if (rowCount > 0) {
    py::gil_scoped_release release;
    status = velk_evaluate_batch(rows, static_cast<int>(rowCount), static_cast<int>(stride),
                                 lengthData, timeData, static_cast<int>(count), tolerance,
                                 threads, valueData, errorData, statusData);
  }
  return py::make_tuple(std::move(values), std::move(errors), std::move(rowStatus), status);
}

// The peaks of chains whose values at the times are given (as
// EvaluateBatch made them): (peak values, peak times), on `threads` threads.
py::tuple FindBatchPeaks(const InputArray& pathRows, const InputArray& times,
                         const InputArray& values, double tolerance, int threads) {
  if (pathRows.ndim() != 2 || times.ndim() != 1 || values.ndim() != 2)
    throw py::value_error("path rows and values must be 2-D and times 1-D");
  const int64_t rowCount = pathRows.shape(0), stride = pathRows.shape(1);
  const int64_t count = times.shape(0);
  if (values.shape(0) != rowCount || values.shape(1) != count)
    throw py::value_error("values must hold one row per path row and one column per time");
  if (count < 1) throw py::value_error("a peak needs at least one time");
  if (threads < 1) throw py::value_error("threads must be positive, got " +
                                         std::to_string(threads));
  if (stride > MaxCount || count > MaxCount)
    throw py::value_error("the batch is too large for the engine's counts");
  CheckTimes(times.data(), count);
  const double* rows = pathRows.data();
  for (int64_t r = 0; r < rowCount; ++r) CheckList(rows + r * stride, stride, stride, r);
  py::array_t<double> peakValue(rowCount), peakTime(rowCount);
  double* valueData = peakValue.mutable_data();
  double* timeData = peakTime.mutable_data();
  {
    py::gil_scoped_release release;
    FindPeaks(rows, rowCount, stride, nullptr, times.data(), count, values.data(), tolerance,
              threads, valueData, timeData);
  }
  return py::make_tuple(std::move(peakValue), std::move(peakTime));
}

// Row r of rowCount, each on `threads` threads (at least 1; those the system
// will not start are done without), rows taken in turn.
template <typename Work>
void ForEachRow(int64_t rowCount, int threads, const Work& work) {
  std::atomic<int64_t> next{0};
  const auto run = [&]() {
    for (int64_t r = next++; r < rowCount; r = next++) work(r);
  };
  std::vector<std::thread> helpers;
  try {
    for (int64_t k = 1; k < std::min<int64_t>(std::max(threads, 1), rowCount); ++k)
      helpers.emplace_back(run);
  } catch (const std::exception&) {
    // Threads the system will not give: the rows go to those that started.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

// Decay chains of one layout (a study's realisations: rows of the same
// length and member count), every member at the times, on `threads`
// threads: (values, errors) shaped (rows, members, times), each row's status
// (a negative one leaves its row NaN), and the member count.
py::tuple EvaluateDecayChainRows(const InputArray& pathRows, const InputArray& times,
                                 double tolerance, int threads) {
  if (pathRows.ndim() != 2 || times.ndim() != 1)
    throw py::value_error("path rows must be 2-D and times 1-D");
  if (threads < 1) throw py::value_error("threads must be positive, got " + std::to_string(threads));
  const int64_t rowCount = pathRows.shape(0), stride = pathRows.shape(1), count = times.shape(0);
  if (rowCount < 1 || stride < 2 || stride > MaxPathListLength)
    throw py::value_error("path rows must hold at least one row of 2 to 65535 elements");
  const double* rows = pathRows.data();
  const int members = velk_decay_chain_members(rows, static_cast<int>(stride));
  if (members < 0)
    throw py::value_error(std::string("row 0 is no decay chain the engine reads: ") +
                          velk_status_message(members));
  if (count > MaxCount / members) throw py::value_error("too many times");
  CheckTimes(times.data(), count);
  const std::vector<py::ssize_t> shape = {rowCount, members, count};
  py::array_t<double> values(shape), errors(shape);
  py::array_t<int32_t> rowStatus(rowCount);
  double* valueData = values.mutable_data();
  double* errorData = errors.mutable_data();
  int32_t* statusData = rowStatus.mutable_data();
  const double* timeData = times.data();
  {
    py::gil_scoped_release release;
    ForEachRow(rowCount, threads, [&](int64_t r) {
      const double* list = rows + r * stride;
      double* v = valueData + r * members * count;
      double* e = errorData + r * members * count;
      int status = velk_decay_chain_members(list, static_cast<int>(stride));
      if (status == members)
        status = velk_evaluate_decay_chain(list, static_cast<int>(stride), timeData, static_cast<int>(count),
                                           tolerance, v, e);
      else if (status >= 0)
        status = VELK_ERROR_DECAY_CHAIN_MISMATCH;
      if (status < 0)
        for (int64_t k = 0; k < members * count; ++k) v[k] = e[k] = std::numeric_limits<double>::quiet_NaN();
      statusData[r] = status;
    });
  }
  return py::make_tuple(std::move(values), std::move(errors), std::move(rowStatus), members);
}

// Every member's peak of decay chains whose members' values at the times are
// given (as EvaluateDecayChainRows made them): (peak values, peak times)
// shaped (rows, members), on `threads` threads.
py::tuple FindBatchMemberPeaks(const InputArray& pathRows, const InputArray& times,
                               const InputArray& values, double tolerance, int threads) {
  if (pathRows.ndim() != 2 || times.ndim() != 1 || values.ndim() != 3)
    throw py::value_error("path rows must be 2-D, times 1-D and values 3-D");
  const int64_t rowCount = pathRows.shape(0), stride = pathRows.shape(1), count = times.shape(0);
  const int64_t members = values.shape(1);
  if (values.shape(0) != rowCount || values.shape(2) != count || members < 1 || members > 10)
    throw py::value_error("values must be shaped (rows, members, times)");
  if (count < 1) throw py::value_error("a peak needs at least one time");
  if (threads < 1) throw py::value_error("threads must be positive, got " + std::to_string(threads));
  CheckTimes(times.data(), count);
  const std::vector<py::ssize_t> shape = {rowCount, members};
  py::array_t<double> peakValue(shape), peakTime(shape);
  double* valueData = peakValue.mutable_data();
  double* timeData = peakTime.mutable_data();
  {
    py::gil_scoped_release release;
    velk_python::FindMemberPeaks(pathRows.data(), rowCount, stride, static_cast<int>(members), times.data(),
                                 count, values.data(), tolerance, threads, valueData, timeData);
  }
  return py::make_tuple(std::move(peakValue), std::move(peakTime));
}

}  // namespace

void BindAccurate(py::module_& module) {
  module.def("evaluate", &Evaluate, py::arg("path_list"), py::arg("times"),
             py::arg("tolerance"));
  module.def("evaluate_gradient", &EvaluateGradient, py::arg("path_list"), py::arg("times"),
             py::arg("tolerance"));
  module.def("evaluate_batch", &EvaluateBatch, py::arg("path_rows"), py::arg("lengths"),
             py::arg("times"), py::arg("tolerance"), py::arg("threads"));
  module.def("evaluate_decay_chain", &EvaluateDecayChain, py::arg("path_list"), py::arg("times"),
             py::arg("tolerance"));
  module.def("find_peaks", &FindBatchPeaks, py::arg("path_rows"), py::arg("times"),
             py::arg("values"), py::arg("tolerance"), py::arg("threads"));
  module.def("evaluate_decay_chain_rows", &EvaluateDecayChainRows, py::arg("path_rows"),
             py::arg("times"), py::arg("tolerance"), py::arg("threads"));
  module.def("find_member_peaks", &FindBatchMemberPeaks, py::arg("path_rows"), py::arg("times"),
             py::arg("values"), py::arg("tolerance"), py::arg("threads"));
  module.def("evaluate_decay_chain_gradient", &EvaluateDecayChainGradient, py::arg("path_list"),
             py::arg("times"), py::arg("tolerance"));
  module.def("status_message", &velk_status_message, py::arg("status"));
  module.attr("DEFAULT_TOLERANCE") = VELK_DEFAULT_TOLERANCE;
  module.attr("MINIMUM_TOLERANCE") = VELK_MINIMUM_TOLERANCE;
  // The statuses that get exceptions of their own kind.
  module.attr("ERROR_OVERFLOW") = VELK_ERROR_OVERFLOW;
  module.attr("ERROR_NOT_REPRESENTABLE") = VELK_ERROR_NOT_REPRESENTABLE;
  module.attr("ERROR_OUT_OF_RESOURCES") = VELK_ERROR_OUT_OF_RESOURCES;
}

}  // namespace velk_python
