// Bad input: a clear message on standard error, exit status 2, nothing on
// standard output, never a crash and never the library's own fatal report.
#include <gtest/gtest.h>

#include "tool_test_support.h"
#include "velk.h"

namespace {

// Expected messages: what the tool's checks say about each bad file or
// option, including its suggestion for a misspelt name.
TEST(InputErrors, RefusedWithAClearMessage) {
  // One row is one run of the tool: its command line and what standard error must then hold. The
  // label reaches only the failure trace, so it can be reworded freely.
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    // The parts are looked for one by one, so neither their order nor the text between them is
    // tested. A message can be reworded around them, but a changed part must be changed here too.
    std::vector<std::string> message;  // parts the message must hold
  };
  // This path is relative, as are the examples/ paths in the rows, so the tool has to be started
  // in the directory that holds both trees.
  const std::string bad = "tests/tool/data/";
  const Case cases[] = {
      {"invalid JSON, with line and column", {"eval", bad + "invalid-json.json", "--times", "1"},
       {"invalid-json.json:3:", "invalid JSON"}},
      {"unknown kind, with a suggestion", {"eval", bad + "unknown-kind.json", "--times", "1"},
       {"record 1", "unknown kind \"dispersive-leg\"", "did you mean \"dispersive\"?"}},
      {"misspelt parameter", {"eval", bad + "misspelt-parameter.json", "--times", "1"},
       {"record 1 (dispersive)", "\"dispersivty\"", "did you mean \"dispersivity\"?"}},
      {"missing parameter", {"eval", bad + "missing-parameter.json", "--times", "1"},
       {"record 0 (first-order-source)", "missing \"start\""}},
      {"not a number", {"eval", bad + "not-a-number.json", "--times", "1"},
       {"\"rate\" must be a number, not a string (\"0.1\")"}},
      {"negative velocity", {"eval", bad + "negative-velocity.json", "--times", "1"},
       {"\"velocity\" must be positive, got -1"}},
      {"solubility-limited source not first", {"eval", bad + "solubility-not-first.json", "--times", "10"},
       {"record 1", "must be the first record"}},
      {"the same in a raw list", {"eval", bad + "solubility-not-first-raw.json", "--times", "10"},
       {"solubility-limited source at element 7", "must be the first record"}},
      {"the same, checked before the closed form too",
       {"eval", bad + "solubility-not-first.json", "--times", "10", "--faithful", "--closed-form"},
       {"must be the first record"}},
      {"two sources", {"eval", bad + "two-sources.json", "--times", "1"}, {"a chain holds one source"}},
      {"raw length that does not move on", {"eval", bad + "raw-length-zero.json", "--times", "1"},
       {"record 1 (divisor at element 7)", "does not move the walk forward"}},
      {"raw record past the end", {"eval", bad + "raw-too-short.json", "--times", "1"},
       {"the list has only 12 elements"}},
      {"missing file", {"eval", bad + "no-such-file.json", "--times", "1"}, {"cannot read"}},
      {"empty times", {"eval", "examples/source.json", "--times", ""}, {"--times is empty"}},
      {"reversed range", {"eval", "examples/source.json", "--times", "lin:50:0.5:100"},
       {"STOP must be greater than START"}},
      {"empty range", {"eval", "examples/source.json", "--times", "log:2:2:10"},
       {"STOP must be greater than START"}},
      {"times out of order", {"eval", "examples/source.json", "--times", "5,1"}, {"times must increase"}},
      {"time not a number", {"eval", "examples/source.json", "--times", "1,x"}, {"\"x\" is not a number"}},
      {"time not positive", {"eval", "examples/source.json", "--times", "lin:0:10:11"},
       {"START 0 is not positive"}},
      {"unknown method", {"eval", "examples/source.json", "--times", "1", "--method", "simpson"},
       {"--method", "simpson"}},
      {"negative terms", {"eval", "examples/source.json", "--times", "1", "--terms", "-1"}, {"--terms"}},
      {"unknown option", {"eval", "examples/source.json", "--times", "1", "--sacle", "8"}, {"--sacle"}},
      {"check needs a contour", {"check", "examples/source.json", "--times", "1", "--closed-form"},
       {"check compares contour sums"}},
      {"batch: one chain is not a batch", {"batch", bad + "one-chain-as-batch.json", "--times", "1"},
       {"this is one chain"}},
      {"batch: CSV without a template", {"batch", bad + "bad-cell.csv", "--times", "1"},
       {"needs --template"}},
      {"batch: misspelt column",
       {"batch", bad + "bad-column.csv", "--template", "examples/source-leg-divisor.json", "--times", "1"},
       {"bad-column.csv:1", "\"1.dispersion\"", "did you mean \"dispersivity\"?"}},
      {"batch: cell not a number",
       {"batch", bad + "bad-cell.csv", "--template", "examples/source-leg-divisor.json", "--times", "1"},
       {"bad-cell.csv:3", "\"abc\" is not a number"}},
      {"batch: a sampled value out of range",
       {"batch", bad + "bad-sample.csv", "--template", "examples/source-leg-divisor.json", "--times", "1"},
       {"bad-sample.csv:4", "\"velocity\" must be positive"}},
      {"no command", {}, {"subcommand"}},
      {"accurate engine: tolerance 0", {"eval", "examples/source.json", "--times", "1", "--tolerance", "0"},
       {"--tolerance"}},
      {"accurate engine: tolerance not a number",
       {"batch", "examples/chains.json", "--times", "1", "--tolerance", "fine"}, {"--tolerance"}},
      {"accurate engine refuses a zero dispersivity",
       {"eval", bad + "zero-dispersivity.json", "--times", "10"},
       {"zero-dispersivity.json", velk_status_message(VELK_ERROR_ZERO_DISPERSIVITY), "--faithful"}},
      {"the same in a batch",
       {"batch", bad + "zero-dispersivity-batch.json", "--times", "10"},
       {"chain 2", velk_status_message(VELK_ERROR_ZERO_DISPERSIVITY)}},
  };
  // The checks are EXPECT, not ASSERT, so a row that fails does not keep the later rows from
  // running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolRun run = RunVelk(c.arguments);
    // A process killed by a signal has no exit status of its own, so a crash is looked for
    // separately from the status.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2) << run.err;
    // The output must be exactly empty: even a table heading printed before the input is refused
    // would fail here.
    EXPECT_EQ(run.out, "");
    for (const std::string& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    // The wanted parts could all be present and a fatal report still follow on the same stream, so
    // its words must be absent as well.
    EXPECT_EQ(run.err.find("run-time error"), std::string::npos) << run.err;
  }
}

