// velk eval on the accurate engine (the default): the values and error
// estimates are velk_evaluate's own, each chain's error column follows its
// value column, and the times whose estimate misses the tolerance are named
// on standard error.  With --faithful, the times where the drop-in library
// differs from the accurate engine are named instead.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "tool_test_support.h"
#include "velk.h"
#include "velk_eng.h"

namespace {

const std::string Times = "0.5,2,5,10,20,50,200";
const std::vector<double> TimeValues = {0.5, 2, 5, 10, 20, 50, 200};

struct Example {
  const char* file;
  const std::vector<double>* pathList;
};
const Example Examples[] = {
    {"examples/source.json", &SourcePathList},
    {"examples/source-leg-divisor.json", &SourceLegDivisorPathList},
    {"examples/raw.json", &SourceLegDivisorPathList},
    {"examples/solubility.json", &SolubilityPathList},
    {"examples/steep-front.json", &SteepFrontPathList},
};

constexpr double UnderflowLimit = 1e-300;

std::vector<double> CsvColumn(const std::string& csv, std::size_t column) {
  std::vector<double> values;
  const auto rows = ParseCsv(csv);
  for (std::size_t r = 1; r < rows.size(); ++r) values.push_back(ToDouble(rows[r].at(column)));
  return values;
}

// The warning line the tool must print for these times, built from the
// values and errors it printed: every time with error > tolerance * |value|,
// and every value of 0 with an error above the underflow limit (velk.h),
// as the engine's status counts them.
std::string ExpectedShortfall(const std::string& name, const std::vector<double>& times,
                              const std::vector<double>& values, const std::vector<double>& errors,
                              const std::string& tolerance) {
  const double bound = ToDouble(tolerance);
  std::string list;
  std::size_t named = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (values[i] == 0.0 ? errors[i] <= UnderflowLimit : errors[i] <= bound * std::fabs(values[i])) continue;
    char time[40];
    std::snprintf(time, sizeof time, "%.17g", times[i]);
    list += (named++ == 0 ? "" : ", ") + std::string(time);
  }
  if (named == 0) return "";
  // A tolerance finer than the engine's finest is said to be.
  const std::string finest = bound < VELK_MINIMUM_TOLERANCE ? "; the engine works to 1e-15 at finest" : "";
  return "velk: warning: " + name + ": the error estimate misses the tolerance " + tolerance +
         " (relative) at " + std::to_string(named) + " of " + std::to_string(times.size()) +
         " times: t = " + list + finest + "\n";
}

