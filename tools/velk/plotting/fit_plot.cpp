#include "plotting/fit_plot.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>

#include "velk.h"

namespace velk_tool {
namespace {

// The upper panel's share of the page's height, the lower one's below it.
constexpr double CurvePanelBottom = 0.40;
constexpr double ResidualPanelTop = 0.28;
constexpr double PanelLeft = 0.12, PanelRight = 0.95, PanelTop = 0.92, ResidualPanelBottom = 0.09;
constexpr double Margin = 0.05;  // of each axis's span, around the points

double X(double time, const PlotOptions& options) { return options.logTime ? std::log10(time) : time; }

struct Span {
  double low = HUGE_VAL, high = -HUGE_VAL;
  void Take(double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  void Widen() {
    if (!(low <= high)) low = 0.0, high = 1.0;
    if (high - low <= 0.0) high = low + std::max(1.0, std::fabs(low));
    const double margin = Margin * (high - low);
    low -= margin;
    high += margin;
  }
};

std::vector<double> CurveTimes(const MeasuredData& data, const PlotOptions& options) {
  const double first = data.times.front(), last = data.times.back();
  std::vector<double> times;
  for (int i = 0; i < FitCurvePoints; ++i) {
    const double f = static_cast<double>(i) / (FitCurvePoints - 1);
    times.push_back(options.logTime ? first * std::pow(last / first, f) : first + f * (last - first));
  }
  times.back() = last;
  return times;
}

void Frame(const char* xLabel, const char* yLabel, const char* title, const PlotOptions& options) {
  const std::string xLog = options.logTime ? "l" : "";
  plcol0(GridColour);
  plbox(("g" + xLog).c_str(), 0.0, 0, "g", 0.0, 0);
  plcol0(FrameColour);
  plbox(("bcnst" + xLog).c_str(), 0.0, 0, "bcnstv", 0.0, 0);
  pllab(xLabel, yLabel, title);
}

}  // namespace

void WriteFitPlot(const FitChain& fit, const MeasuredData& data, const velk_fitting::FitOutcome& outcome,
                  double tolerance, const PlotOptions& options, const std::string& writePath) {
  std::vector<double> pathList = fit.chain.pathList;
  for (std::size_t j = 0; j < fit.free.size(); ++j)
    pathList[static_cast<std::size_t>(fit.free[j].slot.element)] = outcome.estimates[j];
  const std::vector<double> times = CurveTimes(data, options);
  std::vector<double> curve(times.size()), errors(times.size());
  velk_evaluate(pathList.data(), static_cast<int>(pathList.size()), times.data(),
                static_cast<int>(times.size()), tolerance, curve.data(), errors.data());

  const std::size_t n = data.times.size();
  std::vector<PLFLT> x(n), y(n), low(n), high(n), weighted(n);
  Span xSpan, ySpan, residualSpan;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = X(data.times[i], options);
    y[i] = data.values[i];
    low[i] = y[i] - (data.hasSigma ? data.sigmas[i] : 0.0);
    high[i] = y[i] + (data.hasSigma ? data.sigmas[i] : 0.0);
    weighted[i] = outcome.residuals[i] / data.sigmas[i];
    xSpan.Take(x[i]);
    ySpan.Take(low[i]);
    ySpan.Take(high[i]);
    residualSpan.Take(weighted[i]);
  }
  std::vector<PLFLT> curveX, curveY;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!std::isfinite(curve[i])) continue;
    curveX.push_back(X(times[i], options));
    curveY.push_back(curve[i]);
    ySpan.Take(curve[i]);
  }
  residualSpan.Take(0.0);
  xSpan.Widen();
  ySpan.Widen();
  residualSpan.Widen();

  BeginPlotPage(options.file, writePath);
  pladv(0);
  plvpor(PanelLeft, PanelRight, CurvePanelBottom, PanelTop);
  plwind(xSpan.low, xSpan.high, ySpan.low, ySpan.high);
  Frame("", AxisLabel("output", options.outputUnit).c_str(), options.title.c_str(), options);
  plcol0(CurveColour(1));
  if (data.hasSigma) plerry(static_cast<PLINT>(n), x.data(), low.data(), high.data());
  plpoin(static_cast<PLINT>(n), x.data(), y.data(), 17);
  plcol0(CurveColour(0));
  plwidth(2.0);
  plline(static_cast<PLINT>(curveX.size()), curveX.data(), curveY.data());
  plwidth(1.0);
  plcol0(FrameColour);
  plmtex("t", -1.5, 0.98, 1.0, outcome.converged ? "data (points), fit (line)"
                                                 : "data (points), last iterate (line): NOT CONVERGED");

  plvpor(PanelLeft, PanelRight, ResidualPanelBottom, ResidualPanelTop);
  plwind(xSpan.low, xSpan.high, residualSpan.low, residualSpan.high);
  Frame(AxisLabel("time", options.timeUnit).c_str(), data.hasSigma ? "residual/sigma" : "residual", "", options);
  plcol0(GridColour);
  const PLFLT zeroX[2] = {xSpan.low, xSpan.high}, zeroY[2] = {0.0, 0.0};
  plline(2, zeroX, zeroY);
  plcol0(CurveColour(1));
  plpoin(static_cast<PLINT>(n), x.data(), weighted.data(), 17);
  plend();
}

}  // namespace velk_tool
