// Concurrent calls: many threads evaluate the same read-only chains, each
// into its own results, and every result is bit-identical to the result of
// the same call made on one thread.  Run under ThreadSanitizer in CI
// (scripts/jobs/threads.sh), where a data race fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/path_lists.h"
#include "support/robustness.h"
#include "support/tolerance.h"
#include "velk_eng.h"

namespace {

using namespace velk_test;

// One call on shared inputs: Manypath, or ManypathArray over `rows` chains
// laid out at a stride of the chain's length, at all of `times`.
struct SharedCall {
  std::string label;
  const PathList* list;
  const uint16_t* count;
  std::vector<double> times;  // Manypath uses times[0]
  Mode mode;
  int32_t rows;               // 0: Manypath
};

// The shared inputs: never written by anyone once the threads start.
struct SharedInputs {
  PathList source = Source(0.1, 0.02, 2, 3, 3);
  PathList chain = Chain({Source(0.1, 0.02, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10), Divisor(2)});
  PathList solubility = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  // Row 0 has no amplitude (element 6 is 0); row 1 is a source and a leg.
  PathList twoRows = Chain({Source(0.1, 0.02, 2, 0, 0), Source(0.1, 0, 2, 0, 0),
                            Source(0.1, 0.02, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10)});
  uint16_t sourceCount = CountOf(source);
  uint16_t chainCount = CountOf(chain);
  uint16_t solubilityCount = CountOf(solubility);
  uint16_t rowLength = 14;  // each row of twoRows is 14 elements
};

std::vector<SharedCall> Calls(const SharedInputs& in) {
  std::vector<SharedCall> calls;
  for (const Mode& mode : AllModes()) {
    const std::string m = std::string(" [") + mode.label + "]";
    calls.push_back({"delayed source" + m, &in.source, &in.sourceCount, {10}, mode, 0});
    calls.push_back({"source, leg, divisor" + m, &in.chain, &in.chainCount, {7}, mode, 0});
    calls.push_back({"solubility, two passes" + m, &in.solubility, &in.solubilityCount,
                     {28.72222222222222}, mode, 0});
    calls.push_back({"solubility, batch" + m, &in.solubility, &in.solubilityCount,
                     {3, 10, 28.72222222222222}, mode, 1});
    calls.push_back({"zero row and chain, batch" + m, &in.twoRows, &in.rowLength,
                     {0.5, 10, 40}, mode, 2});
  }
  return calls;
}

// The results of one call, appended to `out`.
void RunCall(const SharedCall& call, std::vector<double>& out) {
  const Contour& c = call.mode.contour;
  if (call.rows == 0) {
    out.push_back(Manypath(call.times[0], c.shift, c.aspect, c.scale, c.method, c.terms,
                           call.count, 0, call.list->data()));
    return;
  }
  const size_t cells = static_cast<size_t>(call.rows) * call.times.size();
  std::vector<double> results(cells, -1.0);
  const int32_t stride = call.rows == 1 ? static_cast<int32_t>(call.list->size()) : 14;
  const double returned =
      ManypathArray(call.times.data(), c.shift, c.aspect, c.scale, c.method, c.terms,
                    call.count, 0, call.list->data(), call.rows,
                    static_cast<int32_t>(call.times.size()), stride, results.data());
  out.insert(out.end(), results.begin(), results.end());
  out.push_back(returned);
}

TEST(Concurrency, ThreadsOnSharedChainsGiveTheSingleThreadedBits) {
  const SharedInputs inputs;
  const std::vector<SharedCall> calls = Calls(inputs);

  std::vector<std::vector<double>> reference(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) RunCall(calls[i], reference[i]);

  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  // results[t][round][call]
  std::vector<std::vector<std::vector<std::vector<double>>>> results(
      kThreads, std::vector<std::vector<std::vector<double>>>(
                    kRounds, std::vector<std::vector<double>>(calls.size())));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the calls from its own offset, so that different
        // calls overlap in time.
        for (size_t k = 0; k < calls.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t) * 7) % calls.size();
          RunCall(calls[i], results[t][round][i]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < calls.size(); ++i) {
        const std::vector<double>& got = results[t][round][i];
        ASSERT_EQ(reference[i].size(), got.size()) << calls[i].label;
        for (size_t j = 0; j < got.size(); ++j) {
          EXPECT_TRUE(SameBits(reference[i][j], got[j]))
              << calls[i].label << ", value " << j << ", thread " << t << ", round " << round
              << ": " << Describe(got[j]) << " against " << Describe(reference[i][j]);
        }
      }
    }
  }
  // The reference itself must be a set of real evaluations.
  EXPECT_GE(reference[0][0], VELK_RESULT_FLOOR);
}

}  // namespace
