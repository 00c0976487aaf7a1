// velk fit on decay chains: observations of every member fitted together,
// member parameters labelled 0.members.M.decay and R.retardation.M.  The
// data are the exact member values of the mpmath reference table
// (tests/accurate/reference/decay_reference_values.csv), made without the
// engine: the fit recovers the parameters the table's chain was made with.
// Data and chains that do not go together are refused with their place.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

#include "tool_test_support.h"

namespace {

using nlohmann::json;

struct ReferencePoint {
  int member;
  double time, value;
};

// The rows of one chain of the decay reference table (labelled CHAIN_TIME),
// where
// something has arrived (a row at or before the start is 0, and a sigma
// proportional to it would be 0).
std::vector<ReferencePoint> ReferencePoints(const std::string& label) {
  const auto rows = ParseCsv(ReadFile(std::string(VELK_SOURCE_DIR) +
                                      "/tests/accurate/reference/decay_reference_values.csv"));
  std::vector<ReferencePoint> points;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r].size() > 4 && rows[r][1].rfind(label + "_", 0) == 0 && ToDouble(rows[r][4]) > 0.0)
      points.push_back({std::stoi(rows[r][3]), ToDouble(rows[r][2]), ToDouble(rows[r][4])});
  return points;
}

// The data file of those points, member by member, each named by its name
// or (every other member) as velk eval's CHAIN:MEMBER column; sigma a
// thousandth of the value, so that every member weighs alike.
std::string DataFile(const std::string& label, const std::string& chainName,
                     const std::vector<std::string>& members) {
  std::string csv = "time,member,value,sigma\n";
  for (std::size_t m = 0; m < members.size(); ++m)
    for (const ReferencePoint& point : ReferencePoints(label))
      if (point.member == static_cast<int>(m)) {
        const std::string name = m % 2 ? chainName + ":" + members[m] : members[m];
        char line[200];
        std::snprintf(line, sizeof line, "%.17g,%s,%.17g,%.17g\n", point.time, name.c_str(), point.value,
                      1e-3 * point.value);
        csv += line;
      }
  const std::string path = OutputPath("decay-fit-" + label + ".csv");
  WriteFile(path, csv);
  return path;
}

struct RecoveryCase {
  const char* label;  // of the reference table's chain
  const char* chain;  // that chain with free parameters away from its values
  std::vector<std::string> members;
  std::map<std::string, double> truth;  // label -> the table's value
};

// Each fit starts well away from the table's values (by factors 2 to 3) and
// ends on them: exact data leave only the engine's and the derivatives'
// errors, far below 1e-6.
TEST(DecayChainFit, RecoversMemberParametersFromExactValues) {
  const RecoveryCase cases[] = {
      {"uthra", R"({"name": "uthra", "chain": [
         {"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [
           {"name": "U-234", "decay": 2.82e-6, "inventory": 1, "rate": 1e-4},
           {"name": "Th-230", "decay": {"fit": 2.5e-5, "log": true}, "inventory": 0, "rate": 1e-5},
           {"name": "Ra-226", "decay": 4.33e-4, "inventory": 0, "rate": 1e-3}]},
         {"kind": "dispersive", "velocity": 1, "dispersivity": 10, "length": 500,
          "retardation": [2, 50, {"fit": 2, "low": 1, "high": 100}]}]})",
       {"U-234", "Th-230", "Ra-226"},
       {{"0.members.1.decay", 9.2e-6}, {"1.retardation.2", 5}}},
      {"late3", R"({"name": "late", "chain": [
         {"kind": "decay-chain-source", "start": 500, "amplitude": 2, "members": [
           {"name": "A", "decay": 0.002, "inventory": 1, "rate": 0.01, "branching": 1},
           {"name": "B", "decay": 0.001, "inventory": 0.2, "rate": {"fit": 0.03, "high": 1}, "branching": 0.5},
           {"name": "C", "decay": 0.005, "inventory": 0, "rate": 0.01}]},
         {"kind": "dispersive", "velocity": {"fit": 0.5, "low": 0.1, "high": 10}, "dispersivity": 3,
          "length": 60, "retardation": [1, 2, 1.5]}]})",
       {"A", "B", "C"},
       {{"0.members.1.rate", 0.01}, {"1.velocity", 1}}},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string chain = OutputPath(std::string("decay-fit-") + c.label + ".json");
    WriteFile(chain, c.chain);
    const std::string name = json::parse(c.chain).at("name");
    const ToolRun run = RunVelk({"fit", DataFile(c.label, name, c.members), chain, "-f", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = json::parse(run.out);
    ASSERT_TRUE(report.at("converged").get<bool>()) << report.at("reason");
    ASSERT_EQ(report.at("parameters").size(), c.truth.size());
    for (const json& parameter : report.at("parameters")) {
      const std::string label = parameter.at("label");
      ASSERT_EQ(c.truth.count(label), 1u) << label;
      EXPECT_LT(RelativeError(parameter.at("estimate"), c.truth.at(label)), 1e-6) << label;
      EXPECT_TRUE(parameter.at("identifiable").get<bool>()) << label;
    }
    // Every point is reported with the member it measures, at its fit.
    const json& residuals = report.at("residuals");
    ASSERT_EQ(residuals.size(), ReferencePoints(c.label).size());
    for (const json& row : residuals) {
      EXPECT_NE(std::find(c.members.begin(), c.members.end(), row.at("member").get<std::string>()),
                c.members.end());
      EXPECT_LT(RelativeError(row.at("fit"), row.at("value")), 1e-7) << row.dump();
    }
  }
}

