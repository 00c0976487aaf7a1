// Bad input, in every mode and through both entry points: special results at
// the edges of their causes, path lists whose walk is malformed or merely
// odd, values that are not numbers or infinite in every position, and batch
// counts that leave the result matrix alone.  (The order of the entry checks
// and the common special results are in entry_checks_test.cpp.)
//
// Every array handed to the library holds exactly the elements that the walk
// reads, so that in the sanitizer build a read past it is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/path_lists.h"
#include "support/robustness.h"
#include "support/tolerance.h"
#include "velk_eng.h"

namespace {

using namespace velk_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Marks an expectation that is not a special result: the evaluation must end
// in a permitted result other than the negative specials.
constexpr double kComputed = 12345.678;

void ExpectOutcome(double expected, double actual, const std::string& where) {
  ASSERT_TRUE(IsPermittedResult(actual)) << where << ": " << Describe(actual);
  if (expected == kComputed) {
    EXPECT_TRUE(actual >= 0.0) << where << ": expected a computed value, got "
                               << Describe(actual);
  } else {
    EXPECT_TRUE(SameBits(expected, actual))
        << where << ": expected " << Describe(expected) << ", got " << Describe(actual);
  }
}

// Both entry points, one expectation.
void ExpectFromBoth(double expected, const PathList& list, uint16_t count, double time,
                    const Contour& contour, const std::string& where) {
  ExpectOutcome(expected, EvaluateWithCount(list, count, time, contour), where + " [Manypath]");
  ExpectOutcome(expected, EvaluateInBatchWithCount(list, count, time, contour),
                where + " [ManypathArray]");
}

// A source that starts at 0 (no start-time trigger) and one that starts after
// the time.
const PathList kSource = Source(0.1, 0.02, 2.0, 0.0, 3.0);
const PathList kLateSource = Source(0.1, 0.02, 2.0, 20.0, 3.0);
constexpr double kTime = 10.0;

PathList WithElement(PathList list, size_t element, double value) {
  list[element] = value;
  return list;
}

// --- Special results at the edges of their causes --------------------------
// Expected values: the table of special results in velk_eng.h.
struct SpecialCase {
  const char* label;
  PathList list;
  double time;
  Contour contour;
  double expected;
};

TEST(BadInput, SpecialResultsAtTheEdgesOfTheirCauses) {
  const Contour closedForm = WithNodes(0, 7);
  const std::vector<SpecialCase> cases = {
      {"terms INT32_MIN", kSource, kTime, WithNodes(kInt32Min, 0), VELK_NEGATIVE_TERM_COUNT},
      {"amplitude 0 with terms INT32_MIN", WithElement(kSource, 6, 0.0), kTime,
       WithNodes(kInt32Min, 0), 0.0},
      {"amplitude -0.0 in the closed form", WithElement(kSource, 6, -0.0), kTime, closedForm,
       0.0},
      {"method INT32_MIN, one node", kSource, kTime, WithNodes(1, kInt32Min), 0.0},
      {"method INT32_MAX", kSource, kTime, WithNodes(16, std::numeric_limits<int32_t>::max()),
       0.0},
      {"time before the start time, closed form", Source(0.1, 0, 2, 5, 3), 4.0, closedForm,
       0.0},
      {"negative inventory gives a negative value, contour", Source(0.1, 0, -2, 0, 3), kTime,
       WithNodes(16, 0), 0.0},
      {"negative inventory, closed form", Source(0.1, 0, -2, 0, 3), kTime, closedForm, 0.0},
      {"a leg without a source has no closed form", Leg(1, 0.5, 1, 0.01, 10), kTime,
       closedForm, VELK_CLOSED_FORM_UNSUPPORTED},
      {"a solubility-limited source alone has no closed form",
       SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1), kTime, closedForm,
       VELK_CLOSED_FORM_UNSUPPORTED},
      {"two legs have no closed form",
       Chain({kSource, Leg(1, 0.5, 1, 0.01, 10), Leg(1, 0.5, 1, 0.01, 10)}), kTime, closedForm,
       VELK_CLOSED_FORM_UNSUPPORTED},
  };
  for (const SpecialCase& c : cases) {
    ExpectFromBoth(c.expected, c.list, CountOf(c.list), c.time, c.contour, c.label);
  }
}

// --- Malformed walks -------------------------------------------------------
// Expected values: the walk ends as malformed (-4) where it finds a running
// length sum that is not a number or does not truncate into 32 bits, a start
// before element 0, or a 65537th record visit; in every mode.
struct WalkCase {
  const char* label;
  PathList list;
  uint16_t count;
};

