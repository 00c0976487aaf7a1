// Transfer values of the records at single nodes, the complex helpers, and
// the pass changes the sources return to the inversion (which re-time the
// pass, which ask for a second pass, which end the evaluation).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transfer/chain_transfer.h"
#include "transfer/dispersive_path.h"
#include "shared/path_list.h"
#include "transfer/simple_paths.h"
#include "transfer/smith_quotient.h"
#include "transfer/solubility_source.h"
#include "support/tolerance.h"

namespace {

using namespace velk;
using velk_test::RelativeError;
using velk_test::SameBits;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct NodeCase {
  const char* label;
  NodePoint s;
  double re, im;
  double tolerance;
};

// Expected values: double-precision evaluations of the first-order source's
// formula a*M*exp(-lambda*t0)/(s + k) with k = 0.1, lambda = 0.05, M = 2,
// t0 = 4, a = 3, one per branch of Smith's quotient.
const NodeCase kSourceCases[] = {
    {"|y| > |x|: second branch", {1, 2}, 1.0371637179106872, -1.8857522143830676, 1e-15},
    {"|y| < |x|: first branch", {2, 1}, 1.906840570939477, -0.9080193194949889, 1e-15},
    {"|x| = |y|: tie takes the first branch", {0.9, 1}, 2.4561922592339456,
     -2.4561922592339456, 1e-15},
};

TEST(ExponentialSourceTransfer, MatchesTheSourceFormulaInEachQuotientBranch) {
  for (const NodeCase& c : kSourceCases) {
    SCOPED_TRACE(c.label);
    const TransferValue v = ExponentialSourceTransfer(0.1, 0.05, 3, 2, 4, c.s);
    EXPECT_LE(RelativeError(v.re, c.re), c.tolerance) << v.re;
    EXPECT_LE(RelativeError(v.im, c.im), c.tolerance) << v.im;
  }
}

TEST(SmithQuotient, ZeroDenominatorRunsOnAsUndefinedValues) {
  const TransferValue q = SmithQuotient(1.0, 0.0, 0.0);
  EXPECT_TRUE(std::isnan(q.re));
  EXPECT_TRUE(std::isnan(q.im));
}

TEST(DivisorPathTransfer, IsTheReciprocal) {
  EXPECT_EQ(DivisorPathTransfer(4.0).re, 0.25);
  EXPECT_EQ(DivisorPathTransfer(4.0).im, 0.0);
  EXPECT_EQ(DivisorPathTransfer(-0.5).re, -2.0);
  EXPECT_TRUE(std::isinf(DivisorPathTransfer(0.0).re));
}

TEST(RecordKinds, OnlyTheSignAndTheCodesZeroAndMinusTwoMatter) {
  const struct {
    double code;
    RecordKind kind;
  } cases[] = {
      {0.0, RecordKind::ExponentialSource},
      {-0.0, RecordKind::ExponentialSource},
      {std::numeric_limits<double>::quiet_NaN(), RecordKind::ExponentialSource},
      {-2.0, RecordKind::SolubilityLimitedSource},
      {-1.0, RecordKind::DivisorPath},
      {-1.5, RecordKind::DivisorPath},
      {-3.0, RecordKind::DivisorPath},
      {-std::numeric_limits<double>::infinity(), RecordKind::DivisorPath},
      {0.5, RecordKind::DispersivePath},
      {1.0, RecordKind::DispersivePath},
      {7.0, RecordKind::DispersivePath},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyRecord(c.code), c.kind) << "kind code " << c.code;
  }
}

struct RootCase {
  const char* label;
  double x, y;
  double re, im;
  double tolerance;  // absolute
};

// Expected values: the principal square root, from sqrt(x + i*y) worked by
// hand or given to seven decimals.
const RootCase kRootCases[] = {
    {"zero", 0.0, 0.0, 0.0, 0.0, 0.0},
    {"x >= 0, |x| > |y|", 1.808, 0.8, 1.3756970, 0.2907617, 1e-7},
    {"x < 0, |x| > |y|", -1.392, 0.4, 0.1678265, 1.1917071, 1e-7},
    {"positive real axis", 4.0, 0.0, 2.0, 0.0, 0.0},
    {"negative real axis, +0", -4.0, 0.0, 0.0, 2.0, 0.0},
    {"negative real axis, -0", -4.0, -0.0, 0.0, 2.0, 0.0},
    {"x < 0, y < 0: lower half", -3.0, -4.0, 1.0, -2.0, 1e-15},
    {"|x| < |y|", 3.0, 4.0, 2.0, 1.0, 1e-15},
    {"|x| = |y| takes the |x| >= |y| branch", 2.0, 2.0, 1.5537739740300374,
     0.6435942529055827, 1e-15},
};

