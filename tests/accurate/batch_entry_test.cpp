// The batch entry: every row exactly what velk_evaluate gives for it, bit for
// bit, whatever the number of threads; a refused row does not disturb the
// others.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "velk.h"

namespace {

// The tests lay several path lists end to end at a fixed stride and compare the batch entry's
// results with those of velk_evaluate on the same rows. Rows supplies the shared input, one row of
// which is refused on purpose, and Times the shared times. Results come back row by row, so row
// r's values start at r * TimeCount. The remaining tests cover rows that end before the stride and
// arguments that are refused as a whole.
constexpr int Stride = 21;
constexpr int TimeCount = 7;

// Rows of one length (21 elements): source, two legs (or a leg and divisors).
std::vector<double> Rows() {
  // Divisor records with a stated length above their usual 3 fill the shorter rows up to the
  // stride: in the second row 7 + 7 + 3 + 4 makes 21.
  const double rows[][Stride] = {
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 0.1, 1.5, 0, 5},
      {0, 7, 0.01, 0.001, 1, 2, 1, 1, 7, 0.5, 0.05, 2, 0, 20, -1, 3, 2, -1, 4, 1, 0},
      {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1, 1, 7, 1, 1, 1, 0, 10, -1, 4, 2, 0},
      {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0, 1, 0.01, 10, -1, 7, 2, 0, 0, 0, 0},  // dispersivity 0
      {0, 7, 1, 0, 1, 0, 1, 1, 7, 4, 1, 1, 0, 10, 1, 7, 4, 1, 1, 0, 10}};
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row, row + Stride);
  return flat;
}

const double Times[TimeCount] = {0.5, 2, 5, 10, 20, 50, 200};

TEST(BatchEntry, RowsEqualSingleCallsBitForBitOnAnyThreadCount) {
  const std::vector<double> rows = Rows();
  const int rowCount = static_cast<int>(rows.size() / Stride);
  std::vector<double> reference(rowCount * TimeCount), referenceErrors(rowCount * TimeCount);
  std::vector<int> referenceStatus(rowCount);
  // One call per row gives the reference; with 5 rows and 7 times, row 3 writes elements 21 to 27.
  for (int r = 0; r < rowCount; ++r)
    referenceStatus[r] = velk_evaluate(&rows[r * Stride], Stride, Times, TimeCount, 0,
                                       &reference[r * TimeCount], &referenceErrors[r * TimeCount]);
  // The comparison below covers a refused row only while this one, with dispersivity 0, is still
  // refused.
  ASSERT_EQ(referenceStatus[3], VELK_ERROR_ZERO_DISPERSIVITY);
  for (int threads : {1, 2, 3, 0}) {
    std::vector<double> values(rowCount * TimeCount), errors(rowCount * TimeCount);
    // 99 is a filler, so an entry the batch leaves unwritten shows up as a mismatch.
    std::vector<int> status(rowCount, 99);
    // The return is 1 here, with one row of the five refused.
    EXPECT_EQ(velk_evaluate_batch(rows.data(), rowCount, Stride, nullptr, Times, TimeCount, 0,
                                  threads, values.data(), errors.data(), status.data()),
              1);
    EXPECT_EQ(status, referenceStatus) << threads << " threads";
    // Bit for bit, NaNs of the refused row included.
    EXPECT_EQ(std::memcmp(values.data(), reference.data(), values.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(errors.data(), referenceErrors.data(), errors.size() * sizeof(double)), 0);
  }
}

TEST(BatchEntry, RowLengthsShorterThanTheStride) {
  const std::vector<double> rows = Rows();
  // The stride still places the second row at element 21; the length only says where reading of
  // row 0 stops, after its source and first leg.
  const int lengths[2] = {14, 21};  // row 0 without its second leg
  std::vector<double> values(2 * TimeCount), errors(2 * TimeCount), single(TimeCount), e(TimeCount);
  ASSERT_EQ(velk_evaluate_batch(rows.data(), 2, Stride, lengths, Times, TimeCount, 0, 2,
                                values.data(), errors.data(), nullptr),
            VELK_OK);
  velk_evaluate(rows.data(), 14, Times, TimeCount, 0, single.data(), e.data());
  for (int i = 0; i < TimeCount; ++i) EXPECT_EQ(values[i], single[i]);
}

TEST(BatchEntry, BadArgumentsWriteNothing) {
  const std::vector<double> rows = Rows();
  // The 7 is a marker: it must survive all three refused calls below.
  double values[TimeCount] = {7}, errors[TimeCount];
  EXPECT_EQ(velk_evaluate_batch(rows.data(), -1, Stride, nullptr, Times, TimeCount, 0, 0, values,
                                errors, nullptr),
            VELK_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(velk_evaluate_batch(nullptr, 1, Stride, nullptr, Times, TimeCount, 0, 0, values,
                                errors, nullptr),
            VELK_ERROR_BAD_ARGUMENT);
  // A stride of 3 cannot hold even a first-order source, which takes 7 elements.
  EXPECT_EQ(velk_evaluate_batch(rows.data(), 1, 3, nullptr, Times, TimeCount, 0, 0, values,
                                errors, nullptr),
            VELK_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(values[0], 7);
  // No rows is a valid request, and the output pointers may then be null.
  EXPECT_EQ(velk_evaluate_batch(rows.data(), 0, Stride, nullptr, Times, TimeCount, 0, 0, nullptr,
                                nullptr, nullptr),
            VELK_OK);
}

}  // namespace
