// Chains and arguments the accurate engine refuses, each with the status that
// names the fault, and the statuses of chains it evaluates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velk.h"

namespace {

// The tests build path lists from a valid source and leg, spoil one thing at a time, and check the
// status velk_evaluate returns and what it writes. A negative status means refusal, 0 success, and
// a positive one the number of times that miss the tolerance. The parameterized test runs the
// table of refused chains; the plain tests after it cover bad arguments, times up to the start,
// and the tolerance count.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

const std::vector<double> Source = {0, 7, 0.1, 0, 2, 0, 3};
const std::vector<double> Leg = {1, 7, 1, 0.5, 1, 0.01, 10};

// Records are laid end to end with nothing between them, as a path list needs, and their stated
// lengths are not checked, which lets a case pass a false one.
std::vector<double> Join(std::initializer_list<std::vector<double>> records) {
  std::vector<double> list;
  for (const auto& record : records) list.insert(list.end(), record.begin(), record.end());
  return list;
}

struct RefusedCase {
  const char* label;
  std::vector<double> pathList;
  int status;
};

class RefusedChain : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedChain, GivesItsStatusAndNaNs) {
  const RefusedCase& c = GetParam();
  const double times[2] = {5, 10};
  // The outputs start at 1, so the NaNs checked below must have been written by the refused call.
  double values[2] = {1, 1}, errors[2] = {1, 1};
  EXPECT_EQ(velk_evaluate(c.pathList.data(), static_cast<int>(c.pathList.size()), times, 2, 0,
                          values, errors),
            c.status);
  EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]) && std::isnan(errors[1]));
  EXPECT_STRNE(velk_status_message(c.status), velk_status_message(VELK_OK));
}

// Gives a list of 7 + 7 * count elements in which each record is valid, so only the number of legs
// can be at fault.
std::vector<double> ManyLegs(int count) {
  std::vector<double> list = Source;
  for (int i = 0; i < count; ++i) list.insert(list.end(), Leg.begin(), Leg.end());
  return list;
}

