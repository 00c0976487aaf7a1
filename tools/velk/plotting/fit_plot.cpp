/*
 * Draws a fit as two stacked panels over the same time range. The fitted parameters are put into a
 * copy of the path list and the model is evaluated on a dense time grid; points, error bars,
 * curves and weighted residuals are sorted into series, one per member of a decay chain or a
 * single one otherwise. The axis spans are collected from these before the page is begun, since
 * PLplot needs a window before anything is drawn in it. The data must hold at least one time.
 */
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

// Starts inverted, so the first finite value sets both ends, and low > high still means that none
// was taken.
struct Span {
  double low = HUGE_VAL, high = -HUGE_VAL;
  void Take(double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  // Gives plwind a range of nonzero width. No values give 0 to 1; a single value 2 gives 2 to 4,
  // which the margin then makes 1.9 to 4.1.
  void Widen() {
    if (!(low <= high)) low = 0.0, high = 1.0;
    if (high - low <= 0.0) high = low + std::max(1.0, std::fabs(low));
    const double margin = Margin * (high - low);
    low -= margin;
    high += margin;
  }
};

std::vector<double> CurveTimes(const MeasuredData& data, const PlotOptions& options) {
  // A decay chain's times increase within each member only.
  const double first = *std::min_element(data.times.begin(), data.times.end());
  const double last = *std::max_element(data.times.begin(), data.times.end());
  std::vector<double> times;
  for (int i = 0; i < FitCurvePoints; ++i) {
    const double f = static_cast<double>(i) / (FitCurvePoints - 1);
    // Logarithmic times step by a constant factor: from 1 to 1000, a third of the way is 10. The
    // first time must then be positive.
    times.push_back(options.logTime ? first * std::pow(last / first, f) : first + f * (last - first));
  }
  // Rounding in the formula could miss the last time slightly.
  times.back() = last;
  return times;
}

void Frame(const char* xLabel, const char* yLabel, const char* title, const PlotOptions& options) {
  const std::string xLog = options.logTime ? "l" : "";
  // The grid goes first so that the frame and ticks lie over it.
  plcol0(GridColour);
  plbox(("g" + xLog).c_str(), 0.0, 0, "g", 0.0, 0);
  plcol0(FrameColour);
  plbox(("bcnst" + xLog).c_str(), 0.0, 0, "bcnstv", 0.0, 0);
  pllab(xLabel, yLabel, title);
}

// The fitted curve at `times`: the chain's output, or every member's of a
// decay chain, member-major (member n at curve[n * times.size() + i]).
std::vector<double> FittedCurves(const FitChain& fit, const velk_fitting::FitOutcome& outcome,
                                 const std::vector<double>& times, double tolerance) {
  // Works on a copy, so the caller's chain stays as it is; estimates[j] belongs to free[j], whose
  // slot gives the element to replace.
  std::vector<double> pathList = fit.chain.pathList;
  for (std::size_t j = 0; j < fit.free.size(); ++j)
    pathList[static_cast<std::size_t>(fit.free[j].slot.element)] = outcome.estimates[j];
  // Without member names there is still one curve to make room for.
  const std::size_t members = std::max<std::size_t>(fit.chain.memberNames.size(), 1);
  std::vector<double> curves(members * times.size()), errors(curves.size());
  const auto evaluate = fit.chain.IsDecayChain() ? velk_evaluate_decay_chain : velk_evaluate;
  evaluate(pathList.data(), static_cast<int>(pathList.size()), times.data(), static_cast<int>(times.size()),
           tolerance, curves.data(), errors.data());
  return curves;
}

}  // namespace

