// Breakthrough curves drawn by PLplot into an SVG file (PLplot's own svg
// device: each curve is one polyline) or a PNG file (its cairo device).
//
// Special results and, on a logarithmic output axis, values that are not
// positive are left out of a curve, which breaks it there.  A logarithmic
// output axis reaches at most MaxDecades below the largest value.
#ifndef VELK_TOOL_PLOTTING_PLOT_H
#define VELK_TOOL_PLOTTING_PLOT_H

#include <string>

#include <CLI/CLI.hpp>
#include <vector>

namespace velk_tool {

constexpr double MaxDecades = 20.0;

struct Curve {
  std::string label;
  std::vector<double> times;
  std::vector<double> values;
};

// Below this fraction of a curve's peak the drop-in library's values are
// rounding noise of its contour sum (about ten digits), not physics: a
// logarithmic output axis leaves them out of a --faithful curve.
constexpr double DropInResolution = 1e-10;

struct PlotOptions {
  std::string file;  // ends in .svg or .png
  bool logTime = false;
  bool logValue = false;
  std::string title;
  std::string timeUnit;    // in the axis label "time (yr)"; "" for none
  std::string outputUnit;  // in the axis label "output (mol/yr)"
  bool dropInValues = false;  // --faithful: apply DropInResolution
};

// --time-unit and --output-unit, which label the plot's axes.
void AddUnitOptions(CLI::App& command, PlotOptions& options);

// "time (yr)", or "time" without a unit.
std::string AxisLabel(const std::string& quantity, const std::string& unit);

// Refuses a file name whose device the plot cannot use, before anything is
// evaluated.
void CheckPlotFile(const std::string& file);

// Refuses a plot file that PLplot did not write completely (a full device):
// an SVG must end with its closing tag, a PNG with its end chunk.
void VerifyPlotFile(const std::string& writtenPath, const std::string& target);

// cmap0 entries: 0 the background, 1 the frame and text, 2 the grid, then
// the curves.
constexpr int BackgroundColour = 0;
constexpr int FrameColour = 1;
constexpr int GridColour = 2;
constexpr int FirstCurveColour = 3;
int CurveColour(std::size_t index);

// Starts a page of the file's device (svg or pngcairo) with the tool's page
// size and colours; the caller draws on it and ends it with plend().
void BeginPlotPage(const std::string& file, const std::string& writePath);

// Draws into writePath (a temporary, output_file.h) on the device that
// options.file's extension names.
void WritePlot(const std::vector<Curve>& curves, const PlotOptions& options,
               const std::string& writePath);

}  // namespace velk_tool

#endif
