// The fatal report: a solubility-limited source that is not the first record
// ends the process with three fixed texts and exit status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/evaluate.h"
#include "support/path_lists.h"

namespace {

using namespace velk_test;

// The evaluations that should end the process run in a forked child, so the test program survives
// to inspect the exit status and the text written to standard error. The child sends that stream
// into a pipe, and the parent reads it to the end before collecting the status. Evaluations
// expected to return normally are called directly in the test process.
struct ChildRun {
  bool exited;
  int status;
  std::string standardError;
};

// Runs `call` in a child process and collects its standard error stream.
ChildRun RunInChild(const std::function<void()>& call) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {false, -1, "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    call();
    // Reached only if no report ended the process; 42 cannot be mistaken for the expected status
    // 1, and _exit skips the exit handlers inherited from the test program.
    _exit(42);  // the call returned
  }
  // The parent must give up its own write end, or the read loop would never see the end of the
  // stream.
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // An exit code exists only after a normal exit; a child ended by a signal gives false and -1.
  return {WIFEXITED(status) != 0, WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Compared in full, so the space before the first line break and the one before the dots matter.
const char kReport[] =
    "run-time error \n"
    "solubility limited source decay must be first path\n"
    " ...exiting to system...\n";

const PathList kMisplaced = Chain({Source(0.1, 0, 2, 0, 3), SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)});

TEST(FatalReport, AMisplacedSolubilitySourceEndsTheProcess) {
  const struct {
    const char* label;
    PathList chain;
    int32_t method;
  } cases[] = {
      {"after a source", kMisplaced, VELK_DIRECT_SUM},
      {"before the method is tested", kMisplaced, 7},
      {"after an undefined start time, which triggers nothing",
       Chain({Source(0.1, 0, 2, NAN, 3), SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)}),
       VELK_DIRECT_SUM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ChildRun run = RunInChild([&] {
      Contour contour;
      contour.method = c.method;
      // A positive node count selects the contour mode; with zero nodes the misplaced record would
      // act as a divisor.
      contour.terms = 8;
      Evaluate(c.chain, 10, contour);
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardError, kReport);
  }
}

TEST(FatalReport, TheBatchEntryReportsToo) {
  const ChildRun run = RunInChild([] { EvaluateInBatch(kMisplaced, 10); });
  // Status 1 also implies a normal exit, since RunInChild gives -1 otherwise.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, kReport);
}

TEST(FatalReport, IsNotReachedWhenAnEarlierRecordEndsTheEvaluationOrInTheClosedForm) {
  const PathList lateStart = Chain({Source(0.1, 0, 2, 20, 3), SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)});
  // The first source starts at 20, after time 10, so the walk ends with zero before it meets the
  // second record.
  EXPECT_EQ(Evaluate(lateStart, 10), 0.0);
  Contour closedForm;
  closedForm.terms = 0;
  // In the closed form the record is a divisor by its element 2.
  EXPECT_DOUBLE_EQ(Evaluate(kMisplaced, 10, closedForm),
                   Evaluate(Source(0.1, 0, 2, 0, 3), 10, closedForm) / 0.3);
}

}  // namespace
