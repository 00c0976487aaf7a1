// The closed form (no contour nodes): which chains have one, and its values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

// Chains are evaluated with a node count of zero, which selects the closed form instead of the
// contour sum. The table cases check values within a relative tolerance, while the remaining tests
// compare exact results for the dispersivity floor, unsupported chains and the result floor. The
// helpers here fix the mode, so a test supplies only a chain and a time.
Contour ClosedForm() {
  Contour c;
  c.terms = 0;
  return c;
}

double EvaluateClosed(const PathList& list, double time) {
  return Evaluate(list, time, ClosedForm());
}

// At time 5 the source has run for 4 after its start at 1, giving 2 * 3 * exp(-(0.1 * 4 + 0.01 *
// 1)) = 6 exp(-0.41), about 3.9819.
const PathList kSource = Source(0.1, 0.01, 2, 1, 3);
// No decay and no start delay, so this source is already active at the early time 0.5 used in the
// table.
const PathList kLegSource = Source(0.1, 0, 2, 0, 3);
const PathList kLeg = Leg(1, 0.5, 1, 0.01, 10);

struct ClosedCase {
  const char* label;
  PathList chain;
  double time;
  double expected;
  // A tolerance of 0.0 accepts only a relative error of exactly zero.
  double tolerance;  // relative: the ten digits given
};

// Expected values: the closed-form formulas with their fixed error-function
// approximations, evaluated by hand to about ten digits.
const ClosedCase kCases[] = {
    {"source alone: 6 exp(-0.41)", kSource, 5, 3.981901501, TenDigits},
    {"source alone at its start time", kSource, 1, 0.0, 0.0},
    {"source and divisor", Chain({kSource, Divisor(4)}), 5, 0.9954753752, TenDigits},
    {"kind -2 is a divisor here", Chain({kSource, {-2, 3, 4}}), 5, 0.9954753752, TenDigits},
    {"source and leg, real branch", Chain({kLegSource, kLeg}), 10, 2.522051354, TenDigits},
    {"with a divisor", Chain({kLegSource, kLeg, Divisor(2)}), 10, 1.261025677, TenDigits},
    {"leg listed before the source", Chain({kLeg, kLegSource}), 10, 2.522051354, TenDigits},
    {"tiny value above the floor", Chain({kLegSource, kLeg}), 0.5, 2.143151420e-40, TenDigits},
    {"complex branch", Chain({Source(2, 0, 2, 0, 3), kLeg}), 10, 0.3619546733, TenDigits},
    {"large-argument shortcut",
     Chain({Source(0.001, 0, 2, 0, 3), Leg(10, 0.1, 1, 0, 1)}), 100, 5.429567443, TenDigits},
    {"zero dispersivity is raised to the floor",
     Chain({kLegSource, Leg(1, 0, 1, 0.01, 10)}), 10, 2.714499048, TenDigits},
    {"discriminant exactly zero takes the complex branch",
     Chain({Source(1, 0, 1, 0, 1), Leg(4, 1, 1, 0, 10)}), 5, 0.1132972, 1e-6},
};

TEST(ClosedForm, ReproducesTheFormulas) {
  for (const ClosedCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const double value = EvaluateClosed(c.chain, c.time);
    EXPECT_LE(RelativeError(value, c.expected), c.tolerance) << std::scientific << value;
  }
}

// A dispersivity of 0 must give the same bits as 1e-9. The contour mode differs: there a zero
// dispersivity yields a special result.
TEST(ClosedForm, TheDispersivityFloorIsExactlyTheGivenFloorValue) {
  EXPECT_TRUE(SameBits(EvaluateClosed(Chain({kLegSource, Leg(1, 0, 1, 0.01, 10)}), 10),
                       EvaluateClosed(Chain({kLegSource, Leg(1, 1e-9, 1, 0.01, 10)}), 10)));
}

TEST(ClosedForm, RefusesEveryOtherChain) {
  // The closed form reads this record as a divisor, so a chain of it and a leg has no source at
  // all.
  const PathList solubility = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  // The divisor in the third case is stretched to seven elements so that element 6 is 1; a value
  // of zero there would return 0.0 before the chain's shape is examined.
  const struct {
    const char* label;
    PathList chain;
  } cases[] = {
      {"two sources", Chain({kSource, kSource})},
      {"two legs", Chain({kLegSource, kLeg, kLeg})},
      {"a leg without a source", Chain({{-1, 7, 2, 0, 0, 0, 1}, kLeg})},
      {"a solubility-limited source only", Chain({solubility, kLeg})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvaluateClosed(c.chain, 10), VELK_CLOSED_FORM_UNSUPPORTED) << c.label;
    // The batch entry must refuse the same chains with the same special result.
    EXPECT_EQ(EvaluateInBatch(c.chain, 10, ClosedForm()), VELK_CLOSED_FORM_UNSUPPORTED) << c.label;
  }
}

TEST(ClosedForm, TheFloorKeepsTenToTheMinusFortyAndInfinity) {
  // a*M/D exactly, with no decay and no start delay.
  EXPECT_EQ(EvaluateClosed(Source(0, 0, 1, 0, 1e-40), 1), 1e-40);
  // Just below the floor of 1e-40 the value becomes zero, whereas the line before shows that the
  // floor itself is kept.
  EXPECT_EQ(EvaluateClosed(Source(0, 0, 1, 0, 9.99e-41), 1), 0.0);
  // Dividing 1 by 0 gives infinity, which is above the floor and passes through unchanged.
  EXPECT_EQ(EvaluateClosed(Chain({Source(0, 0, 1, 0, 1), Divisor(0)}), 1),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(EvaluateClosed(Source(0, 0, -1, 0, 1), 1), 0.0) << "negative values are floored";
  // A comparison with an undefined time is false, so the source counts as not yet started.
  EXPECT_EQ(EvaluateClosed(Source(0, 0, 1, 0, 1), NAN), 0.0) << "an undefined time is not after t0";
}

}  // namespace
