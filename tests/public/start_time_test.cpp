// A source releases nothing at or before its start time, also when that start
// time is 0: an evaluation time t <= 0 gives 0.0 in both entry points, in the
// contour mode and in the closed form, for both kinds of source, where the
// walk meets the source (so an earlier record that ends the evaluation still
// decides).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Constant release a*X = 3 from t0 = 0 until td = 0.85/0.45 (the regime in
// which Manypath does not shift the time by a start time of 0).
const PathList kSolubilityFromZero = SolubilitySource(0.3, 0.01, 10, 0, 2, 1, 1.5, 1);
// No excess (M = 1 below X = 1.5): the first-order regime from t0 = 0.
const PathList kNoExcessFromZero = SolubilitySource(0.3, 0.01, 1, 0, 2, 1, 1.5, 1);
const PathList kSourceFromZero = Source(0.1, 0, 2, 0, 3);
const PathList kZeroLeg = Leg(1, 0, 1, 0.01, 10);
const PathList kMisplacedSolubility = SolubilitySource(1, 0, 1, 0, 1, 1, 1, 1);

struct StartCase {
  const char* label;
  PathList chain;
  double time;
  // Exact expected results: contour mode (both entry points), closed form.
  double contour;
  double closedForm;
};

// Expected values: 0.0 is the release before the start; the other values are
// the special results of the record or mode that decides first.
const StartCase kStartCases[] = {
    {"first-order source, t = 0", kSourceFromZero, 0.0, 0.0, 0.0},
    {"first-order source, t = -0.0", kSourceFromZero, -0.0, 0.0, 0.0},
    {"first-order source, t = -10", kSourceFromZero, -10.0, 0.0, 0.0},
    {"first-order source, t not a number", kSourceFromZero, NaN, 0.0, 0.0},
    {"first-order source after a divisor, t = -1", Chain({Divisor(2), kSourceFromZero}), -1.0,
     0.0, 0.0},
    {"solubility-limited source, t = 0", kSolubilityFromZero, 0.0, 0.0,
     VELK_CLOSED_FORM_UNSUPPORTED},
    {"solubility-limited source, t = -10", kSolubilityFromZero, -10.0, 0.0,
     VELK_CLOSED_FORM_UNSUPPORTED},
    {"solubility-limited source without excess, t = -10", kNoExcessFromZero, -10.0, 0.0,
     VELK_CLOSED_FORM_UNSUPPORTED},
    // The first record that ends the evaluation decides.
    {"the source before a zero-dispersivity leg decides", Chain({kSourceFromZero, kZeroLeg}),
     0.0, 0.0, 0.0},
    {"a zero-dispersivity leg before the source decides", Chain({kZeroLeg, kSourceFromZero}),
     0.0, VELK_ZERO_DISPERSIVITY, 0.0},
    {"the source ends the walk before a misplaced solubility-limited source",
     Chain({kSourceFromZero, kMisplacedSolubility}), -1.0, 0.0, 0.0},
};

TEST(StartTimeZero, NothingIsReleasedAtOrBeforeIt) {
  for (const StartCase& c : kStartCases) {
    SCOPED_TRACE(c.label);
    for (int32_t method : {VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE}) {
      for (int32_t terms : {1, 20}) {
        Contour contour;
        contour.method = method;
        contour.terms = terms;
        const double single = Evaluate(c.chain, c.time, contour);
        const double batch = EvaluateInBatch(c.chain, c.time, contour);
        EXPECT_TRUE(SameBits(single, c.contour))
            << "Manypath " << single << ", method " << method << ", terms " << terms;
        EXPECT_TRUE(SameBits(batch, c.contour))
            << "ManypathArray " << batch << ", method " << method << ", terms " << terms;
      }
    }
    Contour closed;
    closed.terms = 0;
    EXPECT_TRUE(SameBits(Evaluate(c.chain, c.time, closed), c.closedForm)) << "Manypath";
    EXPECT_TRUE(SameBits(EvaluateInBatch(c.chain, c.time, closed), c.closedForm))
        << "ManypathArray";
  }
}

// Just after the start nothing changes: the chain is inverted at t itself.
// Expected values: the release a*M*exp(-k*t) of the source and the constant
// release a*X = 3 before depletion, to the contour's accuracy.
TEST(StartTimeZero, JustAfterItTheReleaseHasBegun) {
  for (double t : {1e-3, 0.5}) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(Evaluate(kSourceFromZero, t), 6.0 * std::exp(-0.1 * t), 1e-8);
    EXPECT_NEAR(EvaluateInBatch(kSourceFromZero, t), 6.0 * std::exp(-0.1 * t), 1e-8);
    EXPECT_NEAR(Evaluate(kSolubilityFromZero, t), 3.0, 1e-8);
    EXPECT_NEAR(EvaluateInBatch(kSolubilityFromZero, t), 3.0, 1e-8);
  }
}

}  // namespace