void WriteFitPlot(const FitChain& fit, const MeasuredData& data, const std::vector<int>& members,
                  const velk_fitting::FitOutcome& outcome, double tolerance, const PlotOptions& options,
                  const std::string& writePath) {
  const std::vector<double> times = CurveTimes(data, options);
  const std::vector<double> curves = FittedCurves(fit, outcome, times, tolerance);
  // A decay chain's members each in a colour of their own; one substance's
  // points and line in two.
  const bool byMember = fit.chain.IsDecayChain();
  const std::size_t series = byMember ? fit.chain.memberNames.size() : 1;
  auto pointColour = [&](std::size_t s) { return CurveColour(byMember ? s : 1); };
  auto lineColour = [&](std::size_t s) { return CurveColour(byMember ? s : 0); };

  const std::size_t n = data.times.size();
  std::vector<std::size_t> of(n, 0);  // each point's series
  // An empty members leaves all points in series 0; otherwise it may hold no more than n entries.
  for (std::size_t i = 0; i < members.size(); ++i) of[i] = static_cast<std::size_t>(members[i]);
  std::vector<PLFLT> x(n), y(n), low(n), high(n), weighted(n);
  Span xSpan, ySpan, residualSpan;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = X(data.times[i], options);
    y[i] = data.values[i];
    // Without sigma both ends fall on the point itself, so the span takes the plain values.
    low[i] = y[i] - (data.hasSigma ? data.sigmas[i] : 0.0);
    high[i] = y[i] + (data.hasSigma ? data.sigmas[i] : 0.0);
    // Divides whether or not hasSigma is set, so sigmas needs an entry for each point in both
    // cases.
    weighted[i] = outcome.residuals[i] / data.sigmas[i];
    xSpan.Take(x[i]);
    ySpan.Take(low[i]);
    ySpan.Take(high[i]);
    residualSpan.Take(weighted[i]);
  }
  std::vector<std::vector<PLFLT>> curveX(series), curveY(series);
  for (std::size_t s = 0; s < series; ++s)
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double value = curves[s * times.size() + i];
      // The polyline then joins the neighbours on either side of the dropped value.
      if (!std::isfinite(value)) continue;
      curveX[s].push_back(X(times[i], options));
      curveY[s].push_back(value);
      ySpan.Take(value);
    }
  // Keeps the zero line of the lower panel inside its window.
  residualSpan.Take(0.0);
  xSpan.Widen();
  ySpan.Widen();
  residualSpan.Widen();
  // The points of one series, as PLplot takes them.
  auto pointsOf = [&](std::size_t s, const std::vector<PLFLT>& from) {
    std::vector<PLFLT> picked;
    for (std::size_t i = 0; i < n; ++i)
      if (of[i] == s) picked.push_back(from[i]);
    return picked;
  };

  BeginPlotPage(options.file, writePath);
  pladv(0);
  plvpor(PanelLeft, PanelRight, CurvePanelBottom, PanelTop);
  plwind(xSpan.low, xSpan.high, ySpan.low, ySpan.high);
  Frame("", AxisLabel("output", options.outputUnit).c_str(), options.title.c_str(), options);
  for (std::size_t s = 0; s < series; ++s) {
    std::vector<PLFLT> sx = pointsOf(s, x), sy = pointsOf(s, y), sl = pointsOf(s, low), sh = pointsOf(s, high);
    plcol0(pointColour(s));
    if (data.hasSigma) plerry(static_cast<PLINT>(sx.size()), sx.data(), sl.data(), sh.data());
    plpoin(static_cast<PLINT>(sx.size()), sx.data(), sy.data(), 17);
    plcol0(lineColour(s));
    plwidth(2.0);
    plline(static_cast<PLINT>(curveX[s].size()), curveX[s].data(), curveY[s].data());
    plwidth(1.0);
    // Negative offsets lie inside the frame: member 0 is 3 character heights below the top edge,
    // member 1 is 4.5 below, which leaves 1.5 to the line written after the loop.
    if (byMember) plmtex("t", -1.5 * static_cast<double>(s + 2), 0.98, 1.0, fit.chain.memberNames[s].c_str());
  }
  plcol0(FrameColour);
  plmtex("t", -1.5, 0.98, 1.0, outcome.converged ? "data (points), fit (line)"
                                                 : "data (points), last iterate (line): NOT CONVERGED");

  plvpor(PanelLeft, PanelRight, ResidualPanelBottom, ResidualPanelTop);
  // The same horizontal limits as above put a residual directly under its point.
  plwind(xSpan.low, xSpan.high, residualSpan.low, residualSpan.high);
  Frame(AxisLabel("time", options.timeUnit).c_str(), data.hasSigma ? "residual/sigma" : "residual", "", options);
  plcol0(GridColour);
  const PLFLT zeroX[2] = {xSpan.low, xSpan.high}, zeroY[2] = {0.0, 0.0};
  plline(2, zeroX, zeroY);
  for (std::size_t s = 0; s < series; ++s) {
    std::vector<PLFLT> sx = pointsOf(s, x), sw = pointsOf(s, weighted);
    plcol0(pointColour(s));
    plpoin(static_cast<PLINT>(sx.size()), sx.data(), sw.data(), 17);
  }
  plend();
}

}  // namespace velk_tool
