// Decay chains through velk.h: every member of every chain of
// reference/decay_reference_values.csv (exact values from
// generate_decay_reference.py, by two independent methods) within the
// tolerance with an estimate that covers the true error; a chain of one
// member is its first-order source, bit for bit; and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reference_table.h"
#include "velk.h"

namespace {

struct DecayCurve {
  std::string label;  // the chain's, without the time's index
  std::vector<double> pathList;
  std::vector<double> times;
  std::map<std::pair<int, int>, long double> exact;  // (member, time index)
};

// The table's rows grouped by chain, each chain's times in their order.
std::vector<DecayCurve> ReadDecayCurves() {
  std::vector<DecayCurve> curves;
  for (const auto& row : velk::test::ReadDecayReferenceRows(VELK_DECAY_REFERENCE_TABLE)) {
    size_t c = 0;
    while (c < curves.size() && curves[c].pathList != row.pathList) ++c;
    if (c == curves.size())
      curves.push_back(DecayCurve{row.label.substr(0, row.label.rfind('_')), row.pathList, {}, {}});
    DecayCurve& curve = curves[c];
    int index = 0;
    while (index < static_cast<int>(curve.times.size()) && curve.times[index] != row.time) ++index;
    if (index == static_cast<int>(curve.times.size())) curve.times.push_back(row.time);
    curve.exact[{row.member, index}] = row.exact;
  }
  EXPECT_GT(curves.size(), 0u);
  return curves;
}

constexpr double Tolerance = 1e-12;
// Coarser and finer tolerances than the default: a value may miss any of
// them only if its estimate says so, and every estimate must still cover its
// true error (a coarse contour's estimate as much as a fine one's).
constexpr double OtherTolerances[] = {1e-4, 1e-6, 1e-7, 1e-9, 1e-14};

// Every member of curve at `times`, where times[at[i]] is the curve's i-th
// reference time, against the exact values: within the tolerance (at the
// default one) or flagged by its estimate and counted in the status (at
// another), the estimate never below the true error.
void ExpectEveryMemberWithinTolerance(const DecayCurve& curve, const std::vector<double>& times,
                                      const std::vector<int>& at, const std::string& how,
                                      double tolerance = Tolerance) {
  const int length = static_cast<int>(curve.pathList.size());
  const int members = velk_decay_chain_members(curve.pathList.data(), length);
  ASSERT_GE(members, 2) << curve.label;
  const int count = static_cast<int>(times.size());
  std::vector<double> values(members * count), errors(members * count);
  const int status = velk_evaluate_decay_chain(curve.pathList.data(), length, times.data(), count,
                                               tolerance, values.data(), errors.data());
  std::ostringstream named;
  named << tolerance;
  if (tolerance == Tolerance) {
    EXPECT_EQ(status, VELK_OK) << curve.label << " " << how << ": " << velk_status_message(status);
  } else {
    EXPECT_GE(status, VELK_OK) << curve.label << " " << how << ": " << velk_status_message(status);
  }
  int flaggedCount = 0;
  for (int i = 0; i < members * count; ++i) {
    if (!(errors[i] <= tolerance * std::fabs(values[i]))) ++flaggedCount;
  }
  EXPECT_EQ(status, flaggedCount)
      << curve.label << " " << how << " tolerance " << named.str()
      << ": the status does not count the values whose estimate misses the tolerance";
  for (const auto& [key, exact] : curve.exact) {
    const auto [member, i] = key;
    const double value = values[member * count + at[i]], error = errors[member * count + at[i]];
    const long double actual = std::fabs(static_cast<long double>(value) - exact);
    const std::string where = curve.label + " " + how + " member " + std::to_string(member) +
                              " t=" + std::to_string(curve.times[i]) + " tolerance " +
                              named.str();
    const bool flagged = tolerance != Tolerance && error > tolerance * std::fabs(value);
    if (!flagged) {
      // Relative to the larger of the exact value and the one returned (which
      // the flag judges).
      const long double size = std::max(std::fabs(exact), std::fabs(static_cast<long double>(value)));
      EXPECT_LE(actual, tolerance * size + 1e-300L)
          << where << " value " << value << " exact " << static_cast<double>(exact);
    }
    EXPECT_LE(actual, error + 1e-300L)
        << where << ": the estimate " << error << " does not cover the error "
        << static_cast<double>(actual);
  }
}

// As the table gives the times; and inside a denser curve, three times
// between each two (and beyond the ends), so that the members' shared
// windows (decay/member_window.h) serve each reference time from other
// ends and with other members; at the default tolerance and at the others.
TEST(DecayChain, EveryMemberWithinTheToleranceWithAnHonestEstimate) {
  for (const DecayCurve& curve : ReadDecayCurves()) {
    std::vector<int> identity(curve.times.size());
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<int>(i);
    std::vector<int> at = identity;
    ExpectEveryMemberWithinTolerance(curve, curve.times, at, "as given");
    std::vector<double> sorted = curve.times;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> dense;
    for (size_t j = 0; j < sorted.size(); ++j) {
      const double before = j == 0 ? 0.8 * sorted[0] : sorted[j - 1];
      for (int q = 1; q <= 3; ++q) dense.push_back(before + (sorted[j] - before) * q / 4.0);
      dense.push_back(sorted[j]);
    }
    for (int q = 1; q <= 3; ++q) dense.push_back(sorted.back() * (1 + 0.1 * q));
    for (size_t i = 0; i < at.size(); ++i) {
      at[i] = static_cast<int>(std::find(dense.begin(), dense.end(), curve.times[i]) - dense.begin());
      ASSERT_LT(at[i], static_cast<int>(dense.size()));
    }
    ExpectEveryMemberWithinTolerance(curve, dense, at, "in a denser curve");
    for (const double tolerance : OtherTolerances) {
      ExpectEveryMemberWithinTolerance(curve, curve.times, identity, "as given", tolerance);
      ExpectEveryMemberWithinTolerance(curve, dense, at, "in a denser curve", tolerance);
    }
  }
}

// One member: the first-order source of rate k + lambda and amplitude a k,
// over legs of decay lambda, with the same divisor.
TEST(DecayChain, OneMemberIsItsFirstOrderSourceBitForBit) {
  const double k = 2e-3, lambda = 5e-4, M = 3, t0 = 40, a = 1.5;
  const std::vector<double> decay = {-103, 9, 1, t0, a, lambda, M, k, 1,
                                     103, 6, 1.0, 2.0, 50.0, 2.5,
                                     -1, 3, 4.0,
                                     103, 6, 0.5, 1.0, 20.0, 1.5};
  const std::vector<double> single = {0, 7, k + lambda, lambda, M, t0, a * k,
                                      1, 7, 1.0, 2.0, 2.5, lambda, 50.0,
                                      -1, 3, 4.0,
                                      1, 7, 0.5, 1.0, 1.5, lambda, 20.0};
  const std::vector<double> times = {30, 40, 60, 150, 300, 900, 5000};
  const int count = static_cast<int>(times.size());
  std::vector<double> v1(count), e1(count), v2(count), e2(count);
  const int s1 = velk_evaluate_decay_chain(decay.data(), static_cast<int>(decay.size()),
                                           times.data(), count, 0, v1.data(), e1.data());
  const int s2 = velk_evaluate(single.data(), static_cast<int>(single.size()), times.data(), count,
                               0, v2.data(), e2.data());
  EXPECT_EQ(s1, s2);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(v1[i], v2[i]) << "t=" << times[i];
    EXPECT_EQ(e1[i], e2[i]) << "t=" << times[i];
  }
  EXPECT_GT(v1[3], 0);
}

