/*
 * Turns a finished fit into one JSON document, reading the inputs from the problem, the results
 * from the outcome and the labels from the names. FitReport builds the document section by section
 * and leaves the parameter table to Parameters. The three arguments are matched by index alone, so
 * their arrays must follow the same order of free parameters and of data points, and the outcome
 * must already have its uncertainties filled in.
 */
#include "fitting/fit_report.h"

#include <cmath>
#include <cstddef>

namespace velk_fitting {
namespace {

using nlohmann::json;

// JSON has no NaN or infinity, so either becomes null already in the document object, not just
// when it is written out.
json NumberOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// A member's name, or its number where the caller gave no names.
std::string MemberName(const FitNames& names, int member) {
  // With one name given, member 0 gets that name and member 1 is reported as "1".
  const std::size_t m = static_cast<std::size_t>(member);
  return m < names.members.size() ? names.members[m] : std::to_string(member);
}

json Parameters(const FitNames& names, const FitProblem& problem, const FitOutcome& outcome) {
  // An explicit array, since a default json value is null: an empty list is then written as [] and
  // not null. The lists in FitReport start the same way.
  json parameters = json::array();
  for (std::size_t j = 0; j < problem.free.size(); ++j) {
    const FreeElement& free = problem.free[j];
    // FillUncertainties sets the standard error and both interval ends together, so one test
    // decides for all three, and the interval is null as a whole, never half filled.
    const bool stated = std::isfinite(outcome.stdErrors[j]);
    parameters.push_back({{"label", names.labels[j]},
                          {"record", names.records[j]},
                          {"name", names.names[j]},
                          {"estimate", outcome.estimates[j]},
                          {"std_error", NumberOrNull(outcome.stdErrors[j])},
                          {"interval", stated ? json::array({outcome.intervalLow[j], outcome.intervalHigh[j]})
                                              : json(nullptr)},
                          {"identifiable", static_cast<bool>(outcome.identifiable[j])},
                          {"at_bound", static_cast<bool>(outcome.atBound[j])},
                          {"initial", free.initial},
                          {"low", free.low},
                          {"high", NumberOrNull(free.high)},
                          {"log", free.log}});
  }
  return parameters;
}

}  // namespace

json FitReport(const FitNames& names, const FitProblem& problem, const FitOutcome& outcome) {
  json report;
  report["chain"] = {{"name", names.chainName}, {"file", TextOrNull(names.chainFile)}};
  report["data"] = {
      {"file", TextOrNull(names.dataFile)}, {"points", problem.times.size()}, {"weighted", outcome.weighted}};
  report["converged"] = outcome.converged;
  report["reason"] = outcome.reason;
  report["iterations"] = outcome.iterations;
  report["evaluations"] = outcome.evaluations;
  report["engine_status"] = outcome.engineStatus;
  report["confidence"] = outcome.confidence;
  report["parameters"] = Parameters(names, problem, outcome);
  json groups = json::array();
  for (const std::vector<int>& group : outcome.confounded) {
    json labels = json::array();
    // The groups hold indices into the free parameters, so the labels must be in that order.
    for (int j : group) labels.push_back(names.labels[static_cast<std::size_t>(j)]);
    groups.push_back(labels);
  }
  report["not_identifiable"] = groups;
  json correlation = json::array();
  for (const std::vector<double>& row : outcome.correlation) {
    json cells = json::array();
    // Rows and columns of parameters that are not identifiable stay in the matrix as nulls, which
    // keeps its positions in line with the parameter list.
    for (double cell : row) cells.push_back(NumberOrNull(cell));
    correlation.push_back(cells);
  }
  report["correlation"] = correlation;
  // The division relies on at least one degree of freedom, which CheckFitProblem secures by asking
  // for more points than parameters. A chi-square of 12 on 10 degrees gives 1.2.
  report["goodness_of_fit"] = {{"chi_square", outcome.chiSquare},
                               {"degrees_of_freedom", outcome.degreesOfFreedom},
                               {"reduced_chi_square", outcome.chiSquare / outcome.degreesOfFreedom},
                               {"p_value", NumberOrNull(outcome.pValue)},
                               {"r_squared", NumberOrNull(outcome.rSquared)}};
  json residuals = json::array();
  for (std::size_t i = 0; i < problem.times.size(); ++i) {
    json row = {{"time", problem.times[i]},
                {"value", problem.values[i]},
                {"sigma", problem.sigmas.empty() ? json(nullptr) : json(problem.sigmas[i])},
                {"fit", outcome.fitted[i]},
                {"residual", outcome.residuals[i]}};
    // Rows of a single-substance chain lack this key altogether instead of holding null.
    if (!problem.members.empty()) row["member"] = MemberName(names, problem.members[i]);
    residuals.push_back(row);
  }
  report["residuals"] = residuals;
  return report;
}

}  // namespace velk_fitting
