// What velk eval writes: the values of each chain at each time as an aligned
// table, CSV or JSON.  The accurate engine's values come with their error
// estimates (CSV: a column "NAME error" after each chain's column); the
// drop-in library's (--faithful) are written as they always were.
#ifndef VELK_TOOL_OUTPUT_EVAL_OUTPUT_H
#define VELK_TOOL_OUTPUT_EVAL_OUTPUT_H

#include <ostream>
#include <vector>

#include "input/chain.h"
#include "evaluation/evaluation.h"

namespace velk_tool {

enum class EvalFormat { Table, Csv, Json };

// With --gradient: the derivatives of one chain's values with respect to
// one parameter (or to time), and their error estimates.
struct DerivativeColumn {
  std::string heading;  // "d 1.dispersivity", "d time"
  int record = -1;      // from 0; -1 for time
  std::string name;     // "dispersivity", "time"
  std::vector<double> values;
  std::vector<double> errors;
};

struct EvalResults {
  std::vector<Chain> chains;
  std::vector<double> times;
  bool faithful = false;
  ContourSettings settings;   // of the drop-in library, with faithful
  double tolerance = 0.0;     // asked of the accurate engine
  std::vector<std::vector<double>> values;  // [chain][time]
  std::vector<std::vector<double>> errors;  // [chain][time], accurate engine only
  std::vector<int> statuses;                // [chain], accurate engine only
  bool gradient = false;
  std::vector<std::vector<DerivativeColumn>> derivatives;  // [chain][column], with gradient
};

void WriteEvalResults(const EvalResults& results, EvalFormat format, std::ostream& out);

}  // namespace velk_tool

#endif
