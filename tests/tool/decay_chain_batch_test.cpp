// velk batch and velk check on decay chains: batch gives one row per member,
// named CHAIN:MEMBER as velk eval names its columns, under the chain's own
// number, with velk eval's values and errors bit for bit (the same engine
// entry runs); the single-substance chains beside it keep theirs; a
// template's columns set members' parameters by their gradient labels;
// NetCDF-4 output holds the same rows.
// What neither takes yet is refused with its reason.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netcdf.h>

#include <cstdlib>

#include "tool_test_support.h"

namespace {

// Three times. The tests below index by this count as a literal 3 (3 * c + i, 9 * row), so adding
// or removing a time means changing those strides too.
const std::string TimesText = "1000,5000,30000";

// A batch of the example decay chain between two single-substance chains.
std::string BatchFile() {
  // The example file is spliced in as raw text between two array elements, so it has to hold a
  // single JSON object; an array there would nest. The two neighbours are written as flat path
  // lists, of 14 and 7 elements, which puts both input notations in one batch.
  const std::string path = OutputPath("decay-batch.json");
  WriteFile(path, "[{\"name\": \"before\", \"chain\": [0, 7, 1e-4, 0, 2, 0, 3, 1, 7, 1, 10, 2, 0, 500]}, " +
                      ReadFile(std::string(VELK_SOURCE_DIR) + "/examples/decay-chain.json") +
                      ", {\"name\": \"after\", \"chain\": [0, 7, 1e-3, 1e-5, 1, 0, 1]}]");
  return path;
}

// velk eval's (name, values, errors) of each curve of a file, in its order.
struct Curve {
  // The name a batch row must carry: CHAIN:MEMBER for a member of a decay chain, the plain chain
  // name otherwise.
  std::string name;
  std::vector<double> values, errors;
};
// Runs velk eval and flattens its JSON report, so a decay chain of three members yields three
// consecutive curves and a single-substance chain yields one. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::vector<Curve> EvalCurves(const std::string& file) {
  const ToolRun run = RunVelk({"eval", file, "--times", TimesText, "-f", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Curve> curves;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  for (const auto& chain : document.at("chains")) {
    // A chain without members is wrapped in an array of one, so the loop below treats both kinds
    // alike; the name then comes from the chain itself.
    const nlohmann::json members = chain.contains("members") ? chain.at("members") : nlohmann::json::array({chain});
    for (const auto& member : members)
      curves.push_back({chain.contains("members") ? chain.at("name").get<std::string>() + ":" +
                                                        member.at("name").get<std::string>()
                                                  : member.at("name").get<std::string>(),
                        member.at("values").get<std::vector<double>>(),
                        member.at("errors").get<std::vector<double>>()});
  }
  return curves;
}

TEST(DecayChainBatch, OneRowPerMemberWithEvalsValues) {
  const std::string batch = BatchFile();
  std::vector<Curve> expected;
  // Each chain is cut out of the batch file and evaluated alone from a file of its own, so the
  // expected values owe nothing to batching. Appending in batch order makes expected[c] line up
  // with the c-th output row.
  for (const std::string chain : {"before", "decay", "after"}) {
    const std::string path = OutputPath(chain + ".json");
    const nlohmann::json all = nlohmann::json::parse(ReadFile(batch));
    WriteFile(path, all.at(chain == "before" ? 0 : chain == "decay" ? 1 : 2).dump());
    for (Curve& curve : EvalCurves(path)) expected.push_back(std::move(curve));
  }
  // One curve before, three members, one curve after: 1 + 3 + 1. The indexing below relies on it.
  ASSERT_EQ(expected.size(), 5u);
  // Numbers count input chains from 1, not output rows: the three members share 2, and the chain
  // after them is 3 although its row is the fifth.
  const std::vector<std::string> chainNumbers = {"1", "2", "2", "2", "3"};
  EXPECT_EQ(expected[2].name, "U-234 chain:Th-230");

  for (const std::string threads : {"1", "3"}) {
    const ToolRun longRun = RunVelk({"batch", batch, "--times", TimesText, "-j", threads});
    ASSERT_EQ(longRun.status, 0) << longRun.err;
    const auto rows = ParseCsv(longRun.out);
    ASSERT_EQ(rows.size(), 1 + 5 * 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"chain", "name", "time", "value", "error"}));
    for (std::size_t c = 0; c < 5; ++c)
      for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = rows[1 + 3 * c + i];
        EXPECT_EQ(row[0], chainNumbers[c]);
        EXPECT_EQ(row[1], expected[c].name);
        // Exact equality of doubles: the CSV and JSON texts must both carry enough digits to read
        // back to the same bits.
        EXPECT_EQ(ToDouble(row[3]), expected[c].values[i]) << row[1];
        EXPECT_EQ(ToDouble(row[4]), expected[c].errors[i]) << row[1];
      }

