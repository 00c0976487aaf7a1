// What velk fit writes: the estimates with their standard errors and 95 %
// intervals, the parameters the data cannot tell apart, the correlation
// matrix, the goodness of fit, the convergence and why, and the residuals;
// as a text report or JSON.
#ifndef VELK_TOOL_OUTPUT_FIT_REPORT_H
#define VELK_TOOL_OUTPUT_FIT_REPORT_H

#include <ostream>

#include "input/fit_chain.h"
#include "input/fit_data.h"
#include "fitting/fit_solver.h"

namespace velk_tool {

enum class FitFormat { Table, Json };

void WriteFitReport(const FitChain& fit, const MeasuredData& data, const FitOutcome& outcome,
                    FitFormat format, std::ostream& out);

}  // namespace velk_tool

#endif
