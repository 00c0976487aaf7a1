// The batch entry in a process short of address space: the workers that
// cannot be started are done without, and every row still equals its single
// call.  The limit is set in a forked child, so the test process keeps its
// own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "velk.h"

namespace {

// The child's work, where the test runs: on Linux, without the sanitizers.
#if defined(__linux__) && !defined(VELK_SANITIZED)
// More workers than the limit leaves room for: each thread's stack alone
// takes 8 MiB of address space.
constexpr int Threads = 64;
constexpr int Rows = 128;
// Address space granted beyond what the child already uses: room for a few
// thread stacks, not for 64.
constexpr long HeadroomBytes = 48L << 20;

// The child's exit codes.
constexpr int ChildPassed = 0;
constexpr int ChildLimitRefused = 2;
constexpr int ChildRowsDiffer = 3;
constexpr int ChildStatusWrong = 4;

long AddressSpaceInUse() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib < 0 ? -1 : kib * 1024;
}

int Child() {
  const double row[14] = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10};
  const double times[3] = {2, 10, 30};
  std::vector<double> rows, single(3), singleErrors(3);
  for (int r = 0; r < Rows; ++r) rows.insert(rows.end(), row, row + 14);
  std::vector<double> values(Rows * 3), errors(Rows * 3);
  std::vector<int> status(Rows, 99);
  if (velk_evaluate(row, 14, times, 3, 0, single.data(), singleErrors.data()) != VELK_OK)
    return ChildStatusWrong;
  const long inUse = AddressSpaceInUse();
  const rlimit limit{static_cast<rlim_t>(inUse + HeadroomBytes),
                     static_cast<rlim_t>(inUse + HeadroomBytes)};
  if (inUse < 0 || setrlimit(RLIMIT_AS, &limit) != 0) return ChildLimitRefused;
  const int batchStatus = velk_evaluate_batch(rows.data(), Rows, 14, nullptr, times, 3, 0, Threads,
                                              values.data(), errors.data(), status.data());
  if (batchStatus != VELK_OK) return ChildStatusWrong;
  for (int r = 0; r < Rows; ++r) {
    if (status[r] != VELK_OK) return ChildStatusWrong;
    if (std::memcmp(&values[r * 3], single.data(), 3 * sizeof(double)) != 0 ||
        std::memcmp(&errors[r * 3], singleErrors.data(), 3 * sizeof(double)) != 0)
      return ChildRowsDiffer;
  }
  return ChildPassed;
}
#endif

TEST(ResourceLimits, BatchUnderAnAddressSpaceLimitGivesEveryRow) {
#if !defined(__linux__)
  GTEST_SKIP() << "address-space limits are set through Linux's setrlimit";
#elif defined(VELK_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Child());
  int waitStatus = 0;
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(waitStatus)) << "the child ended by signal " << WTERMSIG(waitStatus);
  EXPECT_EQ(WEXITSTATUS(waitStatus), ChildPassed);
#endif
}

}  // namespace
