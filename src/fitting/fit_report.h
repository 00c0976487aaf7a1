// The report of a fit, one JSON document for velk fit --format json and
// velk.fit(...).to_dict():
//
//   chain      {"name", "file"}            the file null when the chain was given directly
//   data       {"file", "points", "weighted"}
//   converged, reason, iterations, evaluations (engine calls), engine_status
//              (the most times of one call that missed the engine's tolerance)
//   confidence the level of the intervals
//   parameters [{"label", "record", "name", "estimate", "std_error",
//               "interval": [low, high], "identifiable", "at_bound",
//               "initial", "low", "high", "log"}]   in path-list order
//   not_identifiable  [[labels acting together], ...]
//   correlation       the matrix, rows and columns as the parameters
//   goodness_of_fit   {"chi_square", "degrees_of_freedom", "reduced_chi_square",
//                      "p_value" (with sigma only), "r_squared"}
//   residuals  [{"time", "value", "sigma", "fit", "residual"}]   residual = value - fit;
//              a decay chain's rows also hold "member", the name of the
//              member the point measures
//
// Numbers that do not exist (fit_outcome.h) and an infinite "high" are
// null, as is "sigma" for unweighted data.
#ifndef VELK_FITTING_FIT_REPORT_H
#define VELK_FITTING_FIT_REPORT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fitting/fit_outcome.h"
#include "fitting/fit_problem.h"

namespace velk_fitting {

// The names the caller knows the problem by.
struct FitNames {
  std::string chainName;
  std::string chainFile;            // "" when the chain was not read from a file
  std::string dataFile;             // "" likewise
  std::vector<std::string> labels;  // of the free parameters: "1.velocity"
  std::vector<int> records;         // their records, from 0
  std::vector<std::string> names;   // their names: "velocity", "capacity.2", "members.2.decay"
  std::vector<std::string> members;  // a decay chain's members' names, parent first; else empty
};

nlohmann::json FitReport(const FitNames& names, const FitProblem& problem, const FitOutcome& outcome);

}  // namespace velk_fitting

#endif
