// The plot's layout: axis labels with the units of the chain file or the
// options, headroom above the peak, the legend outside the curves, and
// --faithful log plots that leave out the drop-in's rounding noise.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tool_test_support.h"
#include "velk_eng.h"

namespace {

const char* const CurveStroke = "#005AB5";  // the first curve colour, RGB 0,90,181
const char* const FrameStroke = "#000000";

struct Line {
  std::string stroke;
  std::vector<std::pair<double, double>> points;
};

struct Svg {
  std::vector<Line> lines;
  std::vector<std::string> texts;
  bool inText = false;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Svg& svg = *static_cast<Svg*>(data);
  if (std::string(name) == "text") {
    svg.inText = true;
    svg.texts.emplace_back();
  }
  if (std::string(name) != "polyline") return;
  Line line;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    const std::string key = attributes[i];
    if (key == "stroke") line.stroke = attributes[i + 1];
    if (key != "points") continue;
    std::istringstream points(attributes[i + 1]);
    std::string pair;
    while (points >> pair) {
      const std::size_t comma = pair.find(',');
      line.points.emplace_back(ToDouble(pair.substr(0, comma)), ToDouble(pair.substr(comma + 1)));
    }
  }
  std::transform(line.stroke.begin(), line.stroke.end(), line.stroke.begin(), ::toupper);
  svg.lines.push_back(line);
}

void OnEnd(void* data, const XML_Char* name) {
  if (std::string(name) == "text") static_cast<Svg*>(data)->inText = false;
}

void OnText(void* data, const XML_Char* text, int length) {
  Svg& svg = *static_cast<Svg*>(data);
  if (svg.inText) svg.texts.back().append(text, static_cast<std::size_t>(length));
}

Svg Parse(const std::string& text) {
  Svg svg;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &svg);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  EXPECT_EQ(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1), XML_STATUS_OK);
  XML_ParserFree(parser);
  return svg;
}

bool HasText(const Svg& svg, const std::string& text) {
  return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
}

// The longest line of a colour (the curve), and the two-point ones (the
// legend's sample).
const Line& Longest(const Svg& svg, const std::string& stroke) {
  const Line* longest = nullptr;
  for (const Line& line : svg.lines)
    if (line.stroke == stroke && (!longest || line.points.size() > longest->points.size())) longest = &line;
  return *longest;
}

Svg Plot(const std::string& chain, std::vector<std::string> extra) {
  const std::string file = OutputPath(std::to_string(extra.size()) + ".svg");
  std::vector<std::string> arguments = {"eval", chain, "--times", "lin:1:60:60", "--plot", file};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const ToolRun run = RunVelk(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  return Parse(ReadFile(file));
}

TEST(PlotLayout, AxisLabelsCarryTheUnits) {
  const std::string chain = OutputPath("units.json");
  WriteFile(chain, R"({"time_unit": "yr", "output_unit": "mol/yr", "chain": [
    {"kind": "first-order-source", "rate": 0.1, "decay": 0, "inventory": 1, "start": 0, "amplitude": 1}]})");
  const Svg fromFile = Plot(chain, {});
  EXPECT_TRUE(HasText(fromFile, "time (yr)"));
  EXPECT_TRUE(HasText(fromFile, "output (mol/yr)"));
  const Svg fromOptions = Plot("examples/source.json", {"--time-unit", "d", "--output-unit", "Bq/d"});
  EXPECT_TRUE(HasText(fromOptions, "time (d)"));
  EXPECT_TRUE(HasText(fromOptions, "output (Bq/d)"));
  const Svg plain = Plot("examples/source.json", {"--title", "plain"});
  EXPECT_TRUE(HasText(plain, "time"));
  EXPECT_TRUE(HasText(plain, "output"));
}

// The frame: the black lines left of the legend.  The peak stands at least
// 5 % of the frame's height below its top (the plot leaves a tenth of the
// axis), and the legend's sample line lies right of every curve point.
TEST(PlotLayout, HeadroomAboveThePeakAndTheLegendOutside) {
  const Svg svg = Plot("examples/source-leg-divisor.json", {});
  const Line& curve = Longest(svg, CurveStroke);
  ASSERT_GT(curve.points.size(), 2u);
  double curveRight = -HUGE_VAL, peak = -HUGE_VAL;
  for (const auto& point : curve.points) {
    curveRight = std::max(curveRight, point.first);
    peak = std::max(peak, point.second);  // the page's y grows upwards (PLplot flips it)
  }
  double frameTop = -HUGE_VAL, frameBottom = HUGE_VAL;
  for (const Line& line : svg.lines) {
    if (line.stroke != FrameStroke) continue;
    bool insideFrame = true;
    for (const auto& point : line.points) insideFrame = insideFrame && point.first <= curveRight + 1.0;
    if (!insideFrame) continue;
    for (const auto& point : line.points) {
      frameTop = std::max(frameTop, point.second);
      frameBottom = std::min(frameBottom, point.second);
    }
  }
  EXPECT_GT((frameTop - peak) / (frameTop - frameBottom), 0.05);
  bool legendSeen = false;
  for (const Line& line : svg.lines)
    if (line.stroke == CurveStroke && line.points.size() == 2) {
      legendSeen = true;
      EXPECT_GT(std::min(line.points[0].first, line.points[1].first), curveRight);
    }
  EXPECT_TRUE(legendSeen);
}

// --faithful on a logarithmic output axis: exactly the drop-in's values of
// at least 1e-10 of the peak are drawn (the tail beyond t = 250 is its
// rounding noise, about 1e-13).
TEST(PlotLayout, DropInNoiseIsNotDrawnOnALogAxis) {
  const std::string file = OutputPath("faithful.svg");
  const ToolRun run = RunVelk({"eval", "examples/source-leg-divisor.json", "--times", "log:0.5:1000:25",
                               "--faithful", "--plot", file, "--log-y"});
  ASSERT_EQ(run.status, 0) << run.err;
  double peak = 0.0;
  std::vector<double> values;
  for (int i = 0; i < 25; ++i) {
    const double time = 0.5 * std::pow(2000.0, i / 24.0);
    values.push_back(LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 20));
    peak = std::max(peak, values.back());
  }
  std::size_t resolved = 0;
  for (double value : values) resolved += value >= 1e-10 * peak ? 1 : 0;
  ASSERT_LT(resolved, values.size()) << "the chain must have a noise tail for this test";
  EXPECT_EQ(Longest(Parse(ReadFile(file)), CurveStroke).points.size(), resolved);
}

}  // namespace
