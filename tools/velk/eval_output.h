// What velk eval writes: the values of each chain at each time as an aligned
// table, CSV or JSON.  The accurate engine's values come with their error
// estimates (CSV: a column "NAME error" after each chain's column); the
// drop-in library's (--faithful) are written as they always were.
#ifndef VELK_TOOL_EVAL_OUTPUT_H
#define VELK_TOOL_EVAL_OUTPUT_H

#include <ostream>
#include <vector>

#include "chain.h"
#include "evaluation.h"

namespace velk_tool {

enum class EvalFormat { Table, Csv, Json };

struct EvalResults {
  std::vector<Chain> chains;
  std::vector<double> times;
  bool faithful = false;
  ContourSettings settings;   // of the drop-in library, with faithful
  double tolerance = 0.0;     // asked of the accurate engine
  std::vector<std::vector<double>> values;  // [chain][time]
  std::vector<std::vector<double>> errors;  // [chain][time], accurate engine only
  std::vector<int> statuses;                // [chain], accurate engine only
};

void WriteEvalResults(const EvalResults& results, EvalFormat format, std::ostream& out);

}  // namespace velk_tool

#endif