// The drop-in library's contour options without --faithful: refused, with
// the advice to add it, for eval and batch alike (the accurate engine places
// its own contour; ignoring them would mislead).
TEST(InputErrors, ContourOptionsNeedFaithful) {
  // Each option is a list because --closed-form takes no value while the others take one. The
  // short forms -m and -n have entries of their own. The values must be valid ones, since the
  // second run below has to succeed with them.
  const std::vector<std::vector<std::string>> options = {
      {"--method", "forward"}, {"-m", "backward"}, {"--terms", "32"}, {"-n", "12"}, {"--scale", "4"},
      {"--shift", "0.5"},      {"--aspect", "2"},  {"--closed-form"}};
  // Every command meets every option: 2 commands and 8 options give 16 pairs and 32 runs. Both
  // input files must therefore be ones that --faithful can evaluate with each option.
  const std::vector<std::vector<std::string>> commands = {
      {"eval", "examples/source.json", "--times", "5"},
      {"batch", "examples/chains.json", "--times", "5"}};
  for (const auto& command : commands)
    for (const auto& option : options) {
      SCOPED_TRACE(command.front() + " " + option.front());
      // A fresh copy for each pair; appending to the command itself would pile up the options of
      // earlier rounds.
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), option.begin(), option.end());
      const ToolRun refused = RunVelk(arguments);
      EXPECT_EQ(refused.status, 2) << refused.err;
      EXPECT_EQ(refused.out, "");
      EXPECT_NE(refused.err.find("add --faithful"), std::string::npos) << refused.err;
      // The same command line runs again with this one flag added, so the refusal above can only
      // be due to its absence, not to a bad value or file.
      arguments.push_back("--faithful");
      const ToolRun accepted = RunVelk(arguments);
      // Only success is asked for; the values printed are not compared.
      EXPECT_EQ(accepted.status, 0) << accepted.err;
    }
}

// The help texts are complete: every command, option, syntax and kind.
TEST(InputErrors, HelpTexts) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> contents;
  };
  // The phrases are matched literally, upper and lower case included. One of several words, such
  // as "no closed form for this chain", must stand unbroken on one line, so rewrapping a help text
  // can fail this test.
  const Case cases[] = {
      {{"--help"}, {"eval", "check", "batch", "Exit status"}},
      {{"eval", "--help"},
       {"--times", "lin:START:STOP:N", "log:START:STOP:N", "--method", "--terms", "--scale", "--shift",
        "--aspect", "--closed-form", "--faithful", "--tolerance", "--format", "--plot", "--log-x", "--log-y", "first-order-source",
        "solubility-limited-source", "dispersive", "divisor", "capacity", "no closed form for this chain"}},
      {{"check", "--help"}, {"--times", "--tolerance", "--strict", "Peclet", "at any N", "closed form"}},
      {{"batch", "--help"}, {"--threads", "--template", "--progress", "R.parameter", "--layout", "padded",
                             "bit-identical", "--faithful", "--tolerance"}},
  };
  for (const Case& c : cases) {
    // The trace reads "--help" for the first row and "eval --help" for the second. front() needs a
    // row with at least one argument.
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const ToolRun run = RunVelk(c.arguments);
    // Help that was asked for is a success and goes to standard output, unlike the refusals above,
    // which leave it empty.
    EXPECT_EQ(run.status, 0) << run.err;
    // On a failure only the absent phrase is printed, not the whole help text.
    for (const std::string& part : c.contents) EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

}  // namespace
