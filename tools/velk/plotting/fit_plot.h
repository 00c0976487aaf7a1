// The plot of a fit: the data (with their sigma as error bars) and the
// fitted curve above, the residuals divided by sigma below.
#ifndef VELK_TOOL_PLOTTING_FIT_PLOT_H
#define VELK_TOOL_PLOTTING_FIT_PLOT_H

#include "input/fit_chain.h"
#include "input/fit_data.h"
#include "fitting/fit_outcome.h"
#include "plotting/plot.h"

namespace velk_tool {

// The fitted curve at CurvePoints times across the data's range.
constexpr int FitCurvePoints = 400;

void WriteFitPlot(const FitChain& fit, const MeasuredData& data, const velk_fitting::FitOutcome& outcome,
                  double tolerance, const PlotOptions& options, const std::string& writePath);

}  // namespace velk_tool

#endif