TEST(ComplexSqrt, IsThePrincipalRootOnEveryBranch) {
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(c.label);
    const ComplexRoot r = ComplexSqrt(c.x, c.y);
    EXPECT_NEAR(r.re, c.re, c.tolerance);
    EXPECT_NEAR(r.im, c.im, c.tolerance);
    EXPECT_GE(r.re, 0.0) << "the real part of the root is never negative";
  }
}

// Expected values: the leg v = 1, alpha = 0.1, R = 2, mu = 0.01, L = 10, worked
// to six digits from exp((L/(2 alpha))(1 - sqrt(1 + 4 alpha R (s + mu)/v))).
TEST(DispersivePathTransfer, MatchesTheLegFormulaAtComplexAndRealNodes) {
  const TransferValue complexNode = DispersivePathTransfer(1, 0.1, 2, 0.01, 10, {1, 1});
  EXPECT_LE(RelativeError(complexNode.re, -2.71144e-9), 5e-6);
  EXPECT_LE(RelativeError(complexNode.im, -6.39679e-9), 5e-6);

  const TransferValue realNode = DispersivePathTransfer(1, 0.1, 2, 0.01, 10, {0.5, 0});
  EXPECT_LE(RelativeError(realNode.re, 8.87588e-5), 5e-6);
  EXPECT_EQ(realNode.im, 0.0);
}

TEST(DispersivePathTransfer, AtTheBranchPointTheRootIsZero) {
  // v = 1, alpha = 0.5, R = 1, mu = 0: x = 4*0.5*s + 1 is exactly 0 at s = -0.5,
  // so the value is exp(L/(2 alpha)) = exp(2) for L = 2.
  const TransferValue v = DispersivePathTransfer(1, 0.5, 1, 0, 2, {-0.5, 0});
  EXPECT_EQ(v.re, std::exp(2.0));
  EXPECT_EQ(v.im, 0.0);
}

// Expected values: a*X/s for phase 1 and a*X*(1/(s + k) - 1/s) for phase 2, with
// a = 2, X = 1.5, k = 0.3, at s = (1, 2): 1/s = (0.2, -0.4),
// 1/(s + k) = (1.3, -2)/5.69.
TEST(SolubilityPhaseTransfer, GivesTheStepAndItsDecline) {
  const NodePoint s{1, 2};
  const TransferValue step = SolubilityPhaseTransfer(0.3, 2, 10, 1, 1.5, 1, s, 1);
  EXPECT_NEAR(step.re, 3 * 0.2, 1e-15);
  EXPECT_NEAR(step.im, 3 * -0.4, 1e-15);
  const TransferValue decline = SolubilityPhaseTransfer(0.3, 2, 10, 1, 1.5, 1, s, 2);
  EXPECT_NEAR(decline.re, 3 * (1.3 / 5.69 - 0.2), 1e-15);
  EXPECT_NEAR(decline.im, 3 * (-2 / 5.69 + 0.4), 1e-15);
  const TransferValue other = SolubilityPhaseTransfer(0.3, 2, 10, 1, 1.5, 1, s, 3);
  EXPECT_EQ(other.re, 0.0);
  EXPECT_EQ(other.im, 0.0);
}

// Expected phase times: the differences t - t0 (or t - td) themselves, so
// every row is bit-identical.
struct TimingCase {
  const char* label;
  double startTime;
  double time;
  bool firstNode;
  bool ends;
  bool setsPhaseTime;
  double phaseTime;  // when setsPhaseTime
};

