// The solubility-limited source in its three regimes, through both entry
// points, which decide the regime by different rules.
#include <gtest/gtest.h>

#include <cmath>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

struct SourceCase {
  const char* label;
  PathList source;
  double time;
  double single;    // Manypath
  double batch;     // a ManypathArray cell
  double tolerance; // relative: the digits given
};

// Expected values: the release of each regime worked in closed form (a*X for
// the constant release, a*X*exp(-k(t - td)) after depletion, a*X*exp(-lambda(t0
// - td))*exp(-k(t - t0)) when depleted before the start, a*M*exp(-lambda t0)*
// exp(-k(t - t0)) for first order), to the digits given.
const SourceCase kCases[] = {
    {"constant release before depletion", SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1), 10,
     3.0, 3.0, 1e-9},
    {"two phases after depletion", SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1),
     5.0 + 8.425 / 0.45 + 5.0, 3 * std::exp(-1.5), 3 * std::exp(-1.5), 1e-9},
    {"depleted before start: entry points differ in td",
     SolubilitySource(0.3, 0.5, 10, 20, 2, 1, 1.5, 1), 25, 0.0087849, 0.00048877, 1e-4},
    {"no excess: first order here, depleted before start in the batch",
     SolubilitySource(0.3, 0.01, 1, 5, 2, 1, 1.5, 1), 10, 0.424496, 0.660892, 2e-6},
};

TEST(SolubilitySource, ReproducesEachRegimeInBothEntryPoints) {
  for (const SourceCase& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_LE(RelativeError(Evaluate(c.source, c.time), c.single), c.tolerance)
        << Evaluate(c.source, c.time);
    EXPECT_LE(RelativeError(EvaluateInBatch(c.source, c.time), c.batch), c.tolerance)
        << EvaluateInBatch(c.source, c.time);
  }
}

TEST(SolubilitySource, InTheFirstOrderRegimeItIsAFirstOrderSource) {
  // No excess (M = 1 < X = 1.5), and T <= X with lambda = 0: both first order
  // in Manypath, valued exactly as a kind-0 record with elements 2 to 6.
  const struct {
    PathList solubility, firstOrder;
  } cases[] = {
      {SolubilitySource(0.3, 0.01, 1, 5, 2, 1, 1.5, 1), Source(0.3, 0.01, 1, 5, 2)},
      {SolubilitySource(0.3, 0.0, 1, 5, 2, 1, 1.5, 1), Source(0.3, 0.0, 1, 5, 2)},
  };
  for (const auto& c : cases) {
    for (int32_t method : {VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE}) {
      Contour contour;
      contour.method = method;
      EXPECT_TRUE(SameBits(Evaluate(c.solubility, 10, contour), Evaluate(c.firstOrder, 10, contour)))
          << "method " << method;
    }
  }
}

TEST(SolubilitySource, AtTheDepletionTimeThereIsOnePhase) {
  // td computed as the source computes it, so that t equals it exactly.
  const double x = (1.0 * 1.5) * 1.0;
  const double fs = (10.0 - x) / 10.0, fd = x / 10.0, g = (fd * 0.01) * 5.0;
  const double depletion = 5.0 + (fs - g) / (fd * 0.3);
  const PathList source = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  EXPECT_NEAR(Evaluate(source, depletion), 3.0, 1e-8);
  EXPECT_NEAR(EvaluateInBatch(source, depletion), 3.0, 1e-8);
}

TEST(SolubilitySource, NothingIsReleasedUntilTheStartTime) {
  const PathList source = SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1);
  for (double t : {5.0, 4.0, -1.0}) {
    EXPECT_EQ(Evaluate(source, t), 0.0) << t;
    EXPECT_EQ(EvaluateInBatch(source, t), 0.0) << t;
  }
  PathList noAmplitude = source;
  noAmplitude[6] = 0;
  EXPECT_EQ(Evaluate(noAmplitude, 10), 0.0);
}

TEST(SolubilitySource, WithStartTimeZeroBothEntryPointsTestTheTime) {
  // Constant release a*X = 3 from t0 = 0 until td = 0.85/0.45 = 1.89.
  const PathList source = SolubilitySource(0.3, 0.01, 10, 0, 2, 1, 1.5, 1);
  EXPECT_NEAR(Evaluate(source, 1), 3.0, 1e-8);
  EXPECT_NEAR(EvaluateInBatch(source, 1), 3.0, 1e-8);
  for (double t : {0.0, -1.0}) {
    EXPECT_EQ(Evaluate(source, t), 0.0) << t;
    EXPECT_EQ(EvaluateInBatch(source, t), 0.0) << t;
  }
}

TEST(SolubilitySource, ChainedWithALegItFeedsTheLeg) {
  // The first-order regime through a leg equals the first-order source
  // through the same leg, bit for bit.
  const PathList leg = Leg(1, 0.5, 1, 0.01, 10);
  EXPECT_TRUE(SameBits(Evaluate(Chain({SolubilitySource(0.3, 0.01, 1, 5, 2, 1, 1.5, 1), leg}), 20),
                       Evaluate(Chain({Source(0.3, 0.01, 1, 5, 2), leg}), 20)));
}

}  // namespace
