// Every bad input of the tool, one row each: the command, its exit status
// (2 bad input, 1 a failure that is not the input's), a fragment of the
// message, and, for the inputs whose readers could grow without bound, an
// address-space limit the run must stay within.  Expected messages are the
// tool's own wording of each rule (the allowed range, the file's place).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

#include "run_limited.h"
#include "tool_test_support.h"

namespace {

// Each test here runs the tool as a separate process and judges it from outside, by exit status,
// ending signal and text. The first test writes its faulty files, builds a table whose rows name
// those files in their argument lists, and then passes the rows one by one through the same
// checks. The files must therefore exist before the loop starts, and their names must differ,
// because they all stand side by side while it runs. The second test compares the complete version
// line.
constexpr std::size_t MiB = std::size_t{1} << 20;
// Enough for the tool's libraries and an ordinary run; far less than an
// unbounded reader of /dev/zero or of a huge file would take.
constexpr std::size_t OrdinaryMemory = 512 * MiB;
// Batch rows get twice the room because their reader takes in far more before it refuses: 128 MiB
// by the expected messages, against 16 MiB for a chain file.
constexpr std::size_t BatchMemory = 1024 * MiB;

// Returns the path, so that a file can be created in the middle of an expression, as ManyRows does
// from inside the table.
std::string Written(const std::string& name, const std::string& content) {
  const std::string path = OutputPath(name);
  WriteFile(path, content);
  return path;
}

// A sparse file of `bytes` bytes: as large as a real one to stat, without
// the disk space.
std::string Sparse(const std::string& name, off_t bytes) {
  const std::string path = OutputPath(name);
  // O_TRUNC empties a file left from an earlier run, so that the whole length set below is a hole.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ASSERT_GE cannot stand in a function that returns a value. After a failed open the code goes
  // on with -1, and ftruncate then reports a second failure.
  EXPECT_GE(file, 0);
  EXPECT_EQ(ftruncate(file, bytes), 0);
  close(file);
  return path;
}

// A CSV of parameter sets for examples/source-leg-divisor.json with `rows`
// rows.
std::string ManyRows(std::size_t rows) {
  // The column name addresses the rate of the template's element 0, the one value that each row
  // sets.
  std::string csv = "0.rate\n";
  // A row is two bytes, so 1000001 rows make about 2 MB: far below the 128 MiB limit on size,
  // which leaves the limit on the count to refuse them.
  csv.reserve(csv.size() + 2 * rows);
  for (std::size_t i = 0; i < rows; ++i) csv += "1\n";
  // The row count in the name keeps the table's two files apart, rows1000001.csv and rows100.csv.
  return Written("rows" + std::to_string(rows) + ".csv", csv);
}

struct Case {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  // All must occur, in any order; an empty list asks nothing of the text.
  std::vector<std::string> message;  // fragments of standard error
  std::size_t memory;                // address-space limit of the run
};

TEST(BadInputs, EachIsRefusedWithItsReasonWithinBounds) {
  // A good chain: the row that writes to standard output expects status 0 with it, so a refusal in
  // the other rows comes from their options.
  const std::string source = "examples/source.json";
  // Columns count from 1: 1e400 begins at the 16th character, hence the 1:16 in its row.
  const std::string hugeNumber = Written("huge.json", "[0, 7, 0.1, 0, 1e400, 0, 1]");
  const std::string hugeNamed = Written(
      "huge-named.json",
      "{\"chain\": [\n  {\"kind\": \"first-order-source\", \"rate\": 0.1, \"decay\": 0,\n"
      "   \"inventory\": -1e-400000, \"start\": 0, \"amplitude\": 1e999}]}");
  // Column 46 is the opening quote of the second "rate", not of the first at 33; /0 points to the
  // array's first record.
  const std::string duplicate = Written(
      "duplicate.json",
      "[{\"kind\": \"first-order-source\", \"rate\": 0.1, \"rate\": 0.2, \"decay\": 0, "
      "\"inventory\": 1, \"start\": 0, \"amplitude\": 1}]");
  // -1.7e308 still fits a double, whose limit is about 1.8e308, so it passes the range check and
  // reaches the rule on sign. Fixed notation would print it with 309 digits.
  const std::string hugeVelocity = Written(
      "huge-velocity.json",
      "[{\"kind\": \"first-order-source\", \"rate\": 0.1, \"decay\": 0, \"inventory\": 1, "
      "\"start\": 0, \"amplitude\": 1}, {\"kind\": \"dispersive\", \"velocity\": -1.7e308, "
      "\"dispersivity\": 1, \"retardation\": 1, \"decay\": 0, \"length\": 1}]");
  // 200 * 1048576 = 209715200, the byte count its row expects in the message.
  const std::string bigChain = Sparse("big.json", 200 * static_cast<off_t>(MiB));
  // Limits are tried just past their edge where that is cheap: 1000001 chains against 1000000. The
  // row with 100 chains meets a limit that depends on the times: at 1000000 times 50 chains are
  // allowed, which is 50 million values, and 100 chains would give 100 million.
  const Case cases[] = {
      {"--terms that would hang", {"eval", source, "--times", "2", "--faithful", "--terms", "2147483647"},
       2, {"--terms", "from 4 to 10000", "2147483647"}, OrdinaryMemory},
      {"check's 2N that would overflow", {"check", source, "--times", "2", "--terms", "2147483647"},
       2, {"--terms", "from 4 to 10000"}, OrdinaryMemory},
      {"one contour node", {"eval", source, "--times", "2", "--faithful", "-n", "1"}, 2,
       {"--terms", "from 4 to 10000"}, OrdinaryMemory},
      {"shift nan", {"eval", source, "--times", "2", "--faithful", "--shift", "nan"}, 2,
       {"--shift", "a finite number from -100 to 100"}, OrdinaryMemory},
      {"shift inf", {"eval", source, "--times", "2", "--faithful", "--shift", "inf"}, 2,
       {"--shift", "a finite number from -100 to 100"}, OrdinaryMemory},
      {"scale 1e308", {"eval", source, "--times", "2", "--faithful", "--scale", "1e308"}, 2,
       {"--scale", "from 0.001 to 1000", "1e308"}, OrdinaryMemory},
      {"aspect 1e-300", {"eval", source, "--times", "2", "--faithful", "--aspect", "1e-300"}, 2,
       {"--aspect", "from 0.001 to 1000"}, OrdinaryMemory},
      {"tolerance beyond range", {"eval", source, "--times", "2", "--tolerance", "1e999"}, 2,
       {"--tolerance", "from 1e-300 to 0.1"}, OrdinaryMemory},
      {"threads 0", {"batch", "examples/chains.json", "--times", "2", "--threads", "0"}, 2,
       {"--threads", "from 1 to 1024"}, BatchMemory},
      {"a number beyond double range, with its place", {"eval", hugeNumber, "--times", "1"}, 2,
       {"huge.json:1:16:", "1e400", "outside the range of doubles"}, OrdinaryMemory},
      {"a tiny exponent in a named record", {"eval", hugeNamed, "--times", "1"}, 2,
       {"huge-named.json:3:", "outside the range of doubles"}, OrdinaryMemory},
      {"duplicate key", {"eval", duplicate, "--times", "1"}, 2,
       {"duplicate.json:1:46:", "the key \"rate\" appears twice", "/0"}, OrdinaryMemory},
      {"a directory", {"eval", "examples", "--times", "1"}, 2, {"examples", "is a directory"},
       OrdinaryMemory},
      {"a missing file", {"eval", "examples/no-such.json", "--times", "1"}, 2,
       {"no-such.json", "No such file or directory"}, OrdinaryMemory},
      {"eval on a batch file", {"eval", "examples/chains.json", "--times", "1"}, 2,
       {"this is a batch of 3 chains", "velk batch"}, OrdinaryMemory},
      {"a range error prints the number short", {"eval", hugeVelocity, "--times", "1"}, 2,
       {"\"velocity\" must be positive, got -1.7e+308"}, OrdinaryMemory},
      {"the option range prints short", {"eval", source, "--times", "2", "--faithful", "--scale", "-1"}, 2,
       {"from 0.001 to 1000, got \"-1\""}, OrdinaryMemory},
      {"/dev/zero as a chain file", {"eval", "/dev/zero", "--times", "1"}, 2,
       {"/dev/zero is longer than 16 MiB"}, OrdinaryMemory},
      {"a 200 MB chain file, refused before reading", {"eval", bigChain, "--times", "1"}, 2,
       {"209715200 bytes; at most 16 MiB"}, OrdinaryMemory},
      {"/dev/zero as a batch file", {"batch", "/dev/zero", "--times", "1"}, 2,
       {"/dev/zero is longer than 128 MiB"}, BatchMemory},
      {"/dev/zero as a batch CSV",
       {"batch", "/dev/zero", "--template", "examples/source-leg-divisor.json", "--times", "1"}, 2,
       {"/dev/zero is longer than 128 MiB"}, BatchMemory},
      {"/dev/zero as fit data", {"fit", "/dev/zero", "examples/fit-leg.json"}, 2,
       {"/dev/zero is longer than 64 MiB"}, OrdinaryMemory},
      {"too many parameter sets, counted before they are built",
       {"batch", ManyRows(1000001), "--template", "examples/source-leg-divisor.json", "--times", "1"}, 2,
       {"1000001 chains; a batch holds at most 1000000"}, BatchMemory},
      {"too many values for the times",
       {"batch", ManyRows(100), "--template", "examples/source-leg-divisor.json", "--times",
        "lin:1:100:1000000"}, 2,
       {"100 chains; a batch holds at most 50 at these times"}, BatchMemory},
      {"too many times", {"eval", source, "--times", "lin:1:100:100000000"}, 2, {"--times", "1000000"},
       OrdinaryMemory},
      {"a write error is not bad input", {"eval", source, "--times", "1", "-o", "/dev/full"}, 1,
       {"writing /dev/full failed"}, OrdinaryMemory},
      {"standard output full", {"eval", source, "--times", "1", "-o", "-"}, 0, {}, OrdinaryMemory},
  };
  for (const Case& c : cases) {
    // Adds the label to every failure in this pass; the checks are EXPECTs, so one bad row does
    // not hide the rows after it.
    SCOPED_TRACE(c.label);
    const ToolRun run = RunVelkLimited(c.arguments, c.memory);
    EXPECT_EQ(run.signal, 0) << "ended by a signal (SIGXCPU: the hang guard)";
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& fragment : c.message)
      EXPECT_NE(run.err.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in " << run.err;
    // The fragment checks only look for what must be there and would also pass a message that
    // echoes a long input.
    EXPECT_LT(run.err.size(), 600u) << "a message that long hides its point";
    // The JSON library nlohmann/json puts this text in its own exception messages; finding it
    // means one reached the user unworded.
    EXPECT_EQ(run.err.find("json.exception"), std::string::npos) << run.err;
  }
}

TEST(BadInputs, VersionComesFromTheHeaders) {
  const ToolRun run = RunVelk({"--version"});
  EXPECT_EQ(run.status, 0);
  // The numbers are written out here, so a change to any of the three versions needs a change to
  // this line.
  EXPECT_EQ(run.out, "velk 0.1.0 (accurate engine 0.1.0, drop-in library 0.1.0)\n");
}

}  // namespace
