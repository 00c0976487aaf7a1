// The comparison rule for values that are not numbers: <, <= and = hold, and
// >, >= and != fail; with numbers the helpers are the ordinary comparisons.
#include <gtest/gtest.h>

#include <limits>

#include "shared/compare.h"

namespace {

using namespace velk;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct CompareCase {
  const char* label;
  double a;
  double b;
  bool less, lessOrEqual, equal, greater, greaterOrEqual, notEqual;
};

// Expected values: the ordinary comparisons for numbers, the rule for NaN.
const CompareCase kCases[] = {
    {"1 vs 2", 1, 2, true, true, false, false, false, true},
    {"2 vs 1", 2, 1, false, false, false, true, true, true},
    {"equal", 3, 3, false, true, true, false, true, false},
    {"signed zeros are equal", -0.0, 0.0, false, true, true, false, true, false},
    {"NaN left", NaN, 0, true, true, true, false, false, false},
    {"NaN right", 0, NaN, true, true, true, false, false, false},
    {"NaN both", NaN, NaN, true, true, true, false, false, false},
};

TEST(CompareHelpers, FollowTheRuleForValuesThatAreNotNumbers) {
  for (const CompareCase& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsLess(c.a, c.b), c.less);
    EXPECT_EQ(IsLessOrEqual(c.a, c.b), c.lessOrEqual);
    EXPECT_EQ(IsEqual(c.a, c.b), c.equal);
    EXPECT_EQ(IsGreater(c.a, c.b), c.greater);
    EXPECT_EQ(IsGreaterOrEqual(c.a, c.b), c.greaterOrEqual);
    EXPECT_EQ(IsNotEqual(c.a, c.b), c.notEqual);
  }
}

}  // namespace
