// No accurate evaluation allocates memory, in double or quad precision, with
// or without derivatives (support/allocation_counter.cpp counts every
// allocation the shared library makes).  The batch entry is left out: it
// starts its worker threads.
#include <gtest/gtest.h>

#include <vector>

#include "support/allocation_counter.h"
#include "velk.h"

namespace {

using velk_test::AllocationsDuring;

// Every allocation check here has the same shape: the result buffers are sized first, then
// AllocationsDuring runs only the library calls and returns the number of allocations it saw. The
// single-substance chains go through the plain and the gradient entry, the decay chains through
// their own pair, and those counts must be 0. The last test turns the check round on the batch
// entry, where the count must be above 0.
struct AllocationCase {
  const char* label;
  std::vector<double> chain;
};

// Each list is chosen for the evaluation path its label names, so a new path needs a row of its
// own. The matrix leg's final 0 is its depth, which stands for an unlimited matrix.
const AllocationCase Cases[] = {
    {"closed form", {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10}},
    {"contour, two legs", {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 0.1, 1.5, 0, 5}},
    {"quad precision, steep legs",
     {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.05, 1, 0.01, 10, 1, 7, 2, 0.01, 1.5, 0, 5}},
    {"solubility-limited plateau", {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1, 1, 7, 1, 0.5, 1, 0.01, 10}},
    {"matrix diffusion", {0, 7, 0.1, 0, 2, 0, 3, 101, 12, 1, 0.5, 1.5, 0.01, 10, 1e-3, 0.05, 1e-3, 1, 0}}};

TEST(AccurateAllocation, EvaluationsAllocateNothing) {
  // Without the counter in place a count of 0 would prove nothing, so the test is skipped rather
  // than passed.
  if (!velk_test::AllocationCounterInstalled()) GTEST_SKIP() << "the sanitizer's allocator is in use";
  const double times[4] = {2, 8, 20, 100};
  for (const AllocationCase& c : Cases) {
    const int n = static_cast<int>(c.chain.size());
    // These vectors allocate, so they must be built before the counted lambda. A gradient row
    // holds one derivative per list element and time: the 14-element closed form at 4 times needs
    // 56.
    std::vector<double> values(4), errors(4), gradients(4 * n), gradientErrors(4 * n), slopes(4);
    EXPECT_EQ(AllocationsDuring([&] {
                velk_evaluate(c.chain.data(), n, times, 4, 0, values.data(), errors.data());
              }),
              0)
        << c.label;
    EXPECT_EQ(AllocationsDuring([&] {
                velk_evaluate_gradient(c.chain.data(), n, times, 4, 0, values.data(), errors.data(),
                                       gradients.data(), gradientErrors.data(), slopes.data(),
                                       nullptr);
              }),
              0)
        << c.label;
  }
}

// A decay chain: one member (its first-order chain), three with a steep
// leg (quad precision) and nearly equal members, with their derivatives.
TEST(AccurateAllocation, DecayChainsAllocateNothing) {
  if (!velk_test::AllocationCounterInstalled()) GTEST_SKIP() << "the sanitizer's allocator is in use";
  const std::vector<std::vector<double>> chains = {
      {-103, 9, 1, 0, 1, 1e-3, 1, 1e-2, 1, 103, 6, 1, 0.5, 10, 1},
      {-103, 17, 3, 5, 1, 1e-3, 1, 1e-2, 1, 1e-3, 0, 1e-2, 1, 2e-1, 0, 1e-2, 1,
       103, 8, 1, 0.01, 10, 1, 1, 2, -1, 3, 2}};
  const double times[4] = {2, 8, 20, 100};
  for (const std::vector<double>& chain : chains) {
    // Element 2 of a decay chain's source is its member count, here 1 and then 3.
    const int n = static_cast<int>(chain.size()), members = static_cast<int>(chain[2]);
    // Results are laid out by member, then time, then element: 3 members, 4 times and 28 elements
    // give 336 derivatives.
    std::vector<double> values(4 * members), errors(4 * members), gradients(4 * members * n),
        gradientErrors(4 * members * n), slopes(4 * members), slopeErrors(4 * members);
    // Both entries run under one count, so an allocation in either fails the chain.
    EXPECT_EQ(AllocationsDuring([&] {
                velk_evaluate_decay_chain(chain.data(), n, times, 4, 0, values.data(), errors.data());
                velk_evaluate_decay_chain_gradient(chain.data(), n, times, 4, 0, values.data(),
                                                   errors.data(), gradients.data(),
                                                   gradientErrors.data(), slopes.data(),
                                                   slopeErrors.data());
              }),
              0)
        << members << " members";
  }
}

TEST(AccurateAllocation, TheCounterCountsTheBatchThreads) {
  if (!velk_test::AllocationCounterInstalled()) GTEST_SKIP() << "the sanitizer's allocator is in use";
  const std::vector<double>& chain = Cases[0].chain;
  const double times[1] = {10};
  double values[2], errors[2];
  std::vector<double> rows = chain;
  rows.insert(rows.end(), chain.begin(), chain.end());
  // A count above 0 shows that the counter does see the library's allocations; otherwise the zeros
  // above could come from a counter that counts nothing.
  EXPECT_GT(AllocationsDuring([&] {
              velk_evaluate_batch(rows.data(), 2, 14, nullptr, times, 1, 0, 2, values, errors, nullptr);
            }),
            0);
}

}  // namespace
