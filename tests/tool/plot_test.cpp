// velk eval --plot: the SVG is well-formed XML whose curve is a polyline with
// one point per time, placed where the values put it (the accurate engine's
// by default, the drop-in library's with --faithful); the PNG is a PNG of the
// page size.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tool_test_support.h"
#include "velk_eng.h"

namespace {

// The first two curve colours of the plot (RGB 0,90,181 and 220,50,32).
const char* const FirstCurveStroke = "#005AB5";
const char* const SecondCurveStroke = "#DC3220";

struct Polyline {
  std::string stroke;
  std::vector<std::pair<double, double>> points;
};

struct SvgContent {
  bool wellFormed = false;
  std::string root;
  std::vector<Polyline> polylines;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* svg = static_cast<SvgContent*>(data);
  if (svg->root.empty()) svg->root = name;
  if (std::string(name) != "polyline") return;
  Polyline line;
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
  svg->polylines.push_back(line);
}

SvgContent ParseSvg(const std::string& text) {
  SvgContent svg;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &svg);
  XML_SetStartElementHandler(parser, OnStart);
  svg.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return svg;
}

// The curve of one colour: its longest polyline (the legend's sample line has
// two points).
Polyline CurveOf(const SvgContent& svg, const std::string& stroke) {
  Polyline longest;
  for (const Polyline& line : svg.polylines)
    if (line.stroke == stroke && line.points.size() > longest.points.size()) longest = line;
  return longest;
}

// Every point lies on the straight map from (data x, data y) to the page
// that the lowest and highest points define, to 0.05 page units (PLplot
// places points on its own integer grid of the page, finer than that).
void ExpectAffine(const std::vector<double>& data, const std::vector<double>& page) {
  ASSERT_EQ(data.size(), page.size());
  const std::size_t low = std::min_element(data.begin(), data.end()) - data.begin();
  const std::size_t high = std::max_element(data.begin(), data.end()) - data.begin();
  const double slope = (page[high] - page[low]) / (data[high] - data[low]);
  for (std::size_t i = 0; i < data.size(); ++i)
    EXPECT_NEAR(page[i], page[low] + slope * (data[i] - data[low]), 0.05) << "point " << i;
}

std::vector<double> LinearTimes(double first, double last, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(first + (last - first) * i / (count - 1));
  return times;
}

TEST(Plot, SvgCurveHasOnePointPerTimeWhereTheValuesAre) {
  const std::vector<double> times = LinearTimes(1, 100, 37);
  std::vector<double> dropIn;
  for (double time : times) dropIn.push_back(LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 20));
  struct Engine {
    const char* label;
    std::vector<std::string> options;
    std::vector<double> values;
  };
  const Engine engines[] = {
      {"accurate engine", {}, EngineValues(SourceLegDivisorPathList, times).values},
      {"drop-in library", {"--faithful"}, dropIn},
  };
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.label);
    const std::string file = OutputPath(std::string(engine.options.empty() ? "accurate" : "faithful") + ".svg");
    std::vector<std::string> arguments = {"eval", "examples/source-leg-divisor.json", "--times",
                                          "lin:1:100:37", "--plot", file};
    arguments.insert(arguments.end(), engine.options.begin(), engine.options.end());
    const ToolRun run = RunVelk(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const SvgContent svg = ParseSvg(ReadFile(file));
    ASSERT_TRUE(svg.wellFormed);
    EXPECT_EQ(svg.root, "svg");
    const Polyline curve = CurveOf(svg, FirstCurveStroke);
    ASSERT_EQ(curve.points.size(), 37u);
    std::vector<double> x, y;
    for (const auto& point : curve.points) {
      x.push_back(point.first);
      y.push_back(point.second);
    }
    ExpectAffine(times, x);
    ExpectAffine(engine.values, y);
    // Upward on the page is upward in value (the page's y axis is flipped).
    EXPECT_EQ(std::max_element(y.begin(), y.end()) - y.begin(),
              std::max_element(engine.values.begin(), engine.values.end()) - engine.values.begin());
  }
}

// Logarithmic axes (the drop-in library's values): x follows log10 t, y
// log10 of the value; the zeros before the source starts (t <= 1) are left
// out of the curve.
TEST(Plot, SvgLogarithmicAxesLeaveOutZeros) {
  const std::string file = OutputPath("log.svg");
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "log:0.1:100:31", "--plot",
                               file, "--log-x", "--log-y", "-f", "csv", "--faithful"});
  ASSERT_EQ(run.status, 0) << run.err;
  const SvgContent svg = ParseSvg(ReadFile(file));
  ASSERT_TRUE(svg.wellFormed);
  std::vector<double> logTimes, logValues;
  const auto rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 32u);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const double time = ToDouble(rows[r].at(0));
    const double value = LibraryValue(SourcePathList, time, VELK_DIRECT_SUM, 20);
    EXPECT_EQ(ToDouble(rows[r].at(1)), value);
    if (value <= 0.0) continue;
    logTimes.push_back(std::log10(time));
    logValues.push_back(std::log10(value));
  }
  ASSERT_GT(logTimes.size(), 15u);  // about two thirds of the times lie after t = 1
  ASSERT_LT(logTimes.size(), 25u);
  const Polyline curve = CurveOf(svg, FirstCurveStroke);
  ASSERT_EQ(curve.points.size(), logTimes.size());
  std::vector<double> x, y;
  for (const auto& point : curve.points) {
    x.push_back(point.first);
    y.push_back(point.second);
  }
  ExpectAffine(logTimes, x);
  ExpectAffine(logValues, y);
}

// Two chains: two curves in two colours.
TEST(Plot, OneCurvePerChain) {
  const std::string file = OutputPath("two.svg");
  const ToolRun run = RunVelk({"eval", "examples/source-leg-divisor.json", "examples/solubility.json",
                               "--times", "lin:1:100:25", "--plot", file});
  ASSERT_EQ(run.status, 0) << run.err;
  const SvgContent svg = ParseSvg(ReadFile(file));
  EXPECT_EQ(CurveOf(svg, FirstCurveStroke).points.size(), 25u);
  // The solubility-limited source starts at t = 5: zeros are drawn on a
  // linear axis, so its curve has every point too.
  EXPECT_EQ(CurveOf(svg, SecondCurveStroke).points.size(), 25u);
}

TEST(Plot, PngHasSignatureAndPageSize) {
  const std::string file = OutputPath("curve.png");
  const ToolRun run = RunVelk({"eval", "examples/source-leg-divisor.json", "--times", "log:1:200:40",
                               "--plot", file, "--log-x"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string png = ReadFile(file);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto bigEndian = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(bigEndian(16), 800u);
  EXPECT_EQ(bigEndian(20), 600u);
}

// A file name the plot cannot be written to is refused before anything is
// evaluated or printed.
TEST(Plot, RefusesOtherFormats) {
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "5", "--plot", OutputPath("curve.pdf")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("must end in .svg or .png"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