// The bundled example (README, "Fitting a decay chain"): noisy data of the
// three members, whose 95 % intervals hold the values they were made from,
// and its plot.
TEST(DecayChainFit, BundledExampleFitsAndPlots) {
  const std::string plot = OutputPath("decay-fit.svg");
  const ToolRun run = RunVelk({"fit", "examples/measured_decay_chain.csv", "examples/fit-decay-chain.json",
                               "--plot", plot, "--log-x", "-f", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json report = json::parse(run.out);
  const std::map<std::string, double> truth = {{"0.members.1.decay", 9.2e-6}, {"1.retardation.2", 5}};
  for (const json& parameter : report.at("parameters")) {
    const double value = truth.at(parameter.at("label").get<std::string>());
    EXPECT_LE(parameter.at("interval")[0].get<double>(), value) << parameter;
    EXPECT_GE(parameter.at("interval")[1].get<double>(), value) << parameter;
  }
  EXPECT_EQ(report.at("data").at("points"), 45);
  EXPECT_NE(ReadFile(plot).find("</svg>"), std::string::npos);
}

TEST(DecayChainFit, DataAndChainThatDoNotGoTogetherAreRefused) {
  const char* decayChain = R"({"name": "pair", "chain": [
    {"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [
      {"name": "P", "decay": {"fit": 0.01}, "inventory": 1, "rate": 0.1},
      {"name": "D", "decay": 0.02, "inventory": 0, "rate": 0.1}]},
    {"kind": "dispersive", "velocity": 1, "dispersivity": 1, "length": 10, "retardation": [1, 2]}]})";
  const char* goodData = "member,time,value\nP,5,0.1\nP,10,0.2\nD,5,0.01\npair:D,10,0.02\n";
  struct Case {
    const char* label;
    const char* data;   // "" keeps the good data
    const char* chain;  // "" keeps the decay chain
    std::vector<std::string> message;
  };
  const Case cases[] = {
      {"no member column", "time,value\n5,0.1\n10,0.2\n15,0.1\n", "",
       {".csv: \"pair\" is a decay chain", "\"member\" column", "member,time,value"}},
      {"unknown member", "member,time,value\nP,5,0.1\nd,10,0.2\n", "",
       {".csv:3:", "no member \"d\"", "did you mean \"D\"?", "name one of \"P\" or \"D\""}},
      {"another chain's member name", "member,time,value\nP,5,0.1\nother:D,10,0.2\n", "",
       {".csv:3:", "no member \"other:D\""}},
      {"empty member", "member,time,value\nP,5,0.1\n,10,0.2\n", "", {".csv:3:", "the member is empty"}},
      {"times back within a member", "member,time,value\nP,5,0.1\nD,4,0.2\nP,3,0.1\n", "",
       {".csv:4:", "time 3 does not follow", "line 2", "within each member"}},
      {"member column twice", "member,time,member,value\n", "", {".csv:1:", "each column once"}},
      {"member column for one substance", "", R"([
        {"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1},
        {"kind": "dispersive", "velocity": {"fit": 1}, "dispersivity": 1, "retardation": 1, "decay": 0, "length": 12}])",
       {".csv: the data have a \"member\" column", "is not a decay chain"}},
      {"the last member's branching", "", R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [
        {"name": "P", "decay": 0.01, "inventory": 1, "rate": 0.1},
        {"name": "D", "decay": 0.02, "inventory": 0, "rate": 0.1, "branching": {"fit": 0.5}}]},
        {"kind": "dispersive", "velocity": 1, "dispersivity": 1, "length": 10, "retardation": [1, 2]}])",
       {"0.members.1.branching is not a parameter", "the last member's \"branching\" feeds no member"}},
      {"a member's object without fit", "", R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [
        {"name": "P", "decay": {"low": 0, "high": 1}, "inventory": 1, "rate": 0.1}]},
        {"kind": "dispersive", "velocity": 1, "dispersivity": 1, "length": 10, "retardation": [1]}])",
       {"0.members.0.decay", "this object has no \"fit\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string stem = "decay-refused-" + std::string(c.label).substr(0, 14);
    const std::string data = OutputPath(stem + ".csv"), chain = OutputPath(stem + ".json");
    WriteFile(data, *c.data ? c.data : goodData);
    WriteFile(chain, *c.chain ? c.chain : decayChain);
    const ToolRun run = RunVelk({"fit", data, chain});
    EXPECT_EQ(run.status, 2);
    for (const std::string& part : c.message)
      EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
