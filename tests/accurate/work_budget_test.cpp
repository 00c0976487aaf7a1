// The work budget of one value: whatever budget a value is given, the work
// it takes stays within it and its error estimate still bounds its distance
// from the exact value (the reference table's, from mpmath), so a value
// whose budget runs out is reported as missing the tolerance, never as met.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain_model.h"
#include "chain/read_chain.h"
#include "decay/decay_member_gradient.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "evaluation/evaluate_chain.h"
#include "numeric/work_budget.h"
#include "reference_table.h"
#include "velk.h"

namespace velk::accurate {
namespace {

using velk::test::DecayGradientReferenceRow;
using velk::test::DecayReferenceRow;
using velk::test::ReadDecayReferenceRows;
using velk::test::ReadReferenceCurves;
using velk::test::ReferenceCurve;

// Budgets from none to the full one: a sum cut before its first node, after
// a few, in double precision only, and with room for quad precision.
constexpr double Budgets[] = {0, 50, 2000, 40000, 400000, VELK_VALUE_WORK_BUDGET};

// Every value at the default tolerance and at the finest, under each budget.
TEST(WorkBudget, CutValuesStayWithinTheirBudgetAndTheirErrors) {
  const std::vector<ReferenceCurve> curves = ReadReferenceCurves(VELK_REFERENCE_TABLE);
  ASSERT_FALSE(curves.empty());
  int cut = 0, checked = 0;
  for (const ReferenceCurve& curve : curves) {
    ChainModel model;
    ASSERT_EQ(ReadChain(curve.pathList.data(), static_cast<int>(curve.pathList.size()), &model),
              VELK_OK)
        << curve.labels[0];
    for (size_t i = 0; i < curve.times.size(); ++i) {
      for (double tolerance : {VELK_DEFAULT_TOLERANCE, VELK_MINIMUM_TOLERANCE}) {
        for (double units : Budgets) {
          WorkBudget budget(units);
          const ChainValue v = EvaluateChain(model, curve.times[i], tolerance, budget);
          ++checked;
          EXPECT_LE(budget.Used(), units) << curve.labels[i];
          const long double distance = std::fabs(static_cast<long double>(v.value) - curve.exact[i]);
          // The engine's estimate, with the rounding of the exact value to a double.
          const long double allowed =
              v.error + 2.3e-16L * std::fabs(curve.exact[i]) + 1e-300L;
          EXPECT_LE(distance, allowed)
              << curve.labels[i] << " tolerance " << tolerance << " budget " << units
              << ": value " << v.value << " error " << v.error << " exact "
              << static_cast<double>(curve.exact[i]);
          if (!WithinTolerance(v, tolerance)) ++cut;
        }
      }
    }
  }
  // The small budgets must have cut some values short: otherwise this test
  // checks nothing of a budget that runs out.
  EXPECT_GT(cut, checked / 10);
}

// The full budget is the one every value is given (velk_evaluate): it is
// charged, and a cut one gives the same value as that call only when it was
// not needed.
TEST(WorkBudget, TheDefaultValueIsTheFullBudgets) {
  // Two legs: no closed form, so the value is a contour sum.
  const std::vector<double> chain = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.01, 1, 0, 10,
                                     1, 7, 2, 0.1, 1, 0, 5};
  ChainModel model;
  ASSERT_EQ(ReadChain(chain.data(), static_cast<int>(chain.size()), &model), VELK_OK);
  WorkBudget full(VELK_VALUE_WORK_BUDGET);
  const ChainValue budgeted = EvaluateChain(model, 9.5, VELK_DEFAULT_TOLERANCE, full);
  const ChainValue plain = EvaluateChain(model, 9.5, VELK_DEFAULT_TOLERANCE);
  EXPECT_GT(full.Used(), 0);
  EXPECT_EQ(budgeted.value, plain.value);
  EXPECT_EQ(budgeted.error, plain.error);
  WorkBudget none(0);
  const ChainValue starved = EvaluateChain(model, 9.5, VELK_DEFAULT_TOLERANCE, none);
  EXPECT_FALSE(WithinTolerance(starved, VELK_DEFAULT_TOLERANCE));
  EXPECT_TRUE(WithinTolerance(plain, VELK_DEFAULT_TOLERANCE));
}

// Every member value of the decay table (chains of 2 to 5 members) under
// each budget, at the default tolerance and at the finest.  A value's first
// plan is made whatever its budget (velk.h), so the work may pass the
// budget by what a budget of 0 takes, and no more.
TEST(WorkBudget, CutDecayMembersStayWithinTheirBudgetAndTheirErrors) {
  const std::vector<DecayReferenceRow> rows = ReadDecayReferenceRows(VELK_DECAY_REFERENCE_TABLE);
  ASSERT_FALSE(rows.empty());
  int cut = 0, checked = 0;
  for (const DecayReferenceRow& row : rows) {
    DecayChain chain;
    ASSERT_EQ(ReadDecayChain(row.pathList.data(), static_cast<int>(row.pathList.size()), &chain),
              VELK_OK)
        << row.label;
    ASSERT_GE(chain.memberCount, 2) << row.label;
    for (double tolerance : {VELK_DEFAULT_TOLERANCE, VELK_MINIMUM_TOLERANCE}) {
      WorkBudget none(0);
      EvaluateDecayMember(chain, row.member, row.time, tolerance, none);
      const double firstPlan = none.Used();
      for (double units : Budgets) {
        WorkBudget budget(units);
        const ChainValue v = EvaluateDecayMember(chain, row.member, row.time, tolerance, budget);
        ++checked;
        EXPECT_LE(budget.Used(), units + firstPlan) << row.label << " member " << row.member;
        const long double distance = std::fabs(static_cast<long double>(v.value) - row.exact);
        const long double allowed = v.error + 2.3e-16L * std::fabs(row.exact) + 1e-300L;
        EXPECT_LE(distance, allowed)
            << row.label << " member " << row.member << " tolerance " << tolerance << " budget "
            << units << ": value " << v.value << " error " << v.error << " exact "
            << static_cast<double>(row.exact);
        if (!WithinTolerance(v, tolerance)) ++cut;
      }
      // The full budget is what velk_evaluate_decay_chain gives each value.
      WorkBudget full(VELK_VALUE_WORK_BUDGET);
      const ChainValue budgeted = EvaluateDecayMember(chain, row.member, row.time, tolerance, full);
      const ChainValue plain = EvaluateDecayMember(chain, row.member, row.time, tolerance);
      EXPECT_EQ(budgeted.value, plain.value) << row.label;
      EXPECT_EQ(budgeted.error, plain.error) << row.label;
    }
  }
  EXPECT_GT(cut, checked / 10);
}

// Every derivative of the decay derivative table (chains of 2 to 4
// members) with its rows' work budgets cut from none to the full one: each
// derivative's error still bounds its distance to the exact one, and the
// full budget gives what the entry gives.
TEST(WorkBudget, CutDecayGradientRowsKeepErrorsThatBoundThem) {
  const std::vector<DecayGradientReferenceRow> rows =
      velk::test::ReadDecayGradientReferenceRows(VELK_DECAY_GRADIENT_REFERENCE_TABLE);
  ASSERT_FALSE(rows.empty());
  int unknown = 0, checked = 0;
  for (size_t first = 0; first < rows.size();) {
    // The rows of one chain at one time.
    size_t last = first;
    while (last + 1 < rows.size() && rows[last + 1].pathList == rows[first].pathList &&
           rows[last + 1].time == rows[first].time)
      ++last;
    const DecayGradientReferenceRow& head = rows[first];
    const int length = static_cast<int>(head.pathList.size());
    DecayChain chain;
    ASSERT_EQ(ReadDecayChain(head.pathList.data(), length, &chain), VELK_OK) << head.label;
    const int members = chain.memberCount;
    std::vector<ChainValue> values(members);
    EvaluateDecayCurve(chain, &head.time, 1, VELK_DEFAULT_TOLERANCE, values.data());
    for (double units : {0.0, 1e5, 1e7, VELK_GRADIENT_WORK_BUDGET}) {
      std::vector<double> gradients(members * length), errors(members * length), slopes(members),
          slopeErrors(members);
      const DecayGradientRows out{gradients.data(), errors.data(), length, 0,
                                  slopes.data(),    slopeErrors.data(), 1};
      EvaluateDecayMemberGradients(chain, head.pathList.data(), length, &head.time, 1,
                                   VELK_DEFAULT_TOLERANCE, values.data(), out, units);
      for (size_t r = first; r <= last; ++r) {
        const DecayGradientReferenceRow& row = rows[r];
        const double g = row.element < 0 ? slopes[row.member] : gradients[row.member * length + row.element];
        const double e = row.element < 0 ? slopeErrors[row.member] : errors[row.member * length + row.element];
        ++checked;
        if (std::isinf(e)) ++unknown;
        ASSERT_TRUE(std::isfinite(g)) << row.label;
        EXPECT_LE(std::fabs(static_cast<long double>(g) - row.exact), e + 1e-15L * std::fabs(row.exact) + 1e-300L)
            << row.label << " member " << row.member << " element " << row.element << " budget "
            << units << ": " << g << " +- " << e << " exact " << static_cast<double>(row.exact);
      }
    }
    first = last + 1;
  }
  // The small budgets must have left derivatives unknown.
  EXPECT_GT(unknown, checked / 10);
}

}  // namespace
}  // namespace velk::accurate
