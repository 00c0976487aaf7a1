// velk check: the accuracy report, its flags and its advice.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "tool_test_support.h"
#include "velk.h"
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

std::vector<double> Column(const CheckCsv& csv, const std::string& name) {
  std::vector<double> values;
  for (const auto& row : csv.rows) values.push_back(ToDouble(row.at(name)));
  return values;
}

// A chain with a moderate leg (Pe 20) is accurate at N = 20 at every time:
// every status is ok, the exit status 0 also with --strict; the drop-in
// values in the report are the library's own, the accurate value is
// velk_evaluate's (asked to 1e-12) and each miss is the drop-in value's
// relative distance from it.
TEST(Check, AccurateChainPasses) {
  const ToolRun run = RunVelk({"check", "examples/source-leg-divisor.json", "--times",
                               "log:3:100:8", "-f", "csv", "--strict"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const CheckCsv csv = ParseCheck(run.out);
  ASSERT_EQ(csv.rows.size(), 8u);
  const EngineCurve accurate = EngineValues(SourceLegDivisorPathList, Column(csv, "time"), 1e-12);
  for (std::size_t i = 0; i < csv.rows.size(); ++i) {
    const auto& row = csv.rows[i];
    SCOPED_TRACE("t = " + row.at("time"));
    EXPECT_EQ(row.at("status"), "ok");
    const double time = ToDouble(row.at("time"));
    EXPECT_EQ(ToDouble(row.at("direct_N")), LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 20));
    EXPECT_EQ(ToDouble(row.at("backward_2N")),
              LibraryValue(SourceLegDivisorPathList, time, VELK_BACKWARD_RECURRENCE, 40));
    EXPECT_EQ(ToDouble(row.at("closed_form")), LibraryValue(SourceLegDivisorPathList, time, VELK_DIRECT_SUM, 0));
    EXPECT_EQ(ToDouble(row.at("accurate")), accurate.values[i]);
    EXPECT_EQ(ToDouble(row.at("accurate_error")), accurate.errors[i]);
    const double accurateValue = accurate.values[i];
    for (const char* method : {"direct_N", "forward_N", "backward_2N", "closed_form"})
      EXPECT_LE(RelativeError(ToDouble(row.at(std::string(method) + "_miss")),
                              RelativeError(ToDouble(row.at(method)), accurateValue)), 1e-12)
          << method;
  }
  const ToolRun table = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "log:3:100:8"});
  EXPECT_NE(table.out.find("N = 20 is accurate to 1e-06 at all 8 times"), std::string::npos) << table.out;
}

// A tolerance below what the drop-in library can reach (its ten-digit pi
// alone costs 1.3e-10): the same times near the peak all need attention,
// and the accurate value is asked 100 times tighter.
TEST(Check, ToleranceJudgesTheMisses) {
  const ToolRun run = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "8,13,22",
                               "--tolerance", "1e-11", "--strict", "-f", "json"});
  EXPECT_EQ(run.status, 3) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  EXPECT_LE(RelativeError(report["referenceTolerance"].get<double>(), 1e-13), 1e-15);
  for (const auto& time : report["times"]) {
    SCOPED_TRACE(time["time"].dump());
    EXPECT_NE(time["status"], "ok");
    EXPECT_NE(time["status"], "ok-tail");
    EXPECT_GT(time["miss"]["direct"][0].get<double>(), 1e-11);
  }
}

// Too few nodes: N misses and 2N comes much closer; the advice is to raise
// --terms, and --strict turns the warning into exit status 3.
TEST(Check, TooFewNodes) {
  const ToolRun run = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "5,10,20",
                               "--terms", "6"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("WARNING: N = 6 misses by up to"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("raise --terms"), std::string::npos) << run.out;
  const ToolRun strict = RunVelk({"check", "examples/source-leg-divisor.json", "--times", "5,10,20",
                                  "--terms", "6", "--strict", "-f", "csv"});
  EXPECT_EQ(strict.status, 3);
  for (const auto& row : ParseCheck(strict.out).rows) EXPECT_EQ(row.at("status"), "not-converged");
}

// The blind spot: a leg of Pe 200.  Before and at its front (t = 10) the
// three methods agree with one another to rounding and are all wrong; the
// check flags those times against the accurate value, which is
// velk_evaluate's, and the closed form is close to it (its erfc fits are
// good to about 1e-6).  Well after the front all agree and it is ok.
TEST(Check, SteepFrontIsFlaggedAgainstTheAccurateValue) {
  const ToolRun run = RunVelk({"check", "examples/steep-front.json", "--times", "6,10,12,30", "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckCsv csv = ParseCheck(run.out);
  ASSERT_EQ(csv.rows.size(), 4u);
  const EngineCurve accurate = EngineValues(SteepFrontPathList, {6, 10, 12, 30}, 1e-12);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& row = csv.rows[i];
    SCOPED_TRACE("t = " + row.at("time"));
    EXPECT_EQ(ToDouble(row.at("accurate")), accurate.values[i]);
    EXPECT_LE(RelativeError(ToDouble(row.at("closed_form")), accurate.values[i]), 1e-6);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = csv.rows[i];
    SCOPED_TRACE("t = " + row.at("time"));
    EXPECT_EQ(row.at("status"), "steep-front");
    // The fault the flag is there for: methods agree, contour wrong.
    EXPECT_LE(RelativeError(ToDouble(row.at("forward_N")), ToDouble(row.at("direct_N"))), 1e-12);
    EXPECT_GT(RelativeError(ToDouble(row.at("direct_N")), accurate.values[i]), 1e-3);
    EXPECT_GT(ToDouble(row.at("direct_N_miss")), 1e-3);
  }
  EXPECT_EQ(csv.rows[3].at("status"), "ok");
  EXPECT_LE(RelativeError(ToDouble(csv.rows[3].at("direct_N")), accurate.values[3]), 1e-8);

  const ToolRun table = RunVelk({"check", "examples/steep-front.json", "--times", "6,10,12,30"});
  EXPECT_NE(table.out.find("Pe = L/alpha = 200"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("at any N"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("The accurate value is the value to trust"), std::string::npos) << table.out;
}

// The same blind spot in a chain with no closed form: flagged against the
// accurate value all the same, and the closed-form column says "none".
TEST(Check, SteepFrontWithoutClosedForm) {
  const ToolRun run = RunVelk({"check", "tests/tool/data/steep-two-legs.json", "--times", "10,30"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("steep front (record 1, Pe 200): trust the accurate value"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("none"), std::string::npos) << run.out;
  const ToolRun csv = RunVelk({"check", "tests/tool/data/steep-two-legs.json", "--times", "10,30", "-f", "csv"});
  const CheckCsv rows = ParseCheck(csv.out);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0].at("status"), "steep-front");
  EXPECT_EQ(rows.rows[1].at("status"), "ok");
  EXPECT_EQ(ToDouble(rows.rows[0].at("closed_form")), VELK_CLOSED_FORM_UNSUPPORTED);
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

// A zero dispersivity: the drop-in's contour gives -999 and the accurate
// engine refuses the chain, so there is nothing to judge against: refused
// with the engine's reason.
TEST(Check, ChainTheAccurateEngineRefuses) {
  const ToolRun run = RunVelk({"check", "tests/tool/data/zero-dispersivity.json", "--times", "12", "-f", "json"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(velk_status_message(VELK_ERROR_ZERO_DISPERSIVITY)), std::string::npos) << run.err;
}

}  // namespace