struct Refusal {
  const char* label;
  std::vector<double> list;
  int status;
};

const std::vector<double> TwoMembers = {-103, 13, 2, 0, 1, 1e-3, 1, 1e-3, 1, 1e-2, 0, 1e-3, 1};
std::vector<double> With(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DecayChainRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(DecayChainRefusal, GivesItsStatus) {
  const Refusal& c = GetParam();
  const double times[] = {10, 100};
  std::vector<double> values(20, 7.0), errors(20, 7.0);
  const int status = velk_evaluate_decay_chain(c.list.data(), static_cast<int>(c.list.size()),
                                               times, 2, 0, values.data(), errors.data());
  EXPECT_EQ(status, c.status) << c.label;
  EXPECT_EQ(velk_decay_chain_members(c.list.data(), static_cast<int>(c.list.size())), c.status)
      << c.label;
  EXPECT_STRNE(velk_status_message(status), "unknown status");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecayChainRefusal,
    testing::Values(
        Refusal{"matrix_leg", With(TwoMembers, {101, 12, 1, 1, 1, 0, 10, 1e-3, 0.1, 1e-2, 2, 0}),
                VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN},
        Refusal{"exchange_leg", With(TwoMembers, {102, 9, 1, 1, 1, 0, 10, 0.1, 0.5}),
                VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN},
        Refusal{"single_substance_leg", With(TwoMembers, {1, 7, 1, 1, 1, 0, 10}),
                VELK_ERROR_DECAY_CHAIN_MISMATCH},
        Refusal{"single_substance_source", {0, 7, 0.1, 0, 1, 0, 1, 103, 6, 1, 1, 10, 1},
                VELK_ERROR_DECAY_CHAIN_MISMATCH},
        Refusal{"source_not_first", With({103, 7, 1, 1, 10, 1, 1}, TwoMembers),
                VELK_ERROR_DECAY_CHAIN_MISMATCH},
        Refusal{"retardations_too_few", With(TwoMembers, {103, 6, 1, 1, 10, 1}),
                VELK_ERROR_MALFORMED_PATH_LIST},
        Refusal{"retardations_too_many", With(TwoMembers, {103, 8, 1, 1, 10, 1, 1, 1}),
                VELK_ERROR_MALFORMED_PATH_LIST},
        Refusal{"no_members", {-103, 5, 0, 0, 1}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"eleven_members", {-103, 49, 11, 0, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1,
                                   1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1,
                                   1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1,
                                   1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1, 1e-3, 1},
                VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"negative_decay", {-103, 13, 2, 0, 1, -1e-3, 1, 1e-3, 1, 1e-2, 0, 1e-3, 1},
                VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"negative_inventory", {-103, 13, 2, 0, 1, 1e-3, -1, 1e-3, 1, 1e-2, 0, 1e-3, 1},
                VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"branching_above_1", {-103, 13, 2, 0, 1, 1e-3, 1, 1e-3, 1.5, 1e-2, 0, 1e-3, 1},
                VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"negative_retardation", With(TwoMembers, {103, 7, 1, 1, 10, 1, -1}),
                VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        Refusal{"zero_dispersivity", With(TwoMembers, {103, 7, 1, 0, 10, 1, 1}),
                VELK_ERROR_ZERO_DISPERSIVITY},
        Refusal{"nan_rate", {-103, 13, 2, 0, 1, 1e-3, 1, NAN, 1, 1e-2, 0, 1e-3, 1},
                VELK_ERROR_NON_FINITE_PARAMETER}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// The single-substance entries refuse a decay chain's records.
TEST(DecayChain, OtherEntriesRefuseItsRecords) {
  const std::vector<double> chain = With(TwoMembers, {103, 7, 1, 1, 10, 1, 1});
  const std::vector<double> mixed = {0, 7, 0.1, 0, 1, 0, 1, 103, 6, 1, 1, 10, 1};
  const double time = 10;
  double value, error;
  for (const auto* list : {&chain, &mixed})
    EXPECT_EQ(velk_evaluate(list->data(), static_cast<int>(list->size()), &time, 1, 0, &value, &error),
              VELK_ERROR_DECAY_CHAIN_MISMATCH);
}

}  // namespace

namespace {

struct DecayGradient {
  std::vector<double> values, errors, gradients, gradientErrors, slopes, slopeErrors;
  int status;
};

DecayGradient GradientOf(const std::vector<double>& list, const std::vector<double>& times,
                         int members) {
  const int count = static_cast<int>(times.size()), length = static_cast<int>(list.size());
  DecayGradient g;
  g.values.resize(members * count);
  g.errors.resize(members * count);
  g.gradients.resize(static_cast<size_t>(members) * count * length);
  g.gradientErrors.resize(g.gradients.size());
  g.slopes.resize(members * count);
  g.slopeErrors.resize(members * count);
  g.status = velk_evaluate_decay_chain_gradient(list.data(), length, times.data(), count, 0,
                                                g.values.data(), g.errors.data(),
                                                g.gradients.data(), g.gradientErrors.data(),
                                                g.slopes.data(), g.slopeErrors.data());
  return g;
}

// Within its estimate (and the exact one's), and the estimate within a
// relative 1e-5 of the derivative (or of the scale given): differences of
// values known to about 1e-14 over steps of 1e-4.
void ExpectDerivative(double actual, double error, double exact, double scale, const char* what,
                      double exactError = 0) {
  EXPECT_LE(std::fabs(actual - exact), error + exactError + 1e-300)
      << what << ": " << actual << " vs " << exact;
  EXPECT_LE(error, 1e-5 * std::fmax(std::fabs(exact), scale)) << what;
}

// One member against the single-substance engine's exact derivatives by the
// chain rule: k' = k + lambda, a' = a k, and lambda is also each leg's decay.
TEST(DecayChainGradient, OneMemberMatchesTheFirstOrderChainsDerivatives) {
  const double k = 2e-3, lambda = 5e-4, M = 3, t0 = 40, a = 1.5;
  const std::vector<double> decay = {-103, 9, 1, t0, a, lambda, M, k, 1,
                                     103, 6, 1.0, 2.0, 50.0, 2.5, -1, 3, 4.0};
  const std::vector<double> single = {0, 7, k + lambda, lambda, M, t0, a * k,
                                      1, 7, 1.0, 2.0, 2.5, lambda, 50.0, -1, 3, 4.0};
  const std::vector<double> times = {60, 150, 400, 1500};
  const int count = 4, ls = static_cast<int>(single.size()), ld = static_cast<int>(decay.size());
  std::vector<double> v(count), e(count), g(count * ls), ge(count * ls), s(count), se(count);
  ASSERT_EQ(velk_evaluate_gradient(single.data(), ls, times.data(), count, 0, v.data(), e.data(),
                                   g.data(), ge.data(), s.data(), se.data()),
            VELK_OK);
  const DecayGradient d = GradientOf(decay, times, 1);
  ASSERT_EQ(d.status, VELK_OK);
  for (int i = 0; i < count; ++i) {
    const double* gs = &g[i * ls];
    const double* es = &ge[i * ls];
    const double* gd = &d.gradients[i * ld];
    const double* ed = &d.gradientErrors[i * ld];
    const double scale = v[i];
    EXPECT_EQ(d.values[i], v[i]);
    ExpectDerivative(gd[3], ed[3], gs[5], scale / t0, "start");
    ExpectDerivative(gd[4], ed[4], k * gs[6], scale / a, "amplitude");
    ExpectDerivative(gd[5], ed[5], gs[2] + gs[3] + gs[12], scale / lambda, "decay");
    ExpectDerivative(gd[6], ed[6], gs[4], scale / M, "inventory");
    ExpectDerivative(gd[7], ed[7], gs[2] + a * gs[6], scale / k, "rate");
    ExpectDerivative(gd[11], ed[11], gs[9], scale, "velocity");
    ExpectDerivative(gd[12], ed[12], gs[10], scale / 2, "dispersivity");
    ExpectDerivative(gd[13], ed[13], gs[13], scale / 50, "length");
    ExpectDerivative(gd[14], ed[14], gs[11], scale / 2.5, "retardation");
    ExpectDerivative(gd[17], ed[17], gs[16], scale / 4, "divisor", es[16]);
    ExpectDerivative(d.slopes[i], d.slopeErrors[i], s[i], scale / times[i], "time");
    for (int element : {0, 1, 2, 8, 9, 10, 15, 16}) EXPECT_EQ(gd[element], 0) << element;
  }
}

// Every value is linear in the amplitude and in the inventories at time 0:
// the derivative with respect to M_j is the chain's value with M = e_j.
TEST(DecayChainGradient, LinearParametersGiveTheirExactDerivatives) {
  std::vector<double> chain = {-103, 17, 3, 100, 2, 1e-3, 1, 1e-3, 1, 5e-3, 0.5, 2e-3, 0.7,
                               2e-2, 0, 4e-3, 1, 103, 8, 1, 3, 60, 1, 2, 1.5};
  const std::vector<double> times = {150, 400, 900};
  const int count = 3, length = static_cast<int>(chain.size());
  const DecayGradient d = GradientOf(chain, times, 3);
  ASSERT_EQ(d.status, VELK_OK);
  for (int j = 0; j < 3; ++j) {
    std::vector<double> unit = chain;
    for (int m = 0; m < 3; ++m) unit[5 + 4 * m + 1] = m == j ? 1 : 0;
    std::vector<double> values(3 * count), errors(3 * count);
    ASSERT_EQ(velk_evaluate_decay_chain(unit.data(), length, times.data(), count, 0, values.data(),
                                        errors.data()),
              VELK_OK);
    for (int m = 0; m < 3; ++m)
      for (int i = 0; i < count; ++i) {
        const int64_t row = (static_cast<int64_t>(m) * count + i) * length;
        const int element = 5 + 4 * j + 1;
        ExpectDerivative(d.gradients[row + element], d.gradientErrors[row + element],
                         values[m * count + i], d.values[m * count + i], "inventory");
        ExpectDerivative(d.gradients[row + 4], d.gradientErrors[row + 4], d.values[m * count + i] / 2,
                         d.values[m * count + i], "amplitude");
      }
  }
}

}  // namespace

namespace {

// Members that feed none (branching 0) each cross the legs as their own
// first-order source does: every member against its single-substance chain,
// over a table of legs from Peclet 1 to 5000, before, at and long after the
// front, with and without a delayed start.  The planner sees the other
// members' poles and branch points, which do not touch this member.
TEST(DecayChain, MembersThatFeedNoneAreTheirOwnFirstOrderChains) {
  struct Leg {
    double v, alpha, L;
  };
  const Leg legs[] = {{1, 10, 10}, {1, 2, 100}, {2, 0.5, 200}, {1, 0.04, 200}};
  const double starts[] = {0, 300};
  for (const Leg& leg : legs)
    for (double t0 : starts) {
      const double lambda[3] = {1e-3, 2e-2, 1e-5}, M[3] = {1, 0.3, 2}, k[3] = {2e-3, 1e-2, 5e-4};
      const double R[3] = {1, 2.5, 0.7};
      std::vector<double> chain = {-103, 17, 3, t0, 1.5};
      for (int m = 0; m < 3; ++m) chain.insert(chain.end(), {lambda[m], M[m], k[m], 0});
      chain.insert(chain.end(), {103, 8, leg.v, leg.alpha, leg.L, R[0], R[1], R[2]});
      const double arrival = leg.L / leg.v;
      std::vector<double> times;
      for (double f : {0.3, 0.8, 1.0, 1.3, 3.0, 20.0}) times.push_back(t0 + f * arrival * 2.5);
      const int count = static_cast<int>(times.size());
      std::vector<double> values(3 * count), errors(3 * count);
      const int status = velk_evaluate_decay_chain(chain.data(), static_cast<int>(chain.size()),
                                                   times.data(), count, 0, values.data(),
                                                   errors.data());
      EXPECT_EQ(status, VELK_OK) << "Pe " << leg.L / leg.alpha << " t0 " << t0;
      for (int m = 0; m < 3; ++m) {
        const std::vector<double> single = {0, 7, k[m] + lambda[m], lambda[m], M[m], t0, 1.5 * k[m],
                                            1, 7, leg.v, leg.alpha, R[m], lambda[m], leg.L};
        std::vector<double> expected(count), expectedErrors(count);
        ASSERT_GE(velk_evaluate(single.data(), 14, times.data(), count, 0, expected.data(),
                                expectedErrors.data()),
                  0);
        for (int i = 0; i < count; ++i) {
          const double value = values[m * count + i];
          EXPECT_LE(std::fabs(value - expected[i]),
                    errors[m * count + i] + expectedErrors[i] + 1e-300)
              << "Pe " << leg.L / leg.alpha << " t0 " << t0 << " member " << m << " t " << times[i]
              << ": " << value << " vs " << expected[i];
          EXPECT_LE(std::fabs(value - expected[i]), 2e-12 * expected[i] + 1e-300)
              << "Pe " << leg.L / leg.alpha << " t0 " << t0 << " member " << m << " t " << times[i];
        }
      }
    }
}

}  // namespace
