// Decay chains in chain files and velk eval: the records a file gives (the
// source's members four elements each, a leg's retardations one per
// member), one value and error column per member named CHAIN:MEMBER with
// velk_evaluate_decay_chain's values, JSON's members, and the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

#include "tool_test_support.h"
#include "velk.h"

namespace {

// Two records end to end. Element 1 is the first record's length, 17 = 5 + 3 members x 4, so
// member m starts at 5 + 4m with decay, inventory, rate and branching. The second record starts at
// element 17 and has length 8 = 5 + 3, its retardations at 22 to 24. The gradient test indexes
// into this layout, so a change here must be carried over there.
const std::vector<double> ExampleList = {
    -103, 17, 3, 0, 1, 2.82e-6, 1, 1e-4, 1, 9.2e-6, 0, 1e-5, 1, 4.33e-4, 0, 1e-3, 1,
    103, 8, 1, 10, 500, 2, 50, 5};
// The eval test also spells these times out as --times text, and its slices use a literal 3 for
// their count; change them together.
const std::vector<double> Times = {1000, 5000, 30000};

// Runs the tool once for JSON and once for CSV and holds both to a direct library call on the same
// list. Comparisons are exact, so the printed numbers must read back as the identical doubles.
TEST(DecayChainFiles, EvalGivesEveryMembersColumnsWithTheEnginesValues) {
  const ToolRun json = RunVelk({"eval", "examples/decay-chain.json", "--times", "1000,5000,30000",
                                "-f", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto chain = nlohmann::json::parse(json.out).at("chains").at(0);
  EXPECT_EQ(chain.at("name"), "U-234 chain");
  EXPECT_EQ(chain.at("pathList").get<std::vector<double>>(), ExampleList);
  // Nine slots, grouped by member and then by time: member m at time i is at m * 3 + i, so Th-230
  // at 5000 is element 4.
  std::vector<double> values(3 * Times.size()), errors(values.size());
  // An ASSERT, because the zeros the buffers start with would otherwise serve as expected values.
  ASSERT_EQ(velk_evaluate_decay_chain(ExampleList.data(), static_cast<int>(ExampleList.size()),
                                      Times.data(), static_cast<int>(Times.size()), 0,
                                      values.data(), errors.data()),
            VELK_OK);
  const std::vector<std::string> names = {"U-234", "Th-230", "Ra-226"};
  ASSERT_EQ(chain.at("members").size(), 3u);
  for (std::size_t m = 0; m < 3; ++m) {
    const auto& member = chain.at("members").at(m);
    EXPECT_EQ(member.at("name"), names[m]);
    EXPECT_EQ(member.at("values").get<std::vector<double>>(),
              std::vector<double>(values.begin() + m * 3, values.begin() + m * 3 + 3));
    EXPECT_EQ(member.at("errors").get<std::vector<double>>(),
              std::vector<double>(errors.begin() + m * 3, errors.begin() + m * 3 + 3));
  }

  const ToolRun csv = RunVelk({"eval", "examples/decay-chain.json", "--times", "1000,5000,30000",
                               "-f", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = ParseCsv(csv.out);
  const std::vector<std::string> header = {
      "time", "U-234 chain:U-234", "U-234 chain:U-234 error", "U-234 chain:Th-230",
      "U-234 chain:Th-230 error", "U-234 chain:Ra-226", "U-234 chain:Ra-226 error"};
  EXPECT_EQ(rows.at(0), header);
  // Value and error columns alternate after the time, so member m's value is in column 1 + 2m: 1,
  // 3 and 5. Row 0 is the header, hence i + 1.
  for (std::size_t i = 0; i < Times.size(); ++i)
    for (std::size_t m = 0; m < 3; ++m)
      EXPECT_EQ(ToDouble(rows.at(i + 1).at(1 + 2 * m)), values[m * 3 + i]);
}

// Writes the list as a bare JSON array and expects the same output as from the example file with
// named records and members.
TEST(DecayChainFiles, RawListGivesTheSameValues) {
  std::string list;
  for (double x : ExampleList) {
    char text[32];
    // Seventeen significant digits bring a double back unchanged; fewer could shift the parameters
    // and break the exact comparison below.
    std::snprintf(text, sizeof text, "%.17g", x);
    list += (list.empty() ? "" : ", ") + std::string(text);
  }
  const std::string path = OutputPath("raw.json");
  WriteFile(path, "[" + list + "]");
  const ToolRun raw = RunVelk({"eval", path, "--times", "5000", "-f", "csv"});
  const ToolRun named = RunVelk({"eval", "examples/decay-chain.json", "--times", "5000", "-f", "csv"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  const auto rawRows = ParseCsv(raw.out), namedRows = ParseCsv(named.out);
  // Column 3 is the value column of member 1, after the time and member 0's value and error.
  const std::string memberHeading = rawRows.at(0).at(3);  // members named by their index
  // Only the last five characters are compared, so whatever precedes the file's stem in the
  // heading does not matter.
  EXPECT_EQ(memberHeading.substr(memberHeading.size() - 5), "raw:1") << memberHeading;
  // Columns 1 to 6 are compared as text, so the formatting must agree as well as the numbers.
  for (std::size_t column = 1; column < 7; ++column)
    EXPECT_EQ(rawRows.at(1).at(column), namedRows.at(1).at(column));
}

TEST(DecayChainFiles, BadChainsAreRefusedWithTheirReason) {
  // Two valid members, which is why the cases below expect a retardation list of 2.
  const std::string source =
      R"({"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [)"
      R"({"name": "A", "decay": 1e-3, "inventory": 1, "rate": 1e-3},)"
      R"({"name": "B", "decay": 1e-2, "inventory": 0, "rate": 1e-3}]})";
  // The braces are left off so that each case can append its own retardation, and a decay, before
  // closing the object.
  const std::string leg = R"("kind": "dispersive", "velocity": 1, "dispersivity": 1, "length": 10)";
  struct Case {
    std::string chain;
    std::string message;
  };
  const Case cases[] = {
      {"[" + source + ", {" + leg + R"(, "retardation": [1]}])",
       R"("retardation" must be a list of 2 numbers, one per member of the chain, not a list of 1)"},
      {"[" + source + ", {" + leg + R"(, "retardation": 2}])", "one per member of the chain, not a number"},
      {"[" + source + ", {" + leg + R"(, "retardation": [1, 1], "decay": 0.1}])",
       R"(a leg of a decay chain takes no "decay")"},
      {"[" + source + ", {" + leg + R"(, "retardation": [1, -1]}])",
       R"("retardation" of member 1 must be positive, got -1)"},
      {"[" + source + R"(, {"kind": "mobile-immobile", "velocity": 1}])",
       "a decay chain cannot have matrix-diffusion or mobile-immobile legs yet"},
      {R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": []}])",
       R"("members" must be a non-empty array)"},
      {R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [{"name": "A", "decay": -1, "inventory": 1, "rate": 1}]}])",
       R"(member 0 "decay" must not be negative, got -1)"},
      {R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [{"name": "A", "decay": 1, "inventory": 1, "rate": 1, "branch": 1}]}])",
       R"(unknown parameter "branch"; did you mean "branching"?)"},
      {R"([{"kind": "divisor", "divisor": 2}, )" + source + "]",
       "a decay-chain source must be the first record of its chain"},
  };
  for (const Case& c : cases) {
    const std::string path = OutputPath("bad.json");
    WriteFile(path, c.chain);
    const ToolRun run = RunVelk({"eval", path, "--times", "10"});
    EXPECT_EQ(run.status, 2) << c.chain;
    // A substring search, so the tool may put the file or the place before the reason.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Eleven otherwise plain members, one more than the limit of 10; the separator is skipped for
  // the first so that the array stays valid JSON.
  std::string eleven;
  for (int i = 0; i < 11; ++i)
    eleven += std::string(i ? ", " : "") + R"({"decay": 1e-3, "inventory": 1, "rate": 1e-3})";
  const std::string path = OutputPath("eleven.json");
  WriteFile(path, R"([{"kind": "decay-chain-source", "start": 0, "amplitude": 1, "members": [)" +
                      eleven + "]}]");
  const ToolRun run = RunVelk({"eval", path, "--times", "10"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("a decay chain holds at most 10"), std::string::npos) << run.err;
  // The chain itself is good here, as the tests above evaluate it; it is the --faithful option and
  // the check command that refuse a decay chain.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"eval", "examples/decay-chain.json", "--times", "10", "--faithful"},
           {"check", "examples/decay-chain.json", "--times", "10"}}) {
    const ToolRun refused = RunVelk(arguments);
    EXPECT_EQ(refused.status, 2) << arguments.back();
  }
}

// --gradient: each member's derivative columns, labelled "0.members.2.decay"
// and "1.retardation.2", with velk_evaluate_decay_chain_gradient's values.
TEST(DecayChainFiles, GradientColumnsPerMemberAndParameter) {
  const ToolRun run = RunVelk({"eval", "examples/decay-chain.json", "--times", "1000,5000",
                               "--gradient", "-f", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto members = nlohmann::json::parse(run.out).at("chains").at(0).at("members");
  ASSERT_EQ(members.size(), 3u);
  const std::vector<double> times = {1000, 5000};
  const int length = static_cast<int>(ExampleList.size());
  // Six rows, 3 members x 2 times, ordered by member and then time. Each gradient row holds one
  // derivative per list element, 25 in all, so those buffers have 150 elements; the slopes with
  // respect to time have one per row.
  std::vector<double> values(6), errors(6), gradients(6 * length), gradientErrors(6 * length),
      slopes(6), slopeErrors(6);
  ASSERT_EQ(velk_evaluate_decay_chain_gradient(ExampleList.data(), length, times.data(), 2, 0,
                                               values.data(), errors.data(), gradients.data(),
                                               gradientErrors.data(), slopes.data(),
                                               slopeErrors.data()),
            VELK_OK);
  // Member 2's derivatives with respect to its own decay (element 13) and
  // its retardation in the leg (element 24).
  const auto& gradient = members.at(2).at("gradient");
  // Keyed by heading, so the test does not depend on the order in which the tool lists the
  // columns.
  std::map<std::string, std::vector<double>> columns;
  for (const auto& column : gradient)
    columns[column.at("column").get<std::string>()] = column.at("values").get<std::vector<double>>();
  // Checked before the lookups below, since operator[] on a missing key would insert an empty
  // vector and indexing that is undefined.
  ASSERT_TRUE(columns.count("d 0.members.2.decay")) << gradient.dump();
  ASSERT_TRUE(columns.count("d 1.retardation.2"));
  ASSERT_FALSE(columns.count("d 0.members.2.branching"));  // the last member feeds none
  for (int i = 0; i < 2; ++i) {
    // Member 2's rows start at 2 * 2 = 4, so its decay derivative at time 1000 is element 4 * 25 +
    // 13 = 113, and at 5000 it is 138.
    EXPECT_EQ(columns["d 0.members.2.decay"][i], gradients[(2 * 2 + i) * length + 13]);
    EXPECT_EQ(columns["d 1.retardation.2"][i], gradients[(2 * 2 + i) * length + 24]);
    EXPECT_EQ(columns["d time"][i], slopes[2 * 2 + i]);
  }
}

}  // namespace
