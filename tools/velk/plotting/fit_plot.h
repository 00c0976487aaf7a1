// The plot of a fit: the data (with their sigma as error bars) and the
// fitted curve above, the residuals divided by sigma below; a decay chain's
// data and curve of each member in a colour of their own, named.
#ifndef VELK_TOOL_PLOTTING_FIT_PLOT_H
#define VELK_TOOL_PLOTTING_FIT_PLOT_H

#include "input/fit_chain.h"
#include "input/fit_data.h"
#include "fitting/fit_outcome.h"
#include "plotting/plot.h"

namespace velk_tool {

// The fitted curve at CurvePoints times across the data's range.
constexpr int FitCurvePoints = 400;

// `members`: a decay chain's member (from 0) of each data point, else empty.
void WriteFitPlot(const FitChain& fit, const MeasuredData& data, const std::vector<int>& members,
                  const velk_fitting::FitOutcome& outcome, double tolerance, const PlotOptions& options,
                  const std::string& writePath);

}  // namespace velk_tool

#endif
