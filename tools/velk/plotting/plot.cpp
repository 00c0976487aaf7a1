/*
 * Turns curves into a finished plot page and checks what a plot needs before and after drawing.
 * The file extension picks the PLplot device, in CheckPlotFile, where a bad name can be refused
 * early, and again when the page begins. WritePlot cuts each curve into drawable runs, derives the
 * output range from them, and then sets up the page, axes, curves and legend in that order. PLplot
 * keeps the current page, colour and pen width as global state, so the order of its calls matters
 * and one page is drawn at a time.
 */
#include "plotting/plot.h"

#include <plplot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "input/input_error.h"
#include "output/output_file.h"

namespace velk_tool {
namespace {

// Page size in pixels (PNG) or points (SVG).
constexpr int PageWidth = 800;
constexpr int PageHeight = 600;
constexpr double MaxLabelledDecades = 8.0;
constexpr double LinearHeadroom = 0.1;
constexpr double LogHeadroomDecades = 0.5;
// The frame leaves the right part of the page to the legend, outside the
// curves.
constexpr double FrameLeft = 0.13, FrameRight = 0.66, FrameBottom = 0.12, FrameTop = 0.90;

struct Rgb { int red, green, blue; };
// Entry i becomes cmap0 colour FirstCurveColour + i, so the six entries occupy 3 to 8.
constexpr Rgb CurveColours[] = {{0, 90, 181},  {220, 50, 32},  {0, 140, 70},
                                {150, 80, 170}, {230, 150, 0}, {90, 90, 90}};
constexpr int CurveColourCount = sizeof CurveColours / sizeof CurveColours[0];

std::string LowerExtension(const std::string& file) {
  const std::size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string extension = file.substr(dot + 1);
  // tolower is undefined for a negative char other than EOF, hence the unsigned step.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool DeviceAvailable(const std::string& device) {
  constexpr int MaxDevices = 128;
  const char* menu[MaxDevices];
  const char* names[MaxDevices];
  const char** menuList = menu;
  const char** nameList = names;
  // On entry the capacity of both arrays, on return the number of devices found.
  int count = MaxDevices;
  plgDevs(&menuList, &nameList, &count);
  for (int i = 0; i < count; ++i)
    if (device == nameList[i]) return true;
  return false;
}

std::string DeviceFor(const std::string& file) {
  const std::string extension = LowerExtension(file);
  if (extension == "svg") return "svg";
  if (extension == "png") return "pngcairo";
  throw InputError("--plot " + file + ": the plot file must end in .svg or .png");
}

// PLplot ends the process after this handler: the temporaries go first.
int ReportPlotFailure(const char* message) {
  std::fprintf(stderr, "velk: the plot could not be drawn: %s\n", message);
  RemoveTemporaries();
  return InternalFailureStatus;
}

// The points of a curve that can be drawn, in plot coordinates (log10 on a
// logarithmic axis), split into runs between left-out points.
std::vector<std::vector<std::pair<double, double>>> DrawableRuns(const Curve& curve,
                                                                 const PlotOptions& options,
                                                                 double valueFloor) {
  // An empty last run is reused, so several left-out points in a row open just one new run: 1, 2,
  // NaN, NaN, 3 gives runs of two points and one.
  std::vector<std::vector<std::pair<double, double>>> runs(1);
  for (std::size_t i = 0; i < curve.times.size(); ++i) {
    const double value = curve.values[i];
    // The first comparison is false for NaN. It also drops negative values on a linear axis, where
    // zero stays.
    const bool drawable = value >= 0.0 && std::isfinite(value) &&
                          (!options.logValue || (value > 0.0 && value >= valueFloor));
    if (!drawable) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    const double x = options.logTime ? std::log10(curve.times[i]) : curve.times[i];
    const double y = options.logValue ? std::log10(value) : value;
    runs.back().emplace_back(x, y);
  }
  // An empty run is left over when the last point was dropped or the curve had none; without it
  // the result holds no run without points.
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

// Labels 10^k on one side of the frame ("b" bottom, "lv" left) at every k
// that is a multiple of the step that keeps at most MaxLabelledDecades labels.
void LabelDecades(const char* side, double low, double high) {
  // Called for spans above MaxLabelledDecades, so the step is at least 2: 20.5 decades give
  // ceil(2.56) = 3, with labels at 0, -3, -6 and so on.
  const int step = static_cast<int>(std::ceil((high - low) / MaxLabelledDecades));
  const bool left = side[0] == 'l';
  for (int k = static_cast<int>(std::ceil(low)); k <= static_cast<int>(std::floor(high)); ++k) {
    if (k % step != 0) continue;
    // #u and #d are PLplot's escapes for moving up to a superscript and back down.
    const std::string label = "10#u" + std::to_string(k) + "#d";
    const double position = (k - low) / (high - low);
    plmtex(side, left ? 1.0 : 2.5, position, left ? 1.0 : 0.5, label.c_str());
  }
}

}  // namespace

// The extension is tested before PLplot is asked for its devices, so an unknown ending gets its
// own message.
void CheckPlotFile(const std::string& file) {
  const std::string device = DeviceFor(file);
  if (!DeviceAvailable(device))
    throw InputError("--plot " + file + ": PLplot has no \"" + device +
                     "\" device here (PNG needs the Debian package plplot-driver-cairo)");
}

// CLI11 stores into options while parsing, so the object must outlive the parse.
void AddUnitOptions(CLI::App& command, PlotOptions& options) {
  command.add_option("--time-unit", options.timeUnit,
                     "Unit of time for the plot's axis label, e.g. yr (default: the chain "
                     "files' \"time_unit\")");
  command.add_option("--output-unit", options.outputUnit,
                     "Unit of the output for the plot's axis label, e.g. mol/yr (default: the "
                     "chain files' \"output_unit\")");
}

std::string AxisLabel(const std::string& quantity, const std::string& unit) {
  return unit.empty() ? quantity : quantity + " (" + unit + ")";
}

// Judges by its ending whether the whole plot reached the file, so it belongs after plend. The
// extension is taken from target because the name of a temporary does not end in it.
void VerifyPlotFile(const std::string& writtenPath, const std::string& target) {
  std::ifstream file(writtenPath, std::ios::binary | std::ios::ate);
  // Opened at its end, the file gives its size here; a missing or empty one leaves tail empty and
  // so counts as incomplete.
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
  constexpr std::streamoff TailBytes = 16;
  std::string tail;
  if (size > 0) {
    file.seekg(std::max<std::streamoff>(0, size - TailBytes));
    tail.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const bool svg = LowerExtension(target) == "svg";
  // A PNG ends with the IEND chunk: length, type and checksum of 4 bytes each, so the type starts
  // 8 bytes before the end.
  const bool complete = svg ? tail.find("</svg>") != std::string::npos
                            : tail.size() >= 8 && tail.compare(tail.size() - 8, 4, "IEND") == 0;
  if (!complete)
    throw OutputFailure("the plot " + target + " was not written completely (is the device full?)");
}

void BeginPlotPage(const std::string& file, const std::string& writePath) {
  // plinit opens the device, so the device name, file name and page size must be set before it.
  plsexit(ReportPlotFailure);
  plsdev(DeviceFor(file).c_str());
  plsfnam(writePath.c_str());
  plspage(0.0, 0.0, PageWidth, PageHeight, 0, 0);
  plscolbg(255, 255, 255);
  plscol0(FrameColour, 0, 0, 0);
  plscol0(GridColour, 210, 210, 210);
  for (int i = 0; i < CurveColourCount; ++i)
    plscol0(FirstCurveColour + i, CurveColours[i].red, CurveColours[i].green, CurveColours[i].blue);
  plinit();
}

// Wraps after six curves: index 6 gets the colour of index 0.
int CurveColour(std::size_t index) {
  return FirstCurveColour + static_cast<int>(index % CurveColourCount);
}

void WritePlot(const std::vector<Curve>& curves, const PlotOptions& options,
               const std::string& writePath) {
  double largest = 0.0;
  for (const Curve& curve : curves)
    for (double value : curve.values)
      if (value > 0.0 && std::isfinite(value)) largest = std::max(largest, value);
  // A largest value of 0.001 puts the floor at 1e-23. Without a positive value it is 0, and
  // DrawableRuns still refuses zeros.
  double valueFloor = options.logValue ? largest * std::pow(10.0, -MaxDecades) : 0.0;

  double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
  std::vector<std::vector<std::vector<std::pair<double, double>>>> curveRuns;
  for (const Curve& curve : curves) {
    double curveFloor = valueFloor;
    if (options.logValue && options.dropInValues) {
      double peak = 0.0;
      for (double value : curve.values)
        if (value > 0.0 && std::isfinite(value)) peak = std::max(peak, value);
      // A curve's own peak can raise its floor above the shared one but not lower it.
      curveFloor = std::max(curveFloor, DropInResolution * peak);
    }
    curveRuns.push_back(DrawableRuns(curve, options, curveFloor));
    // Times of left-out values count too, so the axis covers the full time range of the curves.
    for (double time : curve.times) {
      const double x = options.logTime ? std::log10(time) : time;
      xMin = std::min(xMin, x);
      xMax = std::max(xMax, x);
    }
    for (const auto& run : curveRuns.back())
      for (const auto& point : run) {
        yMin = std::min(yMin, point.second);
        yMax = std::max(yMax, point.second);
      }
  }
  // A range that is still inverted means that no curve had a drawable point.
  if (!(yMin <= yMax)) {
    if (options.logValue)
      throw InputError("--plot " + options.file +
                       ": no positive value to draw on a logarithmic output axis");
    yMin = 0.0;
    yMax = 1.0;
  }
  if (!options.logValue) yMin = std::min(yMin, 0.0);  // breakthrough curves start from 0
  // A flat range would give the window no height. On a logarithmic axis the limits are exponents,
  // so 1.0 is one decade.
  if (yMax - yMin <= 0.0) yMax = yMin + (options.logValue ? 1.0 : std::max(1.0, std::fabs(yMin)));
  // Headroom above the peak: a tenth of the axis, or half a decade.
  yMax += options.logValue ? LogHeadroomDecades : LinearHeadroom * (yMax - yMin);
  // A single time is centred in a window of width 1.
  if (xMax - xMin <= 0.0) {
    xMin -= 0.5;
    xMax += 0.5;
  }

  // The page begins after the check for drawable values, so a plot refused there leaves no page
  // open.
  BeginPlotPage(options.file, writePath);
  pladv(0);
  plvpor(FrameLeft, FrameRight, FrameBottom, FrameTop);
  plwind(xMin, xMax, yMin, yMax);
  // plbox options: b/c the frame's bottom-left/top-right, n labels, s/t minor
  // and major ticks, v upright labels on the output axis, l logarithmic, g grid.
  const std::string timeLog = options.logTime ? "l" : "";
  const std::string valueLog = options.logValue ? "l" : "";
  // PLplot labels a logarithmic axis at every decade; beyond
  // MaxLabelledDecades the labels would overlap, so that axis is labelled
  // here at every k-th decade instead.
  const bool labelTimes = !options.logTime || xMax - xMin <= MaxLabelledDecades;
  // yMax already holds the headroom: values over 7.8 decades make an axis of 8.3, which
  // LabelDecades then labels.
  const bool labelValues = !options.logValue || yMax - yMin <= MaxLabelledDecades;
  plcol0(GridColour);
  // The grid comes first, so the frame and curves lie over it.
  plbox(("g" + timeLog).c_str(), 0.0, 0, ("g" + valueLog).c_str(), 0.0, 0);
  plcol0(FrameColour);
  plbox(((labelTimes ? "bcnst" : "bcst") + timeLog).c_str(), 0.0, 0,
        ((labelValues ? "bcnstv" : "bcstv") + valueLog).c_str(), 0.0, 0);
  if (!labelTimes) LabelDecades("b", xMin, xMax);
  if (!labelValues) LabelDecades("lv", yMin, yMax);
  pllab(AxisLabel("time", options.timeUnit).c_str(), AxisLabel("output", options.outputUnit).c_str(),
        options.title.c_str());

  std::vector<PLINT> legendOptions, lineColours, lineStyles;
  std::vector<PLFLT> lineWidths;
  std::vector<const char*> labels;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const int colour = CurveColour(c);
    plcol0(colour);
    plwidth(2.0);
    for (const auto& run : curveRuns[c]) {
      std::vector<PLFLT> x, y;
      for (const auto& point : run) {
        x.push_back(point.first);
        y.push_back(point.second);
      }
      // A polyline needs two points to show anything.
      if (run.size() == 1)
        plpoin(1, x.data(), y.data(), 17);  // a lone point: a small filled dot
      else
        plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    }
    legendOptions.push_back(PL_LEGEND_LINE);
    lineColours.push_back(colour);
    lineStyles.push_back(1);
    lineWidths.push_back(2.0);
    // The pointer is borrowed from the curve's label, so curves must stay unchanged until pllegend
    // has run.
    labels.push_back(curves[c].label.c_str());
  }
  plwidth(1.0);
  plcol0(FrameColour);
  PLFLT legendWidth = 0.0, legendHeight = 0.0;
  const std::vector<PLINT> textColours(curves.size(), FrameColour);
  // The arrays hold one entry per curve in the same order. The null arguments belong to box and
  // symbol entries, which PL_LEGEND_LINE does not use.
  pllegend(&legendWidth, &legendHeight, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02, 0.0, 0.08,
           BackgroundColour, FrameColour, 1, 0, 0, static_cast<PLINT>(curves.size()),
           legendOptions.data(), 1.0, 0.9, 2.0, 0.0, textColours.data(), labels.data(), nullptr,
           nullptr, nullptr, nullptr, lineColours.data(), lineStyles.data(), lineWidths.data(),
           nullptr, nullptr, nullptr, nullptr);
  // Ends the session and closes the file, so its ending can be checked afterwards.
  plend();
}

}  // namespace velk_tool
