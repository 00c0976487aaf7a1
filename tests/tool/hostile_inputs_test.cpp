// Hostile input and a hostile machine, one row each: the command, the
// limits it runs under, its exit status (2 input refused, 1 a failure of
// the machine), fragments of its message, and that it leaves no output
// file and no temporary behind.  Each row is a reproducer of a failure
// found by attacking the tool: a thread the system will not start, a full
// device under NetCDF output, NUL bytes and bytes that are not UTF-8 in CSV
// fields and names, numbers and strings of a million characters echoed
// into messages.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "run_limited.h"
#include "tool_test_support.h"

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
// Room for the tool and an ordinary batch, but not for a thousand thread
// stacks of ThreadStackBytes.
constexpr std::size_t ThreadStarvedMemory = 1024 * MiB;
constexpr std::size_t OrdinaryMemory = 1024 * MiB;
// A device that fills up after 64 KiB: a NetCDF file of a few thousand
// values does not fit.
constexpr std::size_t FullDeviceBytes = 64 * 1024;
// The longest message that still says its point on a screen or two.
constexpr std::size_t ReadableMessageBytes = 600;
// A million digits, or a million letters.
constexpr std::size_t HugeTokenBytes = 1000000;

const char* const Template = "examples/source-leg-divisor.json";
// The threads of a batch whose row is not about threads: a fixed count, as
// the default (one per core) would make what the memory bound admits depend
// on the machine.
const char* const FewThreads = "2";

std::string Written(const std::string& name, const std::string& content) {
  const std::string path = OutputPath(name);
  WriteFile(path, content);
  return path;
}

// `rows` parameter sets for the template: more rows than threads asked
// for, so that every thread is started.
std::string ManyRows(std::size_t rows) {
  std::string csv = "0.rate\n";
  for (std::size_t i = 0; i < rows; ++i) csv += "1\n";
  return Written("rows" + std::to_string(rows) + ".csv", csv);
}

struct Case {
  const char* label;
  std::vector<std::string> arguments;  // "OUT" stands for the case's output path
  std::string output;                  // the output's name in the case's folder
  std::size_t memory;
  std::size_t fileBytes;               // 0: no bound on the files written
  int status;
  std::vector<std::string> message;
  bool needsMemoryBound;               // an instrumented build cannot bound memory
};

TEST(HostileInputs, EachEndsCleanlyWithItsReason) {
  using namespace std::string_literals;
  const std::string csvHead = "0.rate,name\n";
  const std::string nulFirst = Written("nul-first.csv", csvHead + "\0"s + "0.5,a\n");
  const std::string nulInside = Written("nul-inside.csv", csvHead + "0.5\0"s + "9,a\n");
  const std::string badName = Written("bad-name.csv", csvHead + "0.5,\xff\xfe\n");
  const std::string nulName =
      Written("nul-name.json", R"([{"name": "a\u0000b", "chain": [0, 7, 0.1, 0, 2, 0, 3]}])");
  const std::string longNumberJson =
      Written("long-number.json", "[0, 7, 0.1, 0, 1" + std::string(HugeTokenBytes, '1') + ", 0, 3]");
  const std::string longNumberCsv =
      Written("long-number.csv", "0.rate\n1" + std::string(HugeTokenBytes, '1') + "\n");
  const std::string longString =
      Written("long-string.json", "[0, 7, 0.1, 0, \"" + std::string(HugeTokenBytes, 'x') + "\n, 0, 3]");
  const std::string longKey = Written(
      "long-key.json", "{\"" + std::string(HugeTokenBytes, 'k') + "\": 1, \"chain\": [0, 7, 0.1, 0, 2, 0, 3]}");
  const std::string rows = ManyRows(2000);

  const Case cases[] = {
      {"a thousand threads that the system will not start",
       {"batch", rows, "--template", Template, "--times", "1", "-j", "1024", "-o", "OUT"}, "out.csv",
       ThreadStarvedMemory, 0, 1, {"cannot start a thread"}, true},
      {"NetCDF output onto a full device",
       {"batch", rows, "--template", Template, "--times", "lin:1:100:50", "-j", FewThreads, "-o", "OUT"},
       "out.nc", OrdinaryMemory, FullDeviceBytes, 1, {"out.nc failed"}, false},
      {"CSV output onto a full device",
       {"batch", rows, "--template", Template, "--times", "lin:1:100:50", "-j", FewThreads, "-o", "OUT"},
       "out.csv", OrdinaryMemory, FullDeviceBytes, 1, {"out.csv failed"}, false},
      {"a NUL byte before a number",
       {"batch", nulFirst, "--template", Template, "--times", "1", "-j", FewThreads, "-o", "OUT"}, "out.csv",
       OrdinaryMemory, 0, 2, {"nul-first.csv:2:1:", "a NUL byte"}, false},
      {"a NUL byte inside a number",
       {"batch", nulInside, "--template", Template, "--times", "1", "-j", FewThreads, "-o", "OUT"}, "out.csv",
       OrdinaryMemory, 0, 2, {"nul-inside.csv:2:4:", "a NUL byte"}, false},
      {"a name that is not UTF-8, bound for NetCDF",
       {"batch", badName, "--template", Template, "--times", "1", "-j", FewThreads, "-o", "OUT"}, "out.nc",
       OrdinaryMemory, 0, 2, {"bad-name.csv:2:5:", "not UTF-8 (\\xff)"}, false},
      {"a name holding a NUL, bound for CSV",
       {"batch", nulName, "--times", "1", "-j", FewThreads, "-o", "OUT"}, "out.csv", OrdinaryMemory, 0, 2,
       {"nul-name.json: chain 1", "\"name\" holds a NUL byte at byte 2"}, false},
      {"a number of a million digits in JSON", {"eval", longNumberJson, "--times", "1", "-o", "OUT"},
       "out.txt", OrdinaryMemory, 0, 2, {"long-number.json:1:16:", "(1000001 bytes)", "outside the range"},
       false},
      {"a number of a million digits in CSV",
       {"batch", longNumberCsv, "--template", Template, "--times", "1", "-j", FewThreads, "-o", "OUT"},
       "out.csv", OrdinaryMemory, 0, 2, {"long-number.csv:2:", "(1000001 bytes)", "outside the range"}, false},
      {"a string of a million letters left open", {"eval", longString, "--times", "1", "-o", "OUT"},
       "out.txt", OrdinaryMemory, 0, 2, {"long-string.json:1:", "invalid JSON", "(cut)"}, false},
      {"a key of a million letters", {"eval", longKey, "--times", "1", "-o", "OUT"}, "out.txt",
       OrdinaryMemory, 0, 2, {"unknown key", "(1000000 bytes)"}, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
#if defined(VELK_SANITIZED)
    if (c.needsMemoryBound) continue;
#endif
    const std::string folder = FreshFolder("case" + std::to_string(++number));
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments)
      if (argument == "OUT") argument = folder + "/" + c.output;
    const ToolRun run = RunVelkLimited(arguments, c.memory, c.fileBytes);
    EXPECT_EQ(run.signal, 0) << "ended by a signal: " << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& fragment : c.message)
      EXPECT_NE(run.err.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in " << run.err;
    EXPECT_LT(run.err.size(), ReadableMessageBytes) << run.err.substr(0, ReadableMessageBytes);
    EXPECT_EQ(run.err.find('\0'), std::string::npos) << "a NUL byte in the message";
    EXPECT_EQ(Listing(folder), std::vector<std::string>{}) << "a file or temporary left behind";
  }
}

}  // namespace
