// velk check: the accuracy report, its flags and its advice.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "tool_test_support.h"
#include "velk_eng.h"

namespace {

// Status per time from check's CSV output, and the columns by name.
struct CheckCsv {
  std::vector<std::map<std::string, std::string>> rows;
};

CheckCsv ParseCheck(const std::string& text) {
  CheckCsv csv;
  const auto rows = ParseCsv(text);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < rows[0].size(); ++c) row[rows[0][c]] = rows[r].at(c);
    csv.rows.push_back(row);
  }
  return csv;
}

// A chain with a moderate leg (Pe 20) is accurate at N = 20 at every time:
// every status is ok, the exit status 0 also with --strict, and the values
// in the report are the library's own.
TEST(Check, AccurateChainPasses) {
  const ToolRun run = RunVelk({"check", "examples/source-leg-divisor.json", "--times",
                               "log:3:100:8", "-f", "csv", "--strict"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const CheckCsv csv = ParseCheck(run.out);
  ASSERT_EQ(csv.rows.size(), 8u);
  for (const auto& row : csv.rows) {
    SCOPED_TRACE("t = " + row.at("time"));
    EXPECT_EQ(row.at("status"), "ok");
    const double time = ToDouble(row.at("time"));
    EXPECT_EQ(ToDouble(row.at("direct_N")), LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 20));
    EXPECT_EQ(ToDouble(row.at("backward_2N")),
              LibraryValue(SourceLegDivisorPathList, time, VELK_BACKWARD_RECURRENCE, 40));
    EXPECT_EQ(ToDouble(row.at("closed_form")), LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 0));
  }
  const ToolRun table = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "log:3:100:8"});
  EXPECT_NE(table.out.find("N = 20 is accurate to 1e-06 at all 8 times"), std::string::npos) << table.out;
}

// Too few nodes: N and 2N disagree, the advice is to raise --terms, and
// --strict turns the warning into exit status 3.
TEST(Check, TooFewNodes) {
  const ToolRun run = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "5,10,20",
                               "--terms", "6"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("WARNING: N = 6 and N = 12 differ"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("raise --terms"), std::string::npos) << run.out;
  const ToolRun strict = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "5,10,20",
                                  "--terms", "6", "--strict", "-f", "csv"});
  EXPECT_EQ(strict.status, 3);
  for (const auto& row : ParseCheck(strict.out).rows) EXPECT_EQ(row.at("status"), "not-converged");
}

// The blind spot: a leg of Pe 200.  Before and at its front (t = 10) the
// three methods agree with one another to rounding and are all wrong; the
// check flags those times, and where the chain has a closed form its
// estimate is the closed form.  Well after the front all agree and it is ok.
TEST(Check, SteepFrontIsFlaggedAndTheClosedFormTrusted) {
  const ToolRun run = RunVelk({"check", "examples/steep-front.json", "--times", "6,10,12,30", "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckCsv csv = ParseCheck(run.out);
  ASSERT_EQ(csv.rows.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = csv.rows[i];
    SCOPED_TRACE("t = " + row.at("time"));
    EXPECT_EQ(row.at("status"), "steep-front");
    const double closed = ToDouble(row.at("closed_form"));
    EXPECT_EQ(ToDouble(row.at("estimate")), closed);
    // The fault the flag is there for: methods agree, contour wrong.
    EXPECT_LE(RelativeError(ToDouble(row.at("forward_N")), ToDouble(row.at("direct_N"))), 1e-12);
    EXPECT_GT(RelativeError(ToDouble(row.at("direct_N")), closed), 1e-3);
  }
  EXPECT_EQ(csv.rows[3].at("status"), "ok");
  EXPECT_LE(RelativeError(ToDouble(csv.rows[3].at("direct_N")), ToDouble(csv.rows[3].at("closed_form"))), 1e-8);

  const ToolRun table = RunVelk({"check", "examples/steep-front.json", "--times", "6,10,12,30"});
  EXPECT_NE(table.out.find("Pe = L/alpha = 200"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("at any N"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("closed form: it is the value to trust"), std::string::npos) << table.out;
}

// The same blind spot in a chain with no closed form: flagged, and the
// values there called unknown.
TEST(Check, SteepFrontWithoutClosedForm) {
  const ToolRun run = RunVelk({"check", "tests/tool/data/steep-two-legs.json", "--times", "10,30"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("steep front (record 2, Pe 200): value unknown"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no closed form: treat the values at these times as unknown"), std::string::npos)
      << run.out;
}

// Where the flag starts and ends.  For one leg with no decay the growth
// exponent is Pe/2 - Pe tau / (4 t_front): for Pe 100 and t_front 10 it is
// 25.25 at t = 9.9 (flagged, before the front) and 23.75 at 10.5 (not).
TEST(Check, SteepFrontBoundaryAtPeclet100) {
  const ToolRun run = RunVelk({"check", "tests/tool/data/peclet-100.json", "--times", "9.9,10.5", "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckCsv csv = ParseCheck(run.out);
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_LE(RelativeError(ToDouble(csv.rows[0].at("left_arm_growth")), 25.25), 1e-12);
  EXPECT_EQ(csv.rows[0].at("status"), "steep-front");
  EXPECT_LE(RelativeError(ToDouble(csv.rows[1].at("left_arm_growth")), 23.75), 1e-12);
  EXPECT_NE(csv.rows[1].at("status"), "steep-front");
}

// A zero dispersivity: the contour gives -999 at every time, the closed form
// a value, which becomes the estimate.
TEST(Check, NoContourValue) {
  const ToolRun run = RunVelk({"check", "tests/tool/data/zero-dispersivity.json", "--times", "12", "-f", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  const auto& time = report["times"][0];
  EXPECT_EQ(time["status"], "no-contour-value");
  EXPECT_EQ(time["contour"]["direct"][0].get<double>(), VELK_ZERO_DISPERSIVITY);
  EXPECT_GT(time["closedForm"].get<double>(), 0.0);
  EXPECT_EQ(time["estimate"].get<double>(), time["closedForm"].get<double>());
}

}  // namespace
