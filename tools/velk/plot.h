// Breakthrough curves drawn by PLplot into an SVG file (PLplot's own svg
// device: each curve is one polyline) or a PNG file (its cairo device).
//
// Special results and, on a logarithmic output axis, values that are not
// positive are left out of a curve, which breaks it there.  A logarithmic
// output axis reaches at most MaxDecades below the largest value.
#ifndef VELK_TOOL_PLOT_H
#define VELK_TOOL_PLOT_H

#include <string>
#include <vector>

namespace velk_tool {

constexpr double MaxDecades = 20.0;

struct Curve {
  std::string label;
  std::vector<double> times;
  std::vector<double> values;
};

struct PlotOptions {
  std::string file;  // ends in .svg or .png
  bool logTime = false;
  bool logValue = false;
  std::string title;
};

// Refuses a file name the plot cannot be written to, before anything is
// evaluated.
void CheckPlotFile(const std::string& file);

// cmap0 entries: 0 the background, 1 the frame and text, 2 the grid, then
// the curves.
constexpr int BackgroundColour = 0;
constexpr int FrameColour = 1;
constexpr int GridColour = 2;
constexpr int FirstCurveColour = 3;
int CurveColour(std::size_t index);

// Starts a page of the file's device (svg or pngcairo) with the tool's page
// size and colours; the caller draws on it and ends it with plend().
void BeginPlotPage(const std::string& file);

void WritePlot(const std::vector<Curve>& curves, const PlotOptions& options);

}  // namespace velk_tool

#endif
