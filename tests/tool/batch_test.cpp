// velk batch: many chains on several threads; with --faithful bit-identical
// to one ManypathArray call on one thread, by default bit-identical to
// velk_evaluate on each chain whatever the thread count.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "tool_test_support.h"
#include "velk.h"
#include "velk_eng.h"

namespace {

const std::vector<double> Times = {0.5, 3, 7.5, 12, 40, 150};
const std::string TimesText = "0.5,3,7.5,12,40,150";

// A sample of chains of one shape: source and leg with varied parameters.
struct Sample {
  double rate, velocity, dispersivity, retardation;
};
std::vector<Sample> MakeSample(int count) {
  std::vector<Sample> sample;
  for (int i = 0; i < count; ++i)
    sample.push_back({0.05 + 0.01 * (i % 7), 0.8 + 0.05 * (i % 11), 0.2 + 0.03 * (i % 13),
                      1.0 + 0.1 * (i % 5)});
  return sample;
}
std::vector<double> PathListOf(const Sample& s) {
  return {0, 7, s.rate, 0, 2, 0, 3, 1, 7, s.velocity, s.dispersivity, s.retardation, 0.01, 10};
}

// One ManypathArray call over all rows, on this thread.
std::vector<double> OneCall(const std::vector<std::vector<double>>& rows, int32_t method, int32_t terms) {
  const std::size_t stride = rows.front().size();
  std::vector<double> matrix;
  for (const auto& row : rows) matrix.insert(matrix.end(), row.begin(), row.end());
  std::vector<double> results(rows.size() * Times.size());
  const uint16_t length = static_cast<uint16_t>(stride);
  ManypathArray(Times.data(), 0.0, 1.0, 8.0, method, terms, &length, 0, matrix.data(),
                static_cast<int32_t>(rows.size()), static_cast<int32_t>(Times.size()),
                static_cast<int32_t>(stride), results.data());
  return results;
}

// Long layout: chain,name,time,value; the values in row-major order.
std::vector<double> LongValues(const std::string& csv, std::vector<std::string>* names = nullptr) {
  std::vector<double> values;
  const auto rows = ParseCsv(csv);
  EXPECT_EQ(rows.at(0), (std::vector<std::string>{"chain", "name", "time", "value"}));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    values.push_back(ToDouble(rows[r].at(3)));
    if (names && (names->empty() || names->back() != rows[r].at(1))) names->push_back(rows[r].at(1));
  }
  return values;
}

std::string CsvSample(const std::vector<Sample>& sample) {
  std::string csv = "# a Monte Carlo sample\nname,0.rate,1.velocity,1.dispersivity,1.retardation\n";
  char line[160];
  for (std::size_t i = 0; i < sample.size(); ++i) {
    std::snprintf(line, sizeof line, "draw %zu,%.17g,%.17g,%.17g,%.17g\n", i + 1, sample[i].rate,
                  sample[i].velocity, sample[i].dispersivity, sample[i].retardation);
    csv += line;
  }
  return csv;
}

// A JSON array of 53 chains on 4 threads, each method, with --faithful: every
// cell is the cell of one single-threaded ManypathArray call, bit for bit.
TEST(Batch, JsonChainsMatchOneManypathArrayCall) {
  const std::vector<Sample> sample = MakeSample(53);
  nlohmann::json chains = nlohmann::json::array();
  std::vector<std::vector<double>> rows;
  for (const Sample& s : sample) {
    chains.push_back(nlohmann::json::array(
        {{{"kind", "first-order-source"}, {"rate", s.rate}, {"decay", 0}, {"inventory", 2}, {"start", 0}, {"amplitude", 3}},
         {{"kind", "dispersive"}, {"velocity", s.velocity}, {"dispersivity", s.dispersivity},
          {"retardation", s.retardation}, {"decay", 0.01}, {"length", 10}}}));
    rows.push_back(PathListOf(s));
  }
  const std::string file = OutputPath("chains.json");
  WriteFile(file, chains.dump());
  struct Method {
    const char* name;
    int32_t code;
  };
  for (const Method& method : {Method{"direct", VELK_DIRECT_SUM}, Method{"forward", VELK_FORWARD_RECURRENCE},
                               Method{"backward", VELK_BACKWARD_RECURRENCE}}) {
    SCOPED_TRACE(method.name);
    const ToolRun run = RunVelk({"batch", file, "--times", TimesText, "--threads", "4", "--faithful",
                                 "--method", method.name});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LongValues(run.out), OneCall(rows, method.code, 20));
  }
}

