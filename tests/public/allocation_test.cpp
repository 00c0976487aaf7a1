// No evaluation allocates memory: support/allocation_counter.cpp replaces
// the allocation functions in this executable and counts the calls made
// while an evaluation runs, the shared library's own calls included.  A
// sanitizer build keeps its own allocator; there the tests skip themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/path_lists.h"
#include "support/robustness.h"
#include "velk_eng.h"

namespace {

using namespace velk_test;

#define SKIP_IN_SANITIZER_BUILD()                                                   \
  do {                                                                              \
    if (VELK_TEST_SANITIZED) {                                                      \
      GTEST_SKIP() << "the sanitizer's allocator replaces the allocation counter";  \
    }                                                                               \
  } while (0)

// The counter must see what it is meant to see, or the tests below would
// pass for nothing.
TEST(Allocation, CounterSeesEveryKindOfAllocation) {
  SKIP_IN_SANITIZER_BUILD();
  void* volatile sink = nullptr;
  EXPECT_EQ(1, AllocationsDuring([&] { sink = std::malloc(24); }));
  std::free(sink);
  EXPECT_EQ(1, AllocationsDuring([&] { sink = std::calloc(3, 8); }));
  EXPECT_EQ(1, AllocationsDuring([&] { sink = std::realloc(sink, 4096); }));
  std::free(sink);
  EXPECT_GE(AllocationsDuring([&] { sink = new double[5]; }), 1);
  delete[] static_cast<double*>(sink);
  EXPECT_GE(AllocationsDuring([] { std::vector<double> v(10, 1.0); }), 1);
  EXPECT_EQ(0, AllocationsDuring([] {}));
}

// One evaluation of each kind: every mode, both entry points, one pass and
// two, the early results.  `computed` says the result is a value above the
// floor, which shows that the evaluation ran to its end.
struct EvaluationCase {
  const char* label;
  PathList list;
  double time;
  Mode mode;
  bool computed;
};

TEST(Allocation, NoEvaluationAllocates) {
  SKIP_IN_SANITIZER_BUILD();
  const PathList source = Source(0.1, 0.02, 2, 0, 3);
  const PathList delayed = Source(0.1, 0.02, 2, 3, 3);
  const PathList chain = Chain({source, Leg(1, 0.5, 1, 0.01, 10), Divisor(2)});
  const PathList complexBranch = Chain({Source(2, 0, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10)});
  const PathList solubility = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  const PathList depleted = SolubilitySource(0.3, 0.5, 10, 20, 2, 1, 1.5, 1);
  const PathList malformed = {0, 0, 0.1, 0.02, 2, 0, 3};
  const PathList zeroLeg = Chain({source, Leg(1, 0, 1, 0.01, 10)});

  std::vector<EvaluationCase> cases;
  for (const Mode& mode : AllModes()) {
    const bool contour = IsContour(mode.contour);
    cases.push_back({"source", source, 10, mode, true});
    cases.push_back({"delayed source", delayed, 10, mode, true});
    cases.push_back({"source, leg and divisor", chain, 10, mode, true});
    cases.push_back({"source and leg, complex closed-form branch", complexBranch, 10, mode,
                     true});
    cases.push_back({"solubility-limited source, one pass", solubility, 10, mode, contour});
    cases.push_back({"solubility-limited source, two passes", solubility, 28.72222222222222,
                     mode, contour});
    cases.push_back({"solubility-limited source, depleted", depleted, 25, mode, contour});
    cases.push_back({"malformed walk", malformed, 10, mode, false});
    cases.push_back({"zero-dispersivity leg", zeroLeg, 10, mode, !contour});
    cases.push_back({"time before the start", delayed, 1, mode, false});
  }
  cases.push_back({"invalid method", chain, 10, {"method 5", WithNodes(16, 5)}, false});
  cases.push_back({"negative terms", chain, 10, {"terms -1", WithNodes(-1, 0)}, false});

  for (const EvaluationCase& c : cases) {
    const std::string where = std::string(c.label) + " [" + c.mode.label + "]";
    const uint16_t count = CountOf(c.list);
    const Contour& k = c.mode.contour;
    double single = 0.0;
    EXPECT_EQ(0, AllocationsDuring([&] {
                single = Manypath(c.time, k.shift, k.aspect, k.scale, k.method, k.terms, &count,
                                  0, c.list.data());
              }))
        << where << " [Manypath]";
    // The batch's arrays, two rows and two times, are made outside the
    // counted window.
    const std::vector<double> times{c.time, c.time};
    std::vector<double> results(4, -1.0);
    PathList rows(2 * c.list.size());
    std::copy(c.list.begin(), c.list.end(), rows.begin());
    std::copy(c.list.begin(), c.list.end(), rows.begin() + c.list.size());
    EXPECT_EQ(0, AllocationsDuring([&] {
                ManypathArray(times.data(), k.shift, k.aspect, k.scale, k.method, k.terms,
                              &count, 0, rows.data(), 2, 2,
                              static_cast<int32_t>(c.list.size()), results.data());
              }))
        << where << " [ManypathArray]";
    EXPECT_TRUE(IsPermittedResult(single)) << where << ": " << Describe(single);
    if (c.computed) {
      EXPECT_GE(single, VELK_RESULT_FLOOR) << where << ": the evaluation did not run through";
      EXPECT_GE(results[3], VELK_RESULT_FLOOR) << where << ": the batch did not run through";
    }
  }
}

}  // namespace
