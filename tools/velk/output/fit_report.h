// What velk fit writes: the shared fit report (fitting/fit_report.h) as
// JSON, or the same report as text: the estimates with their standard
// errors and intervals, the parameters the data cannot tell apart, the
// correlation matrix, the goodness of fit, the convergence and why, and the
// residuals.
#ifndef VELK_TOOL_OUTPUT_FIT_REPORT_H
#define VELK_TOOL_OUTPUT_FIT_REPORT_H

#include <ostream>

#include "fitting/fit_outcome.h"
#include "fitting/fit_report.h"

namespace velk_tool {

enum class FitFormat { Table, Json };

void WriteFitReport(const velk_fitting::FitNames& names, const velk_fitting::FitProblem& problem,
                    const velk_fitting::FitOutcome& outcome, FitFormat format, std::ostream& out);

}  // namespace velk_tool

#endif
