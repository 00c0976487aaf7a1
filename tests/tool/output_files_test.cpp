// No output file survives a failed run: every output (-o and --plot) is
// written to a temporary in its folder and renamed into place only when the
// whole run has succeeded; a failure, or SIGTERM, removes the temporaries
// and leaves what stood at the name before.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_limited.h"
#include "tool_test_support.h"

extern char** environ;

namespace {

// A chain whose source starts at t = 100: all zeros at t = 1 and 2, which a
// logarithmic output axis cannot draw; the plot fails after the CSV is
// complete.
const char* const LateSource =
    R"([{"kind": "first-order-source", "rate": 0.1, "decay": 0, "inventory": 1, "start": 100, "amplitude": 1}])";

TEST(OutputFiles, AFailedRunLeavesNoFileBehind) {
  const std::string folder = FreshFolder("failed");
  const std::string chain = OutputPath("late.json");
  WriteFile(chain, LateSource);
  const ToolRun run = RunVelk({"eval", chain, "--times", "1,2", "-f", "csv", "-o", folder + "/values.csv",
                               "--plot", folder + "/curve.svg", "--log-y"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("no positive value to draw"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(folder), std::vector<std::string>{});
}

// A device that fills up (files bounded at 2 kB): the CSV's write and the
// plot's, which PLplot does not report, are failures (exit status 1), and
// neither file nor temporary is left.
TEST(OutputFiles, AFullDeviceIsAFailureAndLeavesNothing) {
  const std::string folder = FreshFolder("full");
  constexpr std::size_t FileBytes = 2048;
  const ToolRun csv = RunVelkLimited({"eval", "examples/source.json", "--times", "lin:1:100:200", "-f",
                                      "csv", "-o", folder + "/values.csv"},
                                     std::size_t{1} << 30, FileBytes);
  EXPECT_EQ(csv.status, 1) << csv.err;
  EXPECT_NE(csv.err.find("writing " + folder + "/values.csv failed"), std::string::npos) << csv.err;
  EXPECT_EQ(Listing(folder), std::vector<std::string>{});
  const ToolRun plot = RunVelkLimited({"eval", "examples/source.json", "--times", "lin:1:100:200",
                                       "-o", "/dev/null", "--plot", folder + "/curve.svg"},
                                      std::size_t{1} << 30, FileBytes);
  EXPECT_EQ(plot.status, 1) << plot.err;
  EXPECT_NE(plot.err.find("was not written completely"), std::string::npos) << plot.err;
  EXPECT_EQ(Listing(folder), std::vector<std::string>{});
}

// A file that is replaced keeps its permissions.
TEST(OutputFiles, AReplacedFileKeepsItsPermissions) {
  const std::string folder = FreshFolder("replaced");
  const std::string target = folder + "/values.csv";
  WriteFile(target, "old values\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "2", "-f", "csv", "-o", target});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile(target), "old values\n");
}

TEST(OutputFiles, AFailedRunKeepsWhatStoodThereBefore) {
  const std::string folder = FreshFolder("kept");
  WriteFile(folder + "/values.csv", "old values\n");
  WriteFile(folder + "/curve.svg", "old plot\n");
  const std::string chain = OutputPath("late.json");
  WriteFile(chain, LateSource);
  const ToolRun run = RunVelk({"eval", chain, "--times", "1,2", "-f", "csv", "-o", folder + "/values.csv",
                               "--plot", folder + "/curve.svg", "--log-y"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(folder + "/values.csv"), "old values\n");
  EXPECT_EQ(ReadFile(folder + "/curve.svg"), "old plot\n");
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"curve.svg", "values.csv"}));
}

TEST(OutputFiles, RefusedInputLeavesNoFile) {
  const std::string folder = FreshFolder("refused");
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"eval", {"eval", "tests/tool/data/zero-dispersivity.json", "--times", "10", "-o", folder + "/a.csv",
                "--plot", folder + "/a.png"}},
      {"batch", {"batch", "tests/tool/data/zero-dispersivity-batch.json", "--times", "10", "-o",
                 folder + "/b.csv"}},
      {"fit", {"fit", "tests/tool/data/no-such.csv", "examples/fit-leg.json", "-o", folder + "/c.txt",
               "--plot", folder + "/c.svg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RunVelk(c.arguments).status, 2);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{});
  }
}

TEST(OutputFiles, ASuccessfulRunLeavesExactlyItsOutputs) {
  const std::string folder = FreshFolder("done");
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "2,5", "-f", "csv", "-o",
                               folder + "/values.csv", "--plot", folder + "/curve.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"curve.svg", "values.csv"}));
  EXPECT_EQ(ParseCsv(ReadFile(folder + "/values.csv")).size(), 3u);
  struct stat status {};
  ASSERT_EQ(stat((folder + "/values.csv").c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "the output keeps a new file's permissions";
}

// SIGTERM during a long batch: the temporary goes with the process.
TEST(OutputFiles, ATerminatedRunRemovesItsTemporary) {
  const std::string folder = FreshFolder("terminated");
  std::string chains = "[";
  for (int i = 0; i < 20000; ++i) chains += std::string(i ? "," : "") + ReadFile(VELK_SOURCE_DIR "/examples/source-leg-divisor.json");
  WriteFile(OutputPath("many.json"), chains + "]");
  std::vector<std::string> argv = {VELK_TOOL_PATH, "batch", OutputPath("many.json"), "--times",
                                   "lin:1:100:2000", "--threads", "1", "-o", folder + "/all.csv"};
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ), 0);
  // Wait until the temporary exists (a generous guard: 60 s).
  bool started = false;
  for (int poll = 0; poll < 60000 && !started; ++poll) {
    started = !Listing(folder).empty();
    if (!started) usleep(1000);
  }
  ASSERT_TRUE(started);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the batch finished before SIGTERM reached it";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Listing(folder), std::vector<std::string>{});
}

}  // namespace