// A template and a CSV of parameter sets, with --faithful: each row is the
// template with its columns set; the thread count does not change one bit of
// the output.
TEST(Batch, TemplateAndCsvSample) {
  const std::vector<Sample> sample = MakeSample(40);
  const std::string csvFile = OutputPath("sample.csv");
  WriteFile(csvFile, CsvSample(sample));
  const std::string templateFile = "tests/tool/data/source-leg.json";
  const ToolRun one = RunVelk({"batch", csvFile, "--template", templateFile, "--times", TimesText, "-j", "1",
                               "--faithful"});
  const ToolRun three = RunVelk({"batch", csvFile, "--template", templateFile, "--times", TimesText, "-j", "3",
                                 "--faithful"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(one.out, three.out);
  std::vector<std::vector<double>> rows;
  for (const Sample& s : sample) rows.push_back(PathListOf(s));
  std::vector<std::string> names;
  EXPECT_EQ(LongValues(three.out, &names), OneCall(rows, VELK_DIRECT_SUM, 20));
  ASSERT_EQ(names.size(), sample.size());
  EXPECT_EQ(names.front(), "draw 1");
}

// Column labels count records from 0; a file says how its labels count, by
// a marker line or by a column of record 0, and one written for the earlier
// numbering from 1 is read as such only under its marker.  The same sample
// in each form gives the same chains; a file that could be either is refused.
TEST(Batch, LabelNumberingIsStatedNeverGuessed) {
  const std::vector<Sample> sample = MakeSample(5);
  std::vector<std::vector<double>> rows;
  for (const Sample& s : sample) rows.push_back(PathListOf(s));
  const std::string templateFile = "tests/tool/data/source-leg.json";
  auto csvOf = [&](const std::string& head, const char* format) {
    std::string csv = head;
    char line[160];
    for (const Sample& s : sample) {
      std::snprintf(line, sizeof line, format, s.rate, s.velocity, s.dispersivity, s.retardation);
      csv += line;
    }
    return csv;
  };
  const char* inOrder = "%.17g,%.17g,%.17g,%.17g\n";
  struct Form {
    const char* label;
    std::string csv;
  };
  const Form forms[] = {
      {"a column of record 0", csvOf("0.rate,1.velocity,1.dispersivity,1.retardation\n", inOrder)},
      {"marked from 0, no record 0 column first",
       csvOf("# labels count from 0\n1.velocity,1.dispersivity,1.retardation,0.rate\n",
             "%2$.17g,%3$.17g,%4$.17g,%1$.17g\n")},
      {"an earlier file under its marker",
       csvOf("#  Labels count from 1\n1.rate,2.velocity,2.dispersivity,2.retardation\n", inOrder)},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    const std::string file = OutputPath("numbering.csv");
    WriteFile(file, form.csv);
    const ToolRun run = RunVelk({"batch", file, "--template", templateFile, "--times", TimesText,
                                 "--faithful"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LongValues(run.out), OneCall(rows, VELK_DIRECT_SUM, 20));
  }

  struct Refusal {
    const char* label;
    std::string csv;
    std::string templateFile;
    std::vector<std::string> message;
  };
  const Refusal refusals[] = {
      {"an earlier file without its marker", "2.velocity\n1.5\n", templateFile,
       {"numbering.csv:1", "does not say how its labels count", "\"# labels count from 0\"",
        "\"# labels count from 1\""}},
      {"record 0 under the earlier marker", "# labels count from 1\n0.rate\n0.2\n", templateFile,
       {"numbering.csv:2", "records 1 to 2", "this table's labels count from 1"}},
      {"a capacity factor past the last", "0.capacity.3\n1\n", "examples/solubility.json",
       {"\"0.capacity.3\"", "\"R.capacity.0\" to \"R.capacity.2\""}},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    const std::string file = OutputPath("numbering.csv");
    WriteFile(file, refusal.csv);
    const ToolRun run = RunVelk({"batch", file, "--template", refusal.templateFile, "--times", TimesText});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    for (const std::string& part : refusal.message)
      EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
  }
}

// Chains of different lengths (7, 14 and 21 elements) with --faithful share
// one element count: the shorter ones are padded, and each still gives what
// Manypath gives for the chain as written.  The wide layout: one line per
// chain.
TEST(Batch, ChainsOfDifferentLengthsArePadded) {
  const std::vector<std::vector<double>> chains = {
      {0, 7, 0.1, 0, 2, 0, 3},
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10},
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 1, 2, 0, 20},
  };
  const ToolRun run = RunVelk({"batch", "examples/chains.json", "--times", TimesText, "--layout", "wide",
                               "--faithful"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[0].size(), 2 + Times.size());
  for (std::size_t i = 0; i < Times.size(); ++i) EXPECT_EQ(ToDouble(rows[0][2 + i]), Times[i]);
  for (std::size_t c = 0; c < chains.size(); ++c)
    for (std::size_t i = 0; i < Times.size(); ++i)
      EXPECT_EQ(ToDouble(rows[c + 1].at(2 + i)), LibraryValue(chains[c], Times[i], VELK_DIRECT_SUM, 20))
          << "chain " << c + 1 << ", t = " << Times[i];
  EXPECT_EQ(rows[3][1], "through two legs");
}

// The accurate engine (the default) on a template and a CSV sample: the
// long layout gains an error column; every value and error is, bit for bit,
// velk_evaluate's for that chain at all the times; and 1, 3 or 8 threads
// give the same output to the last byte, also when a progress bar has the
// rows handed to the engine in blocks.
TEST(Batch, AccurateCellsAreTheEnginesOwnWhateverTheThreads) {
  const std::vector<Sample> sample = MakeSample(40);
  const std::string csvFile = OutputPath("sample.csv");
  WriteFile(csvFile, CsvSample(sample));
  const std::string templateFile = "tests/tool/data/source-leg.json";
  std::vector<ToolRun> runs;
  for (const char* threads : {"1", "3", "8"}) {
    runs.push_back(RunVelk({"batch", csvFile, "--template", templateFile, "--times", TimesText, "-j", threads}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  const ToolRun inBlocks = RunVelk({"batch", csvFile, "--template", templateFile, "--times", TimesText,
                                    "-j", "1", "--progress"});
  ASSERT_EQ(inBlocks.status, 0) << inBlocks.err;
  EXPECT_EQ(runs[0].out, runs[1].out);
  EXPECT_EQ(runs[0].out, runs[2].out);
  EXPECT_EQ(runs[0].out, inBlocks.out);
  const auto rows = ParseCsv(runs[0].out);
  ASSERT_EQ(rows.size(), 1 + sample.size() * Times.size());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"chain", "name", "time", "value", "error"}));
  for (std::size_t c = 0; c < sample.size(); ++c) {
    const EngineCurve engine = EngineValues(PathListOf(sample[c]), Times);
    for (std::size_t i = 0; i < Times.size(); ++i) {
      const auto& row = rows[1 + c * Times.size() + i];
      EXPECT_EQ(ToDouble(row.at(2)), Times[i]);
      EXPECT_EQ(ToDouble(row.at(3)), engine.values[i]) << "chain " << c + 1 << ", t = " << Times[i];
      EXPECT_EQ(ToDouble(row.at(4)), engine.errors[i]) << "chain " << c + 1 << ", t = " << Times[i];
    }
  }
}

// Chains of different lengths on the accurate engine, wide layout: each
// time's column followed by "TIME error", each chain's cells those of
// velk_evaluate on the chain as written (no padding reaches the engine).
TEST(Batch, AccurateWideLayoutWithErrors) {
  const std::vector<std::vector<double>> chains = {
      {0, 7, 0.1, 0, 2, 0, 3},
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10},
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 1, 2, 0, 20},
  };
  const ToolRun run = RunVelk({"batch", "examples/chains.json", "--times", TimesText, "--layout", "wide"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[0].size(), 2 + 2 * Times.size());
  for (std::size_t i = 0; i < Times.size(); ++i) {
    EXPECT_EQ(ToDouble(rows[0][2 + 2 * i]), Times[i]);
    EXPECT_EQ(rows[0][3 + 2 * i], rows[0][2 + 2 * i] + " error");
  }
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const EngineCurve engine = EngineValues(chains[c], Times);
    for (std::size_t i = 0; i < Times.size(); ++i) {
      EXPECT_EQ(ToDouble(rows[c + 1].at(2 + 2 * i)), engine.values[i]) << "chain " << c + 1 << ", t = " << Times[i];
      EXPECT_EQ(ToDouble(rows[c + 1].at(3 + 2 * i)), engine.errors[i]) << "chain " << c + 1 << ", t = " << Times[i];
    }
  }
}

