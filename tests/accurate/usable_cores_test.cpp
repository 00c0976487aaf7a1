// "Every core" for the batch entry is the cores the process may run on: with
// the affinity mask narrowed to n of the allowed processors, the count is n,
// whatever the machine has.
#include <gtest/gtest.h>

#include <sched.h>

#include "api/usable_cores.h"

namespace {

// The first `wanted` processors of `allowed`.
cpu_set_t FirstProcessors(const cpu_set_t& allowed, int wanted) {
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  return chosen;
}

TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(velk::accurate::UsableCores(), CPU_COUNT(&allowed));
  for (int wanted : {1, 2}) {
    if (wanted > CPU_COUNT(&allowed)) continue;
    const cpu_set_t narrowed = FirstProcessors(allowed, wanted);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    const int counted = velk::accurate::UsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(counted, wanted) << wanted << " processors allowed";
  }
}

}  // namespace
