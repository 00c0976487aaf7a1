// The contour's nodes are computed once per evaluation and once per batch, for
// all its cells and passes (up to a bound on the node count, on the fly
// beyond it).  The cells must still be bit for bit those of Manypath, and
// where the plain evaluation of the test support applies (no
// solubility-limited source), bit for bit its sums: rows that end at their
// first node before any node is computed, rows with one and two passes, node
// counts on both sides of the bound, every method.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/reference_inversion.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

// One element count for all rows: each chain is closed by a divisor of 1
// that covers the elements up to it (a longer record's extra elements are
// skipped), so that every row is a well-formed chain of kRowLength elements.
constexpr int32_t kRowLength = 24;

PathList Padded(PathList chain) {
  const int32_t rest = kRowLength - static_cast<int32_t>(chain.size());
  PathList closing(rest, 0.0);
  closing[0] = -1;
  closing[1] = rest;
  closing[2] = 1;
  chain.insert(chain.end(), closing.begin(), closing.end());
  return chain;
}

struct RowCase {
  const char* label;
  PathList chain;
  bool valuedAtLateTimes;  // a computed positive value at t = 28.7222 and 60
  bool hasReference;       // the plain evaluation applies after the start time
  double startTime;
};

// Rows whose first cells end at node 0 come first, so that a later cell is
// the first to need the nodes.  The solubility-limited sources have an
// excess that outlasts their start time, where both entry points decide the
// regime and the depletion time alike (23.7222...): two passes from then on.
const std::vector<RowCase> kRows = {
    {"source starting after the early times", Chain({Source(0.05, 0.05, 2, 11, 1.5)}), true, true,
     11},
    {"leg of dispersivity 0", Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0, 1, 0, 10)}), false, false,
     0},
    {"source", Chain({Source(0.1, 0.01, 2, 0, 3)}), true, true, 0},
    {"source, leg", Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10)}), true, true, 0},
    {"two legs", Chain({Source(0.05, 0, 1, 0, 1), Leg(1, 0.5, 1, 0, 5), Leg(1, 1, 1, 0.001, 10)}),
     true, true, 0},
    {"solubility source", Chain({SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)}), true, false,
     5},
    {"solubility source, leg",
     Chain({SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1), Leg(2, 0.5, 1, 0, 4)}), true, false,
     5},
};

// Before every start time, between the starts and the depletion time, and
// after it.
const std::vector<double> kTimes = {2, 10, 28.7222, 60};

TEST(BatchSharedNodes, CellsAreThoseOfManypathOnBothSidesOfTheTableBound) {
  std::vector<double> rows;
  for (const RowCase& row : kRows) {
    const PathList padded = Padded(row.chain);
    rows.insert(rows.end(), padded.begin(), padded.end());
  }
  const int32_t rowCount = static_cast<int32_t>(kRows.size());
  const int32_t timeCount = static_cast<int32_t>(kTimes.size());
  const uint16_t length = kRowLength;
  const Contour shapes[] = {{0, 1, 8, VELK_DIRECT_SUM, 20}, {0.2, 0.7, 11, VELK_DIRECT_SUM, 20}};
  for (const Contour& shape : shapes) {
    for (int32_t method : {VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE}) {
      for (int32_t terms : {1, 2, 20, 64, 127, 128, 129, 300}) {
        std::vector<double> results(rows.size(), -12345.0);
        ManypathArray(kTimes.data(), shape.shift, shape.aspect, shape.scale, method, terms,
                      &length, 0, rows.data(), rowCount, timeCount, kRowLength, results.data());
        for (int32_t r = 0; r < rowCount; ++r) {
          for (int32_t i = 0; i < timeCount; ++i) {
            const double single = Manypath(kTimes[i], shape.shift, shape.aspect, shape.scale,
                                           method, terms, &length, 0,
                                           rows.data() + r * kRowLength);
            const double cell = results[r * timeCount + i];
            EXPECT_TRUE(SameBits(cell, single))
                << kRows[r].label << ", method " << method << ", N " << terms << ", t "
                << kTimes[i] << ", shift " << shape.shift << ": " << cell << " vs " << single;
            if (kRows[r].hasReference && kTimes[i] > kRows[r].startTime) {
              const double plain =
                  ReferenceInversion(Padded(kRows[r].chain), kTimes[i], shape.shift,
                                     shape.aspect, shape.scale, method, terms);
              EXPECT_TRUE(SameBits(cell, plain))
                  << kRows[r].label << ", method " << method << ", N " << terms << ", t "
                  << kTimes[i] << ", shift " << shape.shift << ": " << cell << " vs plain "
                  << plain;
            }
            // The cells compared are evaluations, not only early results.
            if (kRows[r].valuedAtLateTimes && i >= 2 && terms >= 20) {
              EXPECT_GT(cell, 0.0) << kRows[r].label << ", N " << terms;
            }
          }
        }
      }
    }
  }
}

}  // namespace