PathList WithFirstLength(double length) { return WithElement(kSource, 1, length); }

// A divisor by 1 whose length is `length`: it leaves the value alone, so only
// the walk decides.
PathList UnitDivisorOfLength(double length) { return {-1.0, length, 1.0}; }

// A source followed, from element 7, by elements of 0.25: a walk that visits
// every start four times (lengths 0.25 reach the next integer only after four
// records) through legs of dispersivity 0.25.  A leg that starts at the last
// element below the count reads six elements beyond it.
PathList QuarterLengths(size_t elements) {
  PathList list(elements, 0.25);
  std::copy(kSource.begin(), kSource.end(), list.begin());
  return list;
}

constexpr double kSixteenthBit = 1.0 / 65536.0;  // 2^-16, exact

TEST(BadInput, MalformedWalksEndWithMalformedPathList) {
  const std::vector<WalkCase> cases = {
      {"first length 0", WithFirstLength(0.0), 7},
      {"first length -7", WithFirstLength(-7.0), 7},
      {"first length -7, count 0: a start below 0 is found before the count",
       WithFirstLength(-7.0), 0},
      {"first length -0.5: revisits element 0, then starts at -1", WithFirstLength(-0.5), 7},
      {"first length not a number", WithFirstLength(kNaN), 7},
      {"first length not a number, count 0", WithFirstLength(kNaN), 0},
      {"first length +inf", WithFirstLength(kInf), 7},
      {"first length -inf", WithFirstLength(-kInf), 7},
      {"first length 1e300, beyond the list but not a 32-bit start", WithFirstLength(1e300),
       7},
      {"first length -1e300", WithFirstLength(-1e300), 7},
      {"running sum reaches 2^31", Chain({kSource, UnitDivisorOfLength(2147483641.0)}), 10},
      {"second length -100: start -93", Chain({kSource, UnitDivisorOfLength(-100.0)}), 10},
      {"second length not a number", Chain({kSource, UnitDivisorOfLength(kNaN)}), 10},
      {"second length 0: the record is revisited for ever",
       Chain({kSource, UnitDivisorOfLength(0.0)}), 10},
      {"second length 1e-17 is lost in the sum 7 + 1e-17",
       Chain({kSource, UnitDivisorOfLength(1e-17)}), 10},
      {"65537 visits: the source and 65536 visits of a 2^-16 record",
       Chain({kSource, UnitDivisorOfLength(kSixteenthBit)}), 8},
      // The walk gives up after 65536 visits, near element 16400: 65535
      // elements hold all it reads.
      {"lengths 0.25 over 65535 elements: about 262000 visits", QuarterLengths(65535), 65535},
  };
  for (const WalkCase& c : cases) {
    for (const Mode& mode : AllModes()) {
      ExpectFromBoth(VELK_MALFORMED_PATH_LIST, c.list, c.count, kTime, mode.contour,
                     std::string(c.label) + " [" + mode.label + "]");
    }
  }
}

// --- Chains that read as another chain ---------------------------------------
// Expected values: the same evaluation of the plain reference chain, bit for
// bit (odd lengths that still walk forward, kind codes that are not numbers
// or infinite, a solubility-limited source whose capacity is not a number or
// infinite, which falls into the first-order regime).
struct EquivalentCase {
  const char* label;
  PathList list;
  uint16_t count;
  PathList reference;
  bool contourOnly;
};

// 21841 unit divisors of length 3 and one of length 5 after the source: a
// chain that fills all 65535 elements.
PathList FullLengthChain() {
  PathList list = kSource;
  for (int i = 0; i < 21841; ++i) {
    const PathList d = UnitDivisorOfLength(3.0);
    list.insert(list.end(), d.begin(), d.end());
  }
  list.insert(list.end(), {-1.0, 5.0, 1.0, 1.0, 1.0});
  return list;
}