// Three cases turn on the stated length. A divisor that claims 3 elements where 2 are left runs
// past the end; a leg that claims 3 is shorter than the 7 its kind needs; and 0.5 cut to an
// integer is 0, which would keep a reader on the same record for ever. The six-element list is a
// bad argument instead, being shorter than any source. The source without capacity has factors 1,
// 0 and 1, whose product is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedChain,
    testing::Values(
        RefusedCase{"short list", {0, 7, 0.1, 0, 2, 0}, VELK_ERROR_BAD_ARGUMENT},
        RefusedCase{"record past the end", Join({Source, {-1, 3}}), VELK_ERROR_MALFORMED_PATH_LIST},
        RefusedCase{"record shorter than its kind", Join({Source, {1, 3, 1, 0.5, 1, 0, 10}}),
                    VELK_ERROR_MALFORMED_PATH_LIST},
        RefusedCase{"length that never moves on", Join({{0, 0.5, 0.1, 0, 2, 0, 3}}),
                    VELK_ERROR_MALFORMED_PATH_LIST},
        RefusedCase{"solubility source second",
                    Join({Source, {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1}}),
                    VELK_ERROR_MISPLACED_SOLUBILITY_SOURCE},
        RefusedCase{"zero dispersivity", Join({Source, {1, 7, 1, 0, 1, 0.01, 10}}),
                    VELK_ERROR_ZERO_DISPERSIVITY},
        RefusedCase{"NaN velocity", Join({Source, {1, 7, NaN, 0.5, 1, 0.01, 10}}),
                    VELK_ERROR_NON_FINITE_PARAMETER},
        RefusedCase{"NaN kind code", Join({Source, {NaN, 7, 1, 0.5, 1, 0.01, 10}}),
                    VELK_ERROR_NON_FINITE_PARAMETER},
        RefusedCase{"infinite inventory", {0, 7, 0.1, 0, Inf, 0, 3}, VELK_ERROR_NON_FINITE_PARAMETER},
        RefusedCase{"negative velocity", Join({Source, {1, 7, -1, 0.5, 1, 0.01, 10}}),
                    VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        RefusedCase{"negative dispersivity", Join({Source, {1, 7, 1, -0.5, 1, 0.01, 10}}),
                    VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        RefusedCase{"zero divisor", Join({Source, {-1, 3, 0}}), VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        RefusedCase{"negative release rate", {0, 7, -0.1, 0, 2, 0, 3},
                    VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        RefusedCase{"solubility source without capacity", {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 0, 1},
                    VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        RefusedCase{"more legs than supported", ManyLegs(65), VELK_ERROR_TOO_MANY_RECORDS}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, so two labels must not differ in punctuation alone: "zero divisor" becomes
      // zero_divisor.
      std::string name = info.param.label;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(EvaluateArguments, BadArgumentsAndTimes) {
  // The NaN is second, so only the call that passes a count of 2 includes it.
  const double times[2] = {5, NaN};
  double values[2], errors[2];
  EXPECT_EQ(velk_evaluate(nullptr, 7, times, 1, 0, values, errors), VELK_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(velk_evaluate(Source.data(), 7, times, -1, 0, values, errors), VELK_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(velk_evaluate(Source.data(), 7, nullptr, 1, 0, values, errors), VELK_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(velk_evaluate(Source.data(), 7, times, 2, 0, values, errors), VELK_ERROR_NON_FINITE_TIME);
  // With no times to evaluate, null output pointers are accepted.
  EXPECT_EQ(velk_evaluate(Source.data(), 7, times, 0, 0, nullptr, nullptr), VELK_OK);
}

// Nothing is released at or before the start, a start time of 0 included:
// exactly 0 with no error.
TEST(EvaluateTimes, ZeroAtAndBeforeTheStart) {
  const std::vector<double> chains[] = {
      Join({Source, Leg}),
      Join({{-2, 10, 0.3, 0.01, 10, 0, 2, 1, 1.5, 1}, Leg}),
      Join({{0, 7, 0.1, 0, 2, 4, 3}, Leg})};
  for (const auto& chain : chains) {
    // The start time is element 5 in both kinds of source, so one index serves all three chains.
    const double start = chain[5];
    // For the chain that starts at 4 these are -6, just under 4, and 4: a positive time can still
    // come before the release.
    const double times[3] = {start - 10, start - 1e-9, start};
    double values[3], errors[3];
    ASSERT_EQ(velk_evaluate(chain.data(), static_cast<int>(chain.size()), times, 3, 0, values,
                            errors),
              VELK_OK);
    for (int i = 0; i < 3; ++i) {
      // The comparison is exact on purpose: a tiny non-zero value before the start would be wrong.
      EXPECT_EQ(values[i], 0.0) << "t = " << times[i];
      EXPECT_EQ(errors[i], 0.0);
    }
  }
}

// A tolerance no double can meet is reported, time by time, without
// withholding the values; a default tolerance meets it.  The exact value at
// t = 10, 2.5220513137998464141..., is the closed form at 40 digits (mpmath).
TEST(EvaluateStatus, CountsTheTimesThatMissTheTolerance) {
  const std::vector<double> chain = Join({Source, Leg});
  const double times[3] = {0.5, 10, 20};
  double values[3], errors[3];
  // A tolerance of 0 selects the default, which all three times meet.
  EXPECT_EQ(velk_evaluate(chain.data(), 14, times, 3, 0, values, errors), VELK_OK);
  EXPECT_NEAR(values[1], 2.5220513137998464, 1e-14);
  // Doubles resolve about 1e-16 relative, so 1e-30 is out of reach at each of the 3 times and the
  // status is 3. Callers should therefore test for a status below 0 to detect refusal, not for one
  // other than VELK_OK.
  EXPECT_EQ(velk_evaluate(chain.data(), 14, times, 3, 1e-30, values, errors), 3);
  EXPECT_NEAR(values[1], 2.5220513137998464, 1e-14);
}

}  // namespace