const TimingCase kFirstOrderCases[] = {
    {"start 5, t 12: inverted at 7", 5, 12, true, false, true, 7},
    {"start 5, t 5: nothing released yet", 5, 5, true, true, false, 0},
    {"start 5, t 2: before the start", 5, 2, true, true, false, 0},
    {"start 0, t 3: stays at t", 0, 3, true, false, false, 0},
    {"start 0, t 0: at the start", 0, 0, true, true, false, 0},
    {"start 0, t -1: before the start", 0, -1, true, true, false, 0},
    {"start NaN counts as 0", NaN, 3, true, false, false, 0},
    {"later node: the first node decided", 5, 2, false, false, false, 0},
};

TEST(PassChange, FirstOrderSourceRetimesAtTheFirstNodeOnly) {
  for (const TimingCase& c : kFirstOrderCases) {
    SCOPED_TRACE(c.label);
    const double record[7] = {0, 7, 0.1, 0.01, 10, c.startTime, 2};
    const PhaseState phase{c.time, EntryPoint::Manypath, 1, 1};
    const RecordTiming timing = ExponentialSourceTiming(record, phase, c.firstNode);
    EXPECT_EQ(timing.endsEvaluation, c.ends);
    if (c.ends) {
      EXPECT_TRUE(SameBits(timing.result, NoOutput));
    }
    EXPECT_EQ(timing.change.setsPhaseTime, c.setsPhaseTime);
    if (c.setsPhaseTime) {
      EXPECT_TRUE(SameBits(timing.change.phaseTime, c.phaseTime));
    }
    EXPECT_FALSE(timing.change.raisesPhaseCount);
  }
}

struct PlanCase {
  const char* label;
  double startTime;
  double time;
  EntryPoint entry;
  int phaseNumber;
  bool ends;
  bool setsPhaseTime;
  bool sinceDepletion;  // phase time t - td, else t - t0
  bool raisesPhaseCount;
  int valuePhase;
};

constexpr EntryPoint kSingle = EntryPoint::Manypath;
constexpr EntryPoint kBatch = EntryPoint::ManypathArray;

// k 0.3, lambda 0.01, M 10, capacity 1.5: the excess runs out at td = 23.7
// for a start at 5, at td = 18.9 for a start at 0 (solubility_regime_test).
const PlanCase kPlanCases[] = {
    {"before td: phase 1 at t - t0", 5, 10, kSingle, 1, false, true, false, false, 1},
    {"past td, pass 1: asks for pass 2", 5, 30, kSingle, 1, false, true, false, true, 1},
    {"past td, pass 2: inverted at t - td", 5, 30, kSingle, 2, false, true, true, true, 2},
    {"same in the batch", 5, 30, kBatch, 2, false, true, true, true, 2},
    {"before the start", 5, 4, kSingle, 1, true, false, false, false, 1},
    {"start 0, single entry: stays at t", 0, 10, kSingle, 1, false, false, false, false, 1},
    {"start 0, batch: inverted at t - 0", 0, 10, kBatch, 1, false, true, false, false, 1},
    {"start 0, t 0: at the start", 0, 0, kSingle, 1, true, false, false, false, 1},
    {"start 0, past td, pass 2", 0, 30, kSingle, 2, false, true, true, true, 2},
};

TEST(PassChange, SolubilitySourcePlanAsksForItsPhasesTimes) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.label);
    const SolubilitySourceRecord src{0.3, 0.01, 10, c.startTime, 2, 1, 1.5, 1};
    const PhaseState phase{c.time, c.entry, c.phaseNumber, 1};
    const SolubilitySourcePlan plan = PlanSolubilitySource(src, phase);
    ASSERT_EQ(plan.decision.regime, SourceRegime::SolubilityLimited);
    EXPECT_EQ(plan.timing.endsEvaluation, c.ends);
    if (c.ends) {
      EXPECT_TRUE(SameBits(plan.timing.result, NoOutput));
      continue;
    }
    EXPECT_EQ(plan.timing.change.setsPhaseTime, c.setsPhaseTime);
    if (c.setsPhaseTime) {
      const double expected =
          c.sinceDepletion ? c.time - plan.decision.depletionTime : c.time - c.startTime;
      EXPECT_TRUE(SameBits(plan.timing.change.phaseTime, expected));
    }
    EXPECT_EQ(plan.timing.change.raisesPhaseCount, c.raisesPhaseCount);
    EXPECT_EQ(plan.valuePhase, c.valuePhase);
  }
}

}  // namespace