TEST(BadInput, OddChainsReadAsTheirPlainEquivalent) {
  const PathList withUnitDivisor = Chain({kSource, Divisor(1.0)});
  const PathList second = Source(0.2, 0.01, 1.0, 0.0, 2.0);
  const PathList solubility = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  // Elements 2 to 6 of `solubility` as a first-order source.
  const PathList firstOrder = Source(0.3, 0.01, 10, 5, 2);
  const PathList full = FullLengthChain();
  ASSERT_EQ(full.size(), 65535u);

  std::vector<EquivalentCase> cases = {
      {"count 0 visits the first record only", Chain({kSource, Divisor(2.0)}), 0, kSource,
       false},
      {"count 0 with a zero first length", WithFirstLength(0.0), 0, kSource, false},
      {"65536 visits are allowed",
       Chain({WithFirstLength(7.0 + kSixteenthBit), UnitDivisorOfLength(kSixteenthBit)}), 8,
       withUnitDivisor, false},
      {"running sum just below 2^31 ends the walk",
       Chain({kSource, UnitDivisorOfLength(2147483640.5)}), 10, withUnitDivisor, false},
      {"65535 elements, 21843 records", full, 65535, withUnitDivisor, false},
      {"kind code not a number at element 0 is a source", WithElement(kSource, 0, kNaN), 7,
       kSource, false},
      {"kind code -0.0 is a source", WithElement(kSource, 0, -0.0), 7, kSource, false},
      {"kind code not a number later is a source",
       Chain({kSource, WithElement(second, 0, kNaN)}), 14, Chain({kSource, second}), false},
      {"kind code +inf is a leg",
       Chain({kSource, WithElement(Leg(1, 0.5, 1, 0.01, 10), 0, kInf)}), 14,
       Chain({kSource, Leg(1, 0.5, 1, 0.01, 10)}), false},
      {"kind code -inf is a divisor", Chain({kSource, WithElement(Divisor(4.0), 0, -kInf)}),
       10, Chain({kSource, Divisor(4.0)}), false},
  };
  for (size_t element : {7u, 8u, 9u}) {
    for (double bad : {kNaN, kInf, -kInf}) {
      cases.push_back({"capacity factor not finite: first-order regime",
                       WithElement(solubility, element, bad), 10, firstOrder, true});
    }
  }
  for (const EquivalentCase& c : cases) {
    for (const Mode& mode : AllModes()) {
      if (c.contourOnly && !IsContour(mode.contour)) continue;
      for (double time : {kTime, 28.72222222222222}) {
        const double expected =
            EvaluateWithCount(c.reference, CountOf(c.reference), time, mode.contour);
        ExpectFromBoth(expected, c.list, c.count, time, mode.contour,
                       std::string(c.label) + " [" + mode.label + "] at t = " +
                           std::to_string(time));
      }
    }
  }
}

// --- Which record ends the evaluation ----------------------------------------
// Expected values: the walk stops at the first record or length that ends
// the evaluation; the closed form walks the whole list before it looks at
// the records, so a malformed walk decides there.
struct PrecedenceCase {
  const char* label;
  PathList list;
  double contour;
  double closedForm;
  int count = -1;  // the element count, when not the list's size
};

TEST(BadInput, TheFirstRecordOrLengthThatEndsTheWalkDecides) {
  const PathList zeroLeg = Leg(1, 0, 1, 0.01, 10);
  const PathList solubility = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  const std::vector<PrecedenceCase> cases = {
      {"zero-dispersivity leg whose own length is -100",
       Chain({kSource, WithElement(zeroLeg, 1, -100.0)}), VELK_ZERO_DISPERSIVITY,
       VELK_MALFORMED_PATH_LIST},
      {"zero-dispersivity first record with a length that is not a number",
       WithElement(zeroLeg, 1, kNaN), VELK_ZERO_DISPERSIVITY, VELK_MALFORMED_PATH_LIST},
      {"late source with a length that is not a number", WithElement(kLateSource, 1, kNaN),
       0.0, VELK_MALFORMED_PATH_LIST},
      {"zero-dispersivity leg behind a length that is not a number",
       Chain({kSource, UnitDivisorOfLength(kNaN), zeroLeg}), VELK_MALFORMED_PATH_LIST,
       VELK_MALFORMED_PATH_LIST},
      {"misplaced solubility-limited source behind a length that is not a number",
       Chain({kSource, UnitDivisorOfLength(kNaN), solubility}), VELK_MALFORMED_PATH_LIST,
       VELK_MALFORMED_PATH_LIST},
      // 1 + 4*93 visits: a slow walk that reaches the end of 100 elements;
      // the leg at element 99 reads up to element 105.
      {"lengths 0.25 over 100 elements walk to the end", QuarterLengths(106), kComputed,
       VELK_CLOSED_FORM_UNSUPPORTED, 100},
  };
  for (const PrecedenceCase& c : cases) {
    const uint16_t count = c.count < 0 ? CountOf(c.list) : static_cast<uint16_t>(c.count);
    for (const Mode& mode : AllModes()) {
      const double expected = IsContour(mode.contour) ? c.contour : c.closedForm;
      ExpectFromBoth(expected, c.list, count, kTime, mode.contour,
                     std::string(c.label) + " [" + mode.label + "]");
    }
  }
}