// Warnings name the chain and the times: with a tolerance of 1e-30 every
// chain misses it at every time (none starts after t = 0.5); with
// --faithful, a chain where the drop-in differs from the accurate engine (a
// leg's early times, far below the peak) is named, the source alone is not.
TEST(Batch, WarningsNameTheChainAndTimes) {
  const ToolRun strict = RunVelk({"batch", "examples/chains.json", "--times", "5,10", "--tolerance", "1e-30"});
  ASSERT_EQ(strict.status, 0) << strict.err;
  for (const char* chain : {"chain 1 (source alone)", "chain 2 (through one leg)", "chain 3 (through two legs)"})
    EXPECT_NE(strict.err.find(std::string("velk: warning: ") + chain +
                              ": the error estimate misses the tolerance 1e-30 (relative) at 2 of 2 "
                              "times: t = 5, 10; the engine works to 1e-15 at finest\n"),
              std::string::npos)
        << strict.err;
  const ToolRun faithful = RunVelk({"batch", "examples/chains.json", "--times", "1,10", "--faithful"});
  ASSERT_EQ(faithful.status, 0) << faithful.err;
  EXPECT_NE(faithful.err.find("velk: warning: chain 2 (through one leg): the drop-in library's value "
                              "differs from the accurate engine's by more than 1e-06 (relative) at 1 "
                              "of 2 times: t = 1 ("),
            std::string::npos)
      << faithful.err;
  EXPECT_EQ(faithful.err.find("chain 1 (source alone)"), std::string::npos) << faithful.err;
}

// The progress bar goes to standard error, only when asked for here (the
// tests' standard error is not a terminal), and ends at 100%.
TEST(Batch, ProgressBar) {
  const ToolRun quiet = RunVelk({"batch", "examples/chains.json", "--times", "1,2"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const ToolRun shown = RunVelk({"batch", "examples/chains.json", "--times", "1,2", "--progress"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("3/3 chains"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.out, quiet.out);
}

// -o writes the CSV to the file.
TEST(Batch, OutputFile) {
  const std::string file = OutputPath("results.csv");
  const ToolRun run = RunVelk({"batch", "examples/monte-carlo.csv", "--template",
                               "examples/source-leg-divisor.json", "--times", "10", "--faithful",
                               "-o", file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const auto rows = ParseCsv(ReadFile(file));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].at(1), "sample 1");
  EXPECT_EQ(ToDouble(rows[1].at(3)), LibraryValue(SourceLegDivisorPathList, 10, VELK_DIRECT_SUM, 20));
}

}  // namespace
