// The order in which the walk visits records, and where it ends as malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "shared/path_walk.h"

namespace {

using namespace velk;

struct Walk {
  std::vector<int32_t> starts;
  WalkEnd end;
};

// `length` is the element count the walk is told, which may be smaller than `elements`, so a test
// can end the walk early or leave readable elements past the count. The visitor accepts each
// record, so the walk can't end as Stopped here.
Walk WalkOf(const std::vector<double>& elements, int32_t length) {
  Walk walk;
  walk.end = WalkPathList(PathListView{elements.data(), length}, [&](int32_t start) {
    walk.starts.push_back(start);
    return true;
  });
  return walk;
}

// A list of `size` elements whose records have the given lengths at their
// starts; every other element is 0.
std::vector<double> ListWithLengths(size_t size, std::vector<std::pair<int, double>> lengths) {
  // A record keeps its length in its second element, hence start + 1. The index is not checked:
  // each start must be at most size - 2.
  std::vector<double> list(size, 0.0);
  for (auto [start, length] : lengths) list[start + 1] = length;
  return list;
}

// The running sum keeps its fraction: 7.5 + 2.5 = 10 gives start 10, whereas truncating each
// length first would give 7 + 2 = 9.
TEST(PathWalk, StartsAreTheTruncatedSumOfAllEarlierLengths) {
  const Walk walk = WalkOf(ListWithLengths(13, {{0, 7.5}, {7, 2.5}, {10, 3}}), 13);
  EXPECT_EQ(walk.starts, (std::vector<int32_t>{0, 7, 10}));
  EXPECT_EQ(walk.end, WalkEnd::Finished);
}

// The sums are 0, 7, 7.5 and 8, and 7.5 truncates to 7 again.
TEST(PathWalk, AFractionalLengthShortOfTheNextIntegerVisitsARecordAgain) {
  const Walk walk = WalkOf(ListWithLengths(11, {{0, 7}, {7, 0.5}, {8, 3}}), 11);
  EXPECT_EQ(walk.starts, (std::vector<int32_t>{0, 7, 7, 8}));
}

TEST(PathWalk, EndsAtTheFirstStartNotBelowTheElementCount) {
  const std::vector<double> list = ListWithLengths(10, {{0, 7}, {7, 3}});
  EXPECT_EQ(WalkOf(list, 10).starts, (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(WalkOf(list, 7).starts, (std::vector<int32_t>{0}));
  EXPECT_EQ(WalkOf(list, 0).starts, (std::vector<int32_t>{0})) << "the first record is always visited";
}

// The start is stored before the visitor refuses it, so 7 is listed while 10 is never reached.
TEST(PathWalk, AVisitorCanStopTheWalkAtARecord) {
  const std::vector<double> list = ListWithLengths(13, {{0, 7}, {7, 3}, {10, 3}});
  std::vector<int32_t> starts;
  const WalkEnd end = WalkPathList(PathListView{list.data(), 13}, [&](int32_t start) {
    starts.push_back(start);
    return start != 7;
  });
  EXPECT_EQ(end, WalkEnd::Stopped);
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 7}));
}

// Unit lengths take 65535 visits, one below the 65536 at which the malformed cases end.
TEST(PathWalk, AFullListOfUnitLengthsIsWellFormed) {
  // The last record's length element lies just past the counted elements.
  const std::vector<double> list(65536, 1.0);
  const Walk walk = WalkOf(list, 65535);
  EXPECT_EQ(walk.end, WalkEnd::Finished);
  EXPECT_EQ(walk.starts.size(), 65535u);
}

struct MalformedCase {
  const char* label;
  std::vector<double> list;
  // Counts visitor calls, including the one at the record whose length is at fault: 0, then 7,
  // then 7 - 9 = -2 makes 2.
  size_t visitsBeforeTheFault;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each list's lengths can never walk it to its end.
TEST(PathWalk, EndsAsMalformedWhereTheLengthsStopMovingForward) {
  const MalformedCase cases[] = {
      {"length 0 revisits the first record", ListWithLengths(10, {{0, 0}}), 65536},
      {"negative first length", ListWithLengths(10, {{0, -3}}), 1},
      {"a later length steps before element 0", ListWithLengths(10, {{0, 7}, {7, -9}}), 2},
      {"a length that is not a number", ListWithLengths(10, {{0, 7}, {7, NaN}}), 2},
      {"a sum past the 32-bit range", ListWithLengths(10, {{0, 1e300}}), 1},
      {"a sum just at 2^31", ListWithLengths(10, {{0, 2147483648.0}}), 1},
      {"fractions that never reach the next integer", ListWithLengths(10, {{0, 7}, {7, 1e-20}}),
       65536},
      {"half lengths everywhere exceed the visit bound", std::vector<double>(65536, 0.5), 65536},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The cap at 65535 matters for the half-length list: 65536 visits only bring its sum to 32768,
    // well short of the end.
    const Walk walk = WalkOf(c.list, static_cast<int32_t>(std::min<size_t>(c.list.size(), 65535)));
    EXPECT_EQ(walk.end, WalkEnd::Malformed);
    EXPECT_EQ(walk.starts.size(), c.visitsBeforeTheFault);
  }
}

// A negative length alone is accepted; the sum stays at 7 or 3, never below 0 and never at 12, so
// only the visit count ends the walk.
TEST(PathWalk, ALengthBackwardsButStillInsideTheListIsBoundedByTheVisitLimit) {
  // 0 -> 7 -> 3 -> 7 -> 3 ... : lengths move the walk back and forth.
  const Walk walk = WalkOf(ListWithLengths(12, {{0, 7}, {7, -4}, {3, 4}}), 12);
  EXPECT_EQ(walk.end, WalkEnd::Malformed);
  EXPECT_EQ(walk.starts.size(), 65536u);
}

}  // namespace