// --- Values that are not numbers or infinite, where the outcome is known -----
// Expected values: the comparison rule for undefined operands (a test a < b,
// a <= b or a = b holds, a > b, a >= b or a != b fails), the result floor
// (an undefined value gives 0.0, +inf is returned), and the contour's
// parameter scale/t, which is 0 for scale 0.
struct KnownCase {
  const char* label;
  PathList list;
  double time;
  double shift, aspect, scale;
  double contourResult;
  double closedFormResult;
};

TEST(BadInput, UndefinedAndInfiniteValuesWhereTheOutcomeIsKnown) {
  const PathList zeroLeg = Leg(1, 0, 1, 0.01, 10);
  const std::vector<KnownCase> cases = {
      {"start time not a number triggers nothing: the zero leg is reached",
       Chain({Source(0.1, 0.02, 2, kNaN, 3), zeroLeg}), kTime, 0, 1, 8, VELK_ZERO_DISPERSIVITY,
       0.0},
      {"dispersivity not a number (in the closed form, an undefined value)",
       Chain({kSource, Leg(1, kNaN, 1, 0.01, 10)}), kTime, 0, 1, 8, VELK_ZERO_DISPERSIVITY, 0.0},
      {"dispersivity -0.0 is zero", Chain({kSource, Leg(1, -0.0, 1, 0.01, 10)}), kTime, 0, 1, 8,
       VELK_ZERO_DISPERSIVITY, kComputed},
      {"divisor not a number", Chain({kSource, Divisor(kNaN)}), kTime, 0, 1, 8, 0.0, 0.0},
      {"divisor +inf", Chain({kSource, Divisor(kInf)}), kTime, 0, 1, 8, 0.0, 0.0},
      {"divisor 0 in the closed form", Chain({kSource, Divisor(0.0)}), kTime, 0, 1, 8,
       kComputed, kInf},
      {"divisor -0.0 in the closed form", Chain({kSource, Divisor(-0.0)}), kTime, 0, 1, 8,
       kComputed, 0.0},
      {"inventory +inf in the closed form", Source(0.1, 0.02, kInf, 0, 3), kTime, 0, 1, 8,
       kComputed, kInf},
      {"time not a number", kSource, kNaN, 0, 1, 8, 0.0, 0.0},
      {"time not a number, nonzero start time", Source(0.1, 0.02, 2, 3, 3), kNaN, 0, 1, 8, 0.0,
       0.0},
      {"time +inf", kSource, kInf, 0, 1, 8, 0.0, 0.0},
      {"time -inf", kSource, -kInf, 0, 1, 8, 0.0, 0.0},
      {"scale 0", kSource, kTime, 0, 1, 0, 0.0, kComputed},
      {"scale not a number", kSource, kTime, 0, 1, kNaN, 0.0, kComputed},
      {"shift not a number", kSource, kTime, kNaN, 1, 8, 0.0, kComputed},
      {"aspect not a number", kSource, kTime, 0, kNaN, 8, 0.0, kComputed},
  };
  for (const KnownCase& c : cases) {
    for (const Mode& mode : AllModes()) {
      Contour contour = mode.contour;
      contour.shift = c.shift;
      contour.aspect = c.aspect;
      contour.scale = c.scale;
      const double expected = IsContour(contour) ? c.contourResult : c.closedFormResult;
      ExpectFromBoth(expected, c.list, CountOf(c.list), c.time, contour,
                     std::string(c.label) + " [" + mode.label + "]");
    }
  }
}

// --- Every position of every kind --------------------------------------------
// Expected values: none beyond the contract that holds for every input: a
// permitted result, the same in both entry points for chains without a
// solubility-limited source, and the caller's list left as it was.
struct SweepChain {
  const char* label;
  PathList list;
  std::vector<size_t> positions;  // the elements replaced in turn
  double time;
};