    const ToolRun wide = RunVelk({"batch", batch, "--times", TimesText, "--layout", "wide", "-j", threads});
    ASSERT_EQ(wide.status, 0) << wide.err;
    const auto wideRows = ParseCsv(wide.out);
    ASSERT_EQ(wideRows.size(), 1 + 5u);
    for (std::size_t c = 0; c < 5; ++c) {
      EXPECT_EQ(wideRows[1 + c][0], chainNumbers[c]);
      EXPECT_EQ(wideRows[1 + c][1], expected[c].name);
      for (std::size_t i = 0; i < 3; ++i) {
        // Two leading columns, then a value and error pair per time: the third time (i = 2) sits
        // in columns 6 and 7.
        EXPECT_EQ(ToDouble(wideRows[1 + c][2 + 2 * i]), expected[c].values[i]);
        EXPECT_EQ(ToDouble(wideRows[1 + c][3 + 2 * i]), expected[c].errors[i]);
      }
    }

    // Blocks of two chains cut the batch beside and after the decay chain.
    setenv("VELK_BATCH_BLOCK_ROWS", "2", 1);
    const ToolRun blocks = RunVelk({"batch", batch, "--times", TimesText, "-j", threads});
    // Unset before the status is asserted, since a failing ASSERT leaves the test at once and the
    // setting would leak into later runs.
    unsetenv("VELK_BATCH_BLOCK_ROWS");
    ASSERT_EQ(blocks.status, 0) << blocks.err;
    // The last chain falls in the second block and must still be numbered 3, with the header
    // written once, for the two texts to be equal.
    EXPECT_EQ(blocks.out, longRun.out);
  }

  // NetCDF-4: a row per member as well, in blocks of two chains.
  const std::string netcdf = OutputPath("decay.nc");
  setenv("VELK_BATCH_BLOCK_ROWS", "2", 1);
  const ToolRun toNetcdf = RunVelk({"batch", batch, "--times", TimesText, "-o", netcdf});
  unsetenv("VELK_BATCH_BLOCK_ROWS");
  ASSERT_EQ(toNetcdf.status, 0) << toNetcdf.err;
  int file = -1, rowDimension = -1;
  ASSERT_EQ(nc_open(netcdf.c_str(), NC_NOWRITE, &file), NC_NOERR);
  std::size_t rowCount = 0;
  ASSERT_EQ(nc_inq_dimid(file, "chain", &rowDimension), NC_NOERR);
  ASSERT_EQ(nc_inq_dimlen(file, rowDimension, &rowCount), NC_NOERR);
  // The dimension counts member rows, 5, not the 3 input chains. It has to be asserted before the
  // reads below, which fill a whole variable into fixed buffers without knowing their size.
  ASSERT_EQ(rowCount, 5u);
  auto variable = [&](const char* name) {
    int id = -1;
    EXPECT_EQ(nc_inq_varid(file, name, &id), NC_NOERR) << name;
    return id;
  };
  std::vector<double> values(5 * 3), errors(5 * 3);
  std::vector<int> numbers(5);
  // The library allocates these strings on reading; nc_free_string releases them after the
  // comparison.
  std::vector<char*> names(5);
  ASSERT_EQ(nc_get_var_double(file, variable("value"), values.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(file, variable("error"), errors.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_int(file, variable("chain"), numbers.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_string(file, variable("name"), names.data()), NC_NOERR);
  for (std::size_t c = 0; c < 5; ++c) {
    EXPECT_EQ(std::to_string(numbers[c]), chainNumbers[c]);
    EXPECT_EQ(std::string(names[c]), expected[c].name);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(values[3 * c + i], expected[c].values[i]);
      EXPECT_EQ(errors[3 * c + i], expected[c].errors[i]);
    }
  }
  nc_free_string(names.size(), names.data());
  nc_close(file);
}

// A template decay chain and a CSV whose columns set its members'
// parameters, labelled as gradients label them: each row's members have the
// values velk eval gives for the chain file with those parameters.
TEST(DecayChainBatch, TemplateColumnsSetMembersParameters) {
  const std::string example = std::string(VELK_SOURCE_DIR) + "/examples/decay-chain.json";
  const std::string csv = OutputPath("sample.csv");
  // Member numbers count from 0, as records do. A column of record 0 settles the numbering, so
  // this header needs no marker line.
  WriteFile(csv, "name,0.members.2.decay,1.retardation.2,0.members.0.inventory\n"
                 "low,1e-4,5,1\nhigh,2e-3,12,3\n");
  const ToolRun batch = RunVelk({"batch", csv, "--template", example, "--times", TimesText});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const auto rows = ParseCsv(batch.out);
  ASSERT_EQ(rows.size(), 1 + 2 * 3 * 3u);
  // In the order of the CSV columns: member 2's decay, member 2's retardation in the leg, member
  // 0's inventory.
  const double settings[2][3] = {{1e-4, 5, 1}, {2e-3, 12, 3}};
  const std::string names[2] = {"low", "high"};
  for (std::size_t row = 0; row < 2; ++row) {
    // Parsed afresh for each row, so nothing set for "low" carries over into "high".
    nlohmann::json chain = nlohmann::json::parse(ReadFile(example));
    chain["name"] = names[row];
    chain["chain"][0]["members"][2]["decay"] = settings[row][0];
    chain["chain"][1]["retardation"][2] = settings[row][1];
    chain["chain"][0]["members"][0]["inventory"] = settings[row][2];
    const std::string path = OutputPath(names[row] + ".json");
    WriteFile(path, chain.dump());
    const std::vector<Curve> members = EvalCurves(path);
    ASSERT_EQ(members.size(), 3u);
    for (std::size_t m = 0; m < 3; ++m)
      for (std::size_t i = 0; i < 3; ++i) {
        // Nine lines per CSV row, three per member: the second row's last member starts at 1 + 9 +
        // 6 = 16.
        const auto& line = rows[1 + 9 * row + 3 * m + i];
        EXPECT_EQ(line[0], std::to_string(row + 1));
        EXPECT_EQ(line[1], members[m].name);
        EXPECT_EQ(ToDouble(line[3]), members[m].values[i]) << line[1];
        EXPECT_EQ(ToDouble(line[4]), members[m].errors[i]) << line[1];
      }
  }

  struct Case {
    std::string header, message;
  };
  const Case cases[] = {
      {"1.retardation", R"(a decay chain's "retardation" is named per member, "R.retardation.M")"},
      {"1.retardation.3", "the template's decay chain has members 0 to 2"},
      {"0.members.1", R"("R.members.M.parameter")"},
      {"0.members.1.decays", R"(a member has no parameter "decays"; did you mean "decay"?)"},
      {"0.members.x.decay", "members counting from 0"},
  };
  for (const Case& c : cases) {
    // The marker is needed here: a header such as "1.retardation" names no column of record 0 and
    // would be refused for its numbering before its label was judged.
    WriteFile(csv, "# labels count from 0\n" + c.header + "\n1\n");
    const ToolRun run = RunVelk({"batch", csv, "--template", example, "--times", TimesText});
    EXPECT_EQ(run.status, 2) << c.header;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(DecayChainBatch, WhatCannotTakeADecayChainSaysSo) {
  // Two of the three chains in this batch are single-substance, yet one decay chain is enough for
  // --faithful to refuse the whole run.
  const std::string batch = BatchFile();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"batch", batch, "--times", TimesText, "--faithful"},
       "is a decay chain, which the drop-in library cannot read (it carries one substance"},
      {{"eval", "examples/decay-chain.json", "--times", TimesText, "--faithful"},
       "is a decay chain, which the drop-in library cannot read (it carries one substance"},
      {{"check", "examples/decay-chain.json", "--times", TimesText},
       "velk check measures the drop-in library, which cannot read a decay chain"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunVelk(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments.front() << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Each refusal also points to a way forward: check sends the user to velk eval, the other two
    // say to drop the flag.
    EXPECT_NE(run.err.find(c.arguments.front() == "check" ? "velk eval gives" : "leave out --faithful"),
              std::string::npos)
        << run.err;
    // Nothing reaches standard output, not even the results of the readable chain that comes first
    // in the batch.
    EXPECT_EQ(run.out, "");
  }
  // The commands' help says so before anyone tries.
  for (const char* command : {"eval", "batch", "check"}) {
    const ToolRun help = RunVelk({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string(command) == "check" ? "A decay chain is refused"
                                                             : "refuses a decay chain"),
              std::string::npos)
        << command;
  }
}

}  // namespace
