// ManypathArray: the result matrix, the row test, the row stride, and cells
// that are those of Manypath.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

// Each test lays out chains of equal length as rows of one matrix, passes it to ManypathArray and
// compares the returned cells with single evaluations or with exact special values. MakeBatch
// fills the row padding with values that are not numbers, and RunBatch surrounds the result block
// with guard cells, so a read or write outside the intended elements can show up in the
// comparisons. The guard value also fills the result block before the call, which lets a test
// recognise cells that were left untouched.
constexpr double kGuard = -7777.0;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A matrix of chains of one element count, rows padded to `stride` elements
// with values that are not numbers (a read of the padding would show).
struct Batch {
  std::vector<double> rows;
  // One count serves every row, so all chains of a batch must have the same number of elements.
  uint16_t length;
  int32_t stride;
  int32_t rowCount;
};

// Needs at least one chain, and a stride no smaller than the chain length; with a shorter stride
// the copies would overlap and the last could run past the end of the matrix.
Batch MakeBatch(const std::vector<PathList>& chains, int32_t stride) {
  Batch b{std::vector<double>(chains.size() * stride, NaN),
          static_cast<uint16_t>(chains.front().size()), stride,
          static_cast<int32_t>(chains.size())};
  for (size_t r = 0; r < chains.size(); ++r) {
    // Row r starts at r * stride: with stride 14 and chains of 10 elements, row 1 fills elements
    // 14 to 23, and 24 to 27 stay undefined.
    std::copy(chains[r].begin(), chains[r].end(), b.rows.begin() + r * stride);
  }
  return b;
}

// Results with a guard cell on each side; returns the inner cells.
struct Results {
  std::vector<double> cells;
  double returned;
  // The times of one row lie next to each other, behind the leading guard: with three times, row 1
  // and time 2 are at 1 + 3 + 2 = 6.
  double Cell(int32_t r, int32_t i, int32_t timeCount) const { return cells[1 + r * timeCount + i]; }
};

Results RunBatch(const Batch& b, const std::vector<double>& times, const Contour& c,
                 int32_t timeCount, int32_t rowCount) {
  // The size comes from the full batch and time list, not from the counts passed to the call. A
  // count of 0 or -1 therefore still leaves a whole block of guards to inspect, but a larger count
  // than the batch holds must not be passed.
  Results out{std::vector<double>(2 + b.rowCount * times.size(), kGuard), 0.0};
  out.returned = ManypathArray(times.data(), c.shift, c.aspect, c.scale, c.method, c.terms,
                               &b.length, 0, b.rows.data(), rowCount, timeCount, b.stride,
                               out.cells.data() + 1);
  return out;
}

Results RunBatch(const Batch& b, const std::vector<double>& times, const Contour& c) {
  return RunBatch(b, times, c, static_cast<int32_t>(times.size()), b.rowCount);
}

const std::vector<double> kTimes = {2, 10, 40};

TEST(Batch, NoRowsOrNoTimesWriteNothing) {
  const Batch b = MakeBatch({Chain({Source(0.1, 0, 2, 0, 3), Divisor(2)})}, 10);
  for (int32_t count : {0, -1}) {
    const Results noRows = RunBatch(b, kTimes, Contour{}, 3, count);
    // Here the row count is valid and only the time count is empty or negative, so each of the two
    // counts is tested alone.
    const Results noTimes = RunBatch(b, kTimes, Contour{}, count, 1);
    for (double cell : noRows.cells) EXPECT_EQ(cell, kGuard);
    for (double cell : noTimes.cells) EXPECT_EQ(cell, kGuard);
    // The first result cell held the guard before the call, so the guard is what comes back when
    // nothing is written.
    EXPECT_EQ(noRows.returned, kGuard) << "the old element 0 is returned";
    EXPECT_EQ(noTimes.returned, kGuard);
  }
}