TEST(BadInput, NonFiniteValueInEveryPositionGivesAPermittedResult) {
  const std::vector<SweepChain> chains = {
      {"source", Source(0.1, 0.02, 2, 3, 3), {0, 2, 3, 4, 5, 6}, kTime},
      {"source and leg", Chain({kSource, Leg(1, 0.5, 1, 0.01, 10)}),
       {0, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}, kTime},
      // A divisor record of 7 elements: a kind code that turns it into a
      // source or a leg reads up to its element 6.
      {"source and divisor", Chain({kSource, {-1, 7, 4, 1, 1, 1, 1}}), {7, 9}, kTime},
      {"solubility-limited source, one phase",
       SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1), {0, 2, 3, 4, 5, 6, 7, 8, 9}, kTime},
      {"solubility-limited source, two phases",
       SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1), {2, 3, 4, 5, 6, 7, 8, 9},
       28.72222222222222},
      {"solubility-limited source depleted before its start",
       SolubilitySource(0.3, 0.5, 10, 20, 2, 1, 1.5, 1), {2, 3, 4, 5, 6, 7, 8, 9}, 25.0},
  };
  for (const SweepChain& chain : chains) {
    for (size_t position : chain.positions) {
      for (double bad : {kNaN, kInf, -kInf}) {
        const PathList list = Exact(WithElement(chain.list, position, bad));
        const PathList before = list;
        const uint16_t count = CountOf(list);
        const bool solubilityFirst = list[0] == -2.0;
        for (const Mode& mode : AllModes()) {
          const std::string where = std::string(chain.label) + ", element " +
                                    std::to_string(position) + " = " + std::to_string(bad) +
                                    " [" + mode.label + "]";
          const Contour& c = mode.contour;
          const double single = Manypath(chain.time, c.shift, c.aspect, c.scale, c.method,
                                         c.terms, &count, 0, list.data());
          double batch = -12345.0;
          ManypathArray(&chain.time, c.shift, c.aspect, c.scale, c.method, c.terms, &count, 0,
                        list.data(), 1, 1, count, &batch);
          EXPECT_TRUE(IsPermittedResult(single)) << where << " [Manypath]: " << Describe(single);
          EXPECT_TRUE(IsPermittedResult(batch))
              << where << " [ManypathArray]: " << Describe(batch);
          if (!solubilityFirst) {
            EXPECT_TRUE(SameBits(single, batch))
                << where << ": Manypath " << Describe(single) << ", ManypathArray "
                << Describe(batch);
          }
          ASSERT_EQ(0, std::memcmp(before.data(), list.data(), list.size() * sizeof(double)))
              << where << ": the path list was written";
        }
      }
    }
  }
}

// --- Batch counts and the result matrix --------------------------------------
// Expected values: with rowCount or timeCount <= 0 nothing is written and the
// old first cell is returned, also for a leading row whose element 6 is not
// positive (which would otherwise be set to zeros).  (Batch tests cover 0 and
// -1 for one row.)
struct BatchCase {
  const char* label;
  int32_t rowCount;
  int32_t timeCount;
};

TEST(BadInput, NoRowsOrNoTimesLeaveTheResultsAlone) {
  constexpr double kGuard = -7777.0;
  constexpr double kUnwritten = 4242.0;
  constexpr size_t kGuardCells = 4;
  const PathList zeroRow = WithElement(kSource, 6, 0.0);
  const PathList liveRow = Chain({kSource, Leg(1, 0.5, 1, 0.01, 10)});
  const int32_t stride = static_cast<int32_t>(liveRow.size());
  // The zero row first, then the live row; the last row ends the allocation.
  PathList rows(2 * liveRow.size(), 0.0);
  std::copy(zeroRow.begin(), zeroRow.end(), rows.begin());
  std::copy(liveRow.begin(), liveRow.end(), rows.begin() + stride);
  const std::vector<double> times{2.0, 10.0, 30.0};
  const uint16_t count = CountOf(liveRow);

  const std::vector<BatchCase> cases = {
      {"rowCount INT32_MIN", kInt32Min, 3},
      {"rowCount -5", -5, 3},
      {"timeCount 0", 2, 0},
      {"timeCount -3", 2, -3},
      {"timeCount INT32_MIN", 2, kInt32Min},
      {"both negative", -1, -1},
  };
  for (const BatchCase& c : cases) {
    for (const Mode& mode : AllModes()) {
      // One result cell, the least a caller provides, between guards.
      std::vector<double> buffer(1 + 2 * kGuardCells, kGuard);
      double* results = buffer.data() + kGuardCells;
      results[0] = kUnwritten;
      const Contour& k = mode.contour;
      const double returned =
          ManypathArray(times.data(), k.shift, k.aspect, k.scale, k.method, k.terms, &count, 0,
                        rows.data(), c.rowCount, c.timeCount, stride, results);
      const std::string where = std::string(c.label) + " [" + mode.label + "]";
      for (size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(i == kGuardCells ? kUnwritten : kGuard, buffer[i]) << where << ", cell " << i;
      }
      EXPECT_EQ(kUnwritten, returned) << where << ": the old first cell is returned";
    }
  }
}

}  // namespace
