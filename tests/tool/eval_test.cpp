// velk eval against the library's entry points and against worked values.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_test_support.h"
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

std::vector<double> CsvColumn(const std::string& csv, std::size_t column) {
  std::vector<double> values;
  const auto rows = ParseCsv(csv);
  for (std::size_t r = 1; r < rows.size(); ++r) values.push_back(ToDouble(rows[r].at(column)));
  return values;
}

// The tool hands the library the path list of each example (record lengths
// 7, 7, 3 and 10, in chain order), as its JSON output shows.
TEST(Eval, BuildsThePathListOfEachExample) {
  for (const Example& example : Examples) {
    SCOPED_TRACE(example.file);
    const ToolRun run = RunVelk({"eval", example.file, "--times", "10", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["chains"][0]["pathList"].get<std::vector<double>>(), *example.pathList);
  }
}

// With --faithful every value in the CSV is, bit for bit, what Manypath
// returns for the same path list, time and settings: each method, and the
// closed form with its special result -2 for a chain that has none.
TEST(Eval, CsvValuesAreTheLibrarysOwn) {
  struct Setting {
    const char* label;
    std::vector<std::string> options;
    int32_t method;
    int32_t terms;
  };
  const Setting settings[] = {
      {"direct, N 20", {}, VELK_DIRECT_SUM, 20},
      {"forward, N 32", {"--method", "forward", "--terms", "32"}, VELK_FORWARD_RECURRENCE, 32},
      {"backward, N 12", {"--method", "backward", "-n", "12"}, VELK_BACKWARD_RECURRENCE, 12},
      {"closed form", {"--closed-form"}, VELK_DIRECT_SUM, 0},
  };
  for (const Example& example : Examples)
    for (const Setting& setting : settings) {
      SCOPED_TRACE(std::string(example.file) + ", " + setting.label);
      std::vector<std::string> arguments = {"eval", example.file, "--times", Times, "-f", "csv",
                                            "--faithful"};
      arguments.insert(arguments.end(), setting.options.begin(), setting.options.end());
      const ToolRun run = RunVelk(arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<double> values = CsvColumn(run.out, 1);
      ASSERT_EQ(values.size(), TimeValues.size());
      for (std::size_t i = 0; i < TimeValues.size(); ++i)
        EXPECT_EQ(values[i], LibraryValue(*example.pathList, TimeValues[i], setting.method,
                                          setting.terms))
            << "t = " << TimeValues[i];
    }
}

// Expected values: exact formulas where the output is elementary (6 e^-0.41,
// e^-1 approached by the contour, 6 e^-1, 3 and 3 e^-1.5 for the solubility-
// limited source's constant and declining release) and worked examples of the
// closed form for the dispersive chains, to ten digits; the drop-in
// library's values (--faithful).
TEST(Eval, ReferenceValues) {
  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> options;
    const char* time;
    double expected;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {"source alone, closed form: 6 e^-0.41", "examples/source.json", {"--closed-form"}, "5",
       3.981901501, 1e-9},
      {"source and leg, closed form", "tests/tool/data/source-leg.json", {"--closed-form"}, "10",
       2.522051354, 1e-9},
      {"source, leg, divisor 2, closed form", "examples/source-leg-divisor.json", {"--closed-form"},
       "10", 1.261025677, 1e-9},
      {"the same as a raw list", "examples/raw.json", {"--closed-form"}, "10", 1.261025677, 1e-9},
      {"1/(s+1), direct sum, scale 8, N 20", "tests/tool/data/unit-exponential.json",
       {"--terms", "20", "--scale", "8"}, "1", 0.36787944112, 1e-11},
      {"source, scale 1, N 8, direct", "tests/tool/data/source-no-decay.json",
       {"--scale", "1", "--terms", "8", "--method", "direct"}, "10", 2.207285197, 1e-9},
      {"source, scale 1, N 8, forward", "tests/tool/data/source-no-decay.json",
       {"--scale", "1", "--terms", "8", "--method", "forward"}, "10", 2.207285197, 1e-9},
      {"source, scale 1, N 8, backward", "tests/tool/data/source-no-decay.json",
       {"--scale", "1", "--terms", "8", "--method", "backward"}, "10", 2.207285197, 1e-9},
      {"solubility-limited source, one phase: 3", "tests/tool/data/solubility-alone.json", {},
       "10", 3.0, 1e-9},
      {"solubility-limited source, two phases: 3 e^-1.5", "tests/tool/data/solubility-alone.json",
       {}, "28.722222222222222", 0.6693904804, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> arguments = {"eval", c.file, "--times", c.time, "-f", "csv", "--faithful"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunVelk(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> values = CsvColumn(run.out, 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_LE(RelativeError(values[0], c.expected), c.tolerance) << values[0];
  }
}

// The three time syntaxes: the list as given, a linear and a logarithmic
// range with both ends exact.
TEST(Eval, TimeGrids) {
  struct Case {
    const char* timesText;
    std::vector<double> expected;
  };
  std::vector<double> linear;
  for (int i = 1; i <= 100; ++i) linear.push_back(0.5 * i);
  const Case cases[] = {
      {"1,2,5", {1, 2, 5}},
      {"log:0.1:1000:5", {0.1, 1, 10, 100, 1000}},
      {"lin:0.5:50:100", linear},
      {" 0.25 , 4 ", {0.25, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timesText);
    const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", c.timesText, "-f", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> times = CsvColumn(run.out, 0);
    ASSERT_EQ(times.size(), c.expected.size());
    EXPECT_EQ(times.front(), c.expected.front());
    EXPECT_EQ(times.back(), c.expected.back());
    for (std::size_t i = 0; i < times.size(); ++i)
      EXPECT_LE(RelativeError(times[i], c.expected[i]), 1e-14) << "time " << i;
  }
}

// The table shows the drop-in library's special results in words; CSV and
// JSON keep its value.
TEST(Eval, SpecialResultsInWordsAndAsNumbers) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* words;
    double value;
  };
  const Case cases[] = {
      {"no closed form", {"eval", "examples/solubility.json", "--times", "10", "--faithful", "--closed-form"},
       "no closed form for this chain", VELK_CLOSED_FORM_UNSUPPORTED},
      {"zero dispersivity on the contour",
       {"eval", "tests/tool/data/zero-dispersivity.json", "--times", "10", "--faithful"},
       "a leg has dispersivity 0", VELK_ZERO_DISPERSIVITY},
      {"time at the source's start", {"eval", "examples/source.json", "--times", "1"},
       "0 (before the release starts)", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolRun table = RunVelk(c.arguments);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find(c.words), std::string::npos) << table.out;
    std::vector<std::string> csvArguments = c.arguments;
    csvArguments.insert(csvArguments.end(), {"--format", "csv"});
    const ToolRun csv = RunVelk(csvArguments);
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(CsvColumn(csv.out, 1), std::vector<double>{c.value});
    std::vector<std::string> jsonArguments = c.arguments;
    jsonArguments.insert(jsonArguments.end(), {"--format", "json"});
    const ToolRun json = RunVelk(jsonArguments);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["chains"][0]["values"][0].get<double>(), c.value);
  }
  // The closed form floors a zero dispersivity and gives a value.
  const ToolRun closed = RunVelk({"eval", "tests/tool/data/zero-dispersivity.json", "--times", "10",
                                  "--faithful", "--closed-form", "-f", "csv"});
  ASSERT_EQ(closed.status, 0) << closed.err;
  EXPECT_GT(CsvColumn(closed.out, 1).at(0), 0.0);
}

// Several chains with --faithful: one column each, in the order given,
// labelled by name; -o writes the same text to a file and nothing to
// standard output.
TEST(Eval, SeveralChainsAndOutputFile) {
  const ToolRun run = RunVelk({"eval", "examples/source.json", "examples/source-leg-divisor.json",
                               "--times", Times, "-f", "csv", "--faithful"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(run.out);
  EXPECT_EQ(rows.at(0), (std::vector<std::string>{"time", "decaying source", "source, leg, divisor"}));
  const std::vector<double> second = CsvColumn(run.out, 2);
  for (std::size_t i = 0; i < TimeValues.size(); ++i)
    EXPECT_EQ(second.at(i), LibraryValue(SourceLegDivisorPathList, TimeValues[i], VELK_DIRECT_SUM, 20));

  const std::string file = OutputPath("values.csv");
  const ToolRun toFile = RunVelk({"eval", "examples/source.json", "examples/source-leg-divisor.json",
                                  "--times", Times, "-f", "csv", "--faithful", "-o", file});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadFile(file), run.out);
}

// The aligned table: one line per time under a two-line header, the value
// of the source at t = 5 with ten significant digits.
TEST(Eval, TableLayout) {
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "1,5", "--faithful", "--closed-form"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("# closed form"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3.981901501"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0 (before the release starts)"), std::string::npos) << run.out;
}

}  // namespace