TEST(Batch, ARowWithoutAmplitudeIsZerosAndTheRestAreTheirChains) {
  const PathList valid = Chain({Source(0.1, 0, 2, 0, 3), Divisor(2)});
  PathList silent = valid;
  // Element 6 is the amplitude of the leading source; zero makes the whole row zero without
  // affecting the next row.
  silent[6] = 0;
  const Batch b = MakeBatch({silent, valid}, 14);
  const Results out = RunBatch(b, kTimes, Contour{});
  for (int32_t i = 0; i < 3; ++i) {
    // A bit comparison is needed because an ordinary comparison treats negative zero and positive
    // zero as equal.
    EXPECT_TRUE(SameBits(out.Cell(0, i, 3), 0.0)) << "positive zero";
    EXPECT_TRUE(SameBits(out.Cell(1, i, 3), Evaluate(valid, kTimes[i])));
  }
  // The return value is that of row 0 at the first time, here the row without amplitude.
  EXPECT_TRUE(SameBits(out.returned, 0.0));
  EXPECT_EQ(out.cells.front(), kGuard);
  EXPECT_EQ(out.cells.back(), kGuard);
}

TEST(Batch, SpecialResultsStayInTheirCells) {
  const PathList valid = Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0.5, 1, 0, 10)});
  const PathList zeroDispersivity = Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0, 1, 0, 10)});
  PathList silent = valid;
  // A negative amplitude is handled like a zero one.
  silent[6] = -1;
  const Batch b = MakeBatch({valid, zeroDispersivity, silent}, 14);

  const Results contour = RunBatch(b, kTimes, Contour{});
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameBits(contour.Cell(0, i, 3), Evaluate(valid, kTimes[i])));
    EXPECT_EQ(contour.Cell(1, i, 3), VELK_ZERO_DISPERSIVITY);
    EXPECT_EQ(contour.Cell(2, i, 3), 0.0);
  }
  EXPECT_TRUE(SameBits(contour.returned, contour.Cell(0, 0, 3)));

  Contour negative;
  // A negative node count is refused for each row that has an amplitude. The row without one still
  // gives zero, because element 6 is tested before the node count.
  negative.terms = -1;
  const Results refused = RunBatch(b, kTimes, negative);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(refused.Cell(0, i, 3), VELK_NEGATIVE_TERM_COUNT);
    EXPECT_EQ(refused.Cell(1, i, 3), VELK_NEGATIVE_TERM_COUNT);
    EXPECT_EQ(refused.Cell(2, i, 3), 0.0);
  }
}

// Without a solubility-limited source every cell is bit for bit the value of
// Manypath for the same time and row, in every mode.
TEST(Batch, CellsAreThoseOfManypath) {
  // The chains have 7, 17, 17 and 21 elements, so none reaches the common length of 24 by itself.
  const std::vector<PathList> chains = {
      Chain({Source(0.1, 0.01, 2, 1, 3)}),
      Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10), Divisor(2)}),
      Chain({Divisor(3), Source(0.2, 0.01, 2, 3, 1), Leg(2, 1, 2, 0, 20)}),
      Chain({Source(0.05, 0, 1, 0, 1), Leg(1, 0.5, 1, 0, 5), Leg(1, 1, 1, 0.001, 10)}),
  };
  // One element count for all: each chain is closed by a divisor by 1 whose
  // record covers the rest of the row.
  std::vector<PathList> padded = chains;
  for (PathList& c : padded) {
    // For the 7-element chain the closing divisor gets length 17, so its record ends exactly at 24
    // and the walk never takes the zero fill for further records.
    const double rest = static_cast<double>(24 - c.size());
    c.insert(c.end(), {-1, rest, 1});
    c.resize(24, 0.0);
  }
  const Batch b = MakeBatch(padded, 27);
  const std::vector<double> times = {0.5, 3, 12, 30, 100};
  for (int32_t method : {VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE}) {
    // Zero nodes selects the closed form, which refuses the chain with two legs; the batch must
    // then give that same special result.
    for (int32_t terms : {0, 1, 7, 20, 64, 300}) {
      Contour c;
      c.method = method;
      c.terms = terms;
      const Results out = RunBatch(b, times, c);
      for (int32_t r = 0; r < b.rowCount; ++r) {
        for (int32_t i = 0; i < 5; ++i) {
          const uint16_t length = b.length;
          const double single = Manypath(times[i], c.shift, c.aspect, c.scale, method, terms,
                                         &length, 0, b.rows.data() + r * b.stride);
          // Without this check, a badly padded row would pass unnoticed, since both entry points
          // would agree on the malformed result.
          ASSERT_NE(single, VELK_MALFORMED_PATH_LIST);
          EXPECT_TRUE(SameBits(out.Cell(r, i, 5), single))
              << "method " << method << " terms " << terms << " row " << r << " time " << i;
        }
      }
    }
  }
}

}  // namespace