// Each example, at the default tolerance and at a looser one: the CSV holds
// the time, the value and "NAME error", bit for bit what velk_evaluate
// gives for the same path list, times and tolerance.
TEST(AccurateEval, CsvValuesAndErrorsAreTheEnginesOwn) {
  struct Tolerance {
    std::vector<std::string> options;
    double value;  // handed to velk_evaluate
  };
  const Tolerance tolerances[] = {{{}, 0.0}, {{"--tolerance", "1e-8"}, 1e-8}};
  for (const Example& example : Examples)
    for (const Tolerance& tolerance : tolerances) {
      SCOPED_TRACE(std::string(example.file) + (tolerance.options.empty() ? "" : ", 1e-8"));
      std::vector<std::string> arguments = {"eval", example.file, "--times", Times, "-f", "csv"};
      arguments.insert(arguments.end(), tolerance.options.begin(), tolerance.options.end());
      const ToolRun run = RunVelk(arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const auto rows = ParseCsv(run.out);
      ASSERT_EQ(rows.at(0).size(), 3u);
      EXPECT_EQ(rows[0][2], rows[0][1] + " error");
      const EngineCurve engine = EngineValues(*example.pathList, TimeValues, tolerance.value);
      EXPECT_EQ(CsvColumn(run.out, 1), engine.values);
      EXPECT_EQ(CsvColumn(run.out, 2), engine.errors);
    }
}

// Expected values from exact formulas: 6 e^-0.41 for the source alone,
// e^-1 for 1/(s+1), 3 and 3 e^-1.5 for the solubility-limited source's
// constant and declining release; each within 1e-12, as the engine's
// default tolerance asks, and each error estimate within it too.
TEST(AccurateEval, ReferenceValues) {
  struct Case {
    const char* label;
    const char* file;
    const char* time;
    double expected;
  };
  const Case cases[] = {
      {"source alone: 6 e^-0.41", "examples/source.json", "5", 6.0 * std::exp(-0.41)},
      {"1/(s+1): e^-1", "tests/tool/data/unit-exponential.json", "1", std::exp(-1.0)},
      {"solubility-limited source, one phase: 3", "tests/tool/data/solubility-alone.json", "10", 3.0},
      {"solubility-limited source, two phases: 3 e^-1.5", "tests/tool/data/solubility-alone.json",
       "28.722222222222222", 3.0 * std::exp(-1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolRun run = RunVelk({"eval", c.file, "--times", c.time, "-f", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> values = CsvColumn(run.out, 1);
    const std::vector<double> errors = CsvColumn(run.out, 2);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_LE(RelativeError(values[0], c.expected), 1e-12) << values[0];
    EXPECT_GE(errors[0], 0.0);
    EXPECT_LE(errors[0], 1e-12 * values[0]);
  }
}

// Several chains: each value column followed by its error column, in the
// order given.
TEST(AccurateEval, ErrorColumnAfterEachChain) {
  const ToolRun run = RunVelk({"eval", "examples/source.json", "examples/source-leg-divisor.json",
                               "--times", Times, "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ParseCsv(run.out).at(0),
            (std::vector<std::string>{"time", "decaying source", "decaying source error",
                                      "source, leg, divisor", "source, leg, divisor error"}));
  const EngineCurve second = EngineValues(SourceLegDivisorPathList, TimeValues);
  EXPECT_EQ(CsvColumn(run.out, 3), second.values);
  EXPECT_EQ(CsvColumn(run.out, 4), second.errors);
}

// A tolerance no double can meet (1e-30): exit status 0, the values
// printed, and one warning naming exactly the times whose estimate misses
// it (not t = 1, the source's start, where the value is an exact 0).  The
// same times are listed in the JSON, as many as the engine's status counts.  At the default tolerance these chains
// give no warning.
TEST(AccurateEval, WarnsOfTimesMissingTheTolerance) {
  const std::string times = "1,5,10,30";
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", times, "-f", "csv",
                               "--tolerance", "1e-30"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<double> timeValues = CsvColumn(run.out, 0);
  const std::vector<double> values = CsvColumn(run.out, 1);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 0.0);
  const std::string expected =
      ExpectedShortfall("decaying source", timeValues, values, CsvColumn(run.out, 2), "1e-30");
  EXPECT_NE(expected, "");
  EXPECT_EQ(run.err, expected);

  const ToolRun json = RunVelk({"eval", "examples/source.json", "--times", times, "-f", "json",
                                "--tolerance", "1e-30"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto chain = nlohmann::json::parse(json.out)["chains"][0];
  EXPECT_EQ(chain["timesMissingTolerance"].get<std::vector<double>>(), (std::vector<double>{5, 10, 30}));
  // The engine's own count of the times that fall short agrees.
  EXPECT_EQ(chain["status"].get<int>(), 3);

  for (const char* file : {"examples/source.json", "examples/source-leg-divisor.json"}) {
    const ToolRun quiet = RunVelk({"eval", file, "--times", times});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "") << file;
  }
}

// Values the engine returns as 0 are warned of too when the status counts
// them: three steep legs (Peclet 3000, 1000 and 2) behind a fast source,
// on whose tail the engine has returned 0 with an error of 0.015.  eval
// and batch name as many times as the engine's status counts.
TEST(AccurateEval, WarnsOfEveryTimeTheStatusCounts) {
  const std::vector<double> pathList = {0, 7, 1,   0,    1, 0, 1,  1, 7, 0.1, 0.01, 1, 0, 30,
                                        1, 7, 0.1, 0.01, 1, 0, 10, 1, 7, 0.1, 1,    1, 0, 2};
  const std::vector<double> timeValues = {100, 455.89294999810596, 500};
  const std::string list =
      "[0, 7, 1, 0, 1, 0, 1,  1, 7, 0.1, 0.01, 1, 0, 30,  1, 7, 0.1, 0.01, 1, 0, 10,  1, 7, 0.1, 1, 1, 0, 2";
  const std::string chain = OutputPath("steep-tail.json");
  WriteFile(chain, "{\"name\": \"steep tail\", \"chain\": " + list + "]}");
  const std::string times = "100,455.89294999810596,500";
  const ToolRun run = RunVelk({"eval", chain, "--times", times, "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected =
      ExpectedShortfall("steep tail", timeValues, CsvColumn(run.out, 1), CsvColumn(run.out, 2), "1e-12");
  EXPECT_EQ(run.err, expected);
  const int status = EngineValues(pathList, timeValues).status;
  const std::string counted = "at " + std::to_string(status) + " of 3 times";
  if (status > 0) {
    EXPECT_NE(run.err.find(counted), std::string::npos) << run.err;
  }
  const std::string batchFile = OutputPath("steep-tail-batch.json");
  WriteFile(batchFile, "[" + list + "]]");
  const ToolRun batch = RunVelk({"batch", batchFile, "--times", times, "-o", "/dev/null"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  if (status > 0)
    EXPECT_NE(batch.err.find(counted), std::string::npos) << batch.err;
  else
    EXPECT_EQ(batch.err, "");
}

// JSON and the table carry the estimates: the JSON's errors are
// velk_evaluate's, its settings name the engine and the tolerance; the table
// has an error column per chain.
TEST(AccurateEval, JsonAndTableCarryTheEstimate) {
  const ToolRun json = RunVelk({"eval", "examples/source-leg-divisor.json", "--times", Times,
                                "-f", "json", "--tolerance", "1e-10"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["settings"]["engine"], "accurate");
  EXPECT_EQ(document["settings"]["tolerance"].get<double>(), 1e-10);
  const EngineCurve engine = EngineValues(SourceLegDivisorPathList, TimeValues, 1e-10);
  EXPECT_EQ(document["chains"][0]["values"].get<std::vector<double>>(), engine.values);
  EXPECT_EQ(document["chains"][0]["errors"].get<std::vector<double>>(), engine.errors);

  const ToolRun table = RunVelk({"eval", "examples/source.json", "--times", "1,5"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("# accurate engine, tolerance 1e-12"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("decaying source error"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("3.981901501"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("0 (before the release starts)"), std::string::npos) << table.out;
}

// --faithful names every time where the drop-in value differs from the
// accurate one by more than 1e-6 relative, computed here from Manypath and
// velk_evaluate directly: the steep front (Pe 200) before and at its front,
// none for a chain the drop-in evaluates well.  The exit status stays 0.
TEST(Faithful, WarnsWhereTheDropInDiffers) {
  const std::vector<double> times = {2, 6, 10, 12, 30};
  const ToolRun run = RunVelk({"eval", "examples/steep-front.json", "--times", "2,6,10,12,30",
                               "--faithful", "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const EngineCurve accurate = EngineValues(SteepFrontPathList, times);
  std::string list;
  std::size_t named = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double dropIn = LibraryValue(SteepFrontPathList, times[i], VELK_DIRECT_SUM, 20);
    if (RelativeError(dropIn, accurate.values[i]) <= 1e-6) continue;
    list += (named++ == 0 ? "" : ", ") + std::to_string(static_cast<int>(times[i]));
  }
  ASSERT_GE(named, 3u);  // 6, 10, 12: before and at the front
  const std::string expected = "at " + std::to_string(named) + " of 5 times: t = " + list + " (";
  EXPECT_NE(run.err.find("velk: warning: steep front: the drop-in library's value differs from the "
                         "accurate engine's by more than 1e-06 (relative) " + expected),
            std::string::npos)
      << run.err;

  const ToolRun quiet = RunVelk({"eval", "examples/source-leg-divisor.json", "--times", "5,10,20,50",
                                 "--faithful"});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");

  // A chain only the drop-in evaluates: its values, and a word that there
  // is nothing to compare with.
  const ToolRun alone = RunVelk({"eval", "tests/tool/data/zero-dispersivity.json", "--times", "10",
                                 "--faithful", "--closed-form"});
  ASSERT_EQ(alone.status, 0);
  EXPECT_NE(alone.err.find(std::string("no comparison with the accurate engine: ") +
                           velk_status_message(VELK_ERROR_ZERO_DISPERSIVITY)),
            std::string::npos)
      << alone.err;
}

}  // namespace
