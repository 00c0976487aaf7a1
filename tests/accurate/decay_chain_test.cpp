// Decay chains through velk.h: every member of every chain of
// reference/decay_reference_values.csv (exact values from
// generate_decay_reference.py, by two independent methods) within the
// tolerance with an estimate that covers the true error; a chain of one
// member is its first-order source, bit for bit; and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velk.h"

namespace {

struct DecayCurve {
  std::string label;  // the chain's, without the time's index
  std::vector<double> pathList;
  std::vector<double> times;
  std::map<std::pair<int, int>, long double> exact;  // (member, time index)
};

std::vector<DecayCurve> ReadDecayCurves() {
  std::ifstream in(VELK_DECAY_REFERENCE_TABLE);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "family,label,time,member,value,path_list");
  std::vector<DecayCurve> curves;
  std::map<std::string, size_t> byList;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string family, label, time, member, value, list;
    std::getline(fields, family, ',');
    std::getline(fields, label, ',');
    std::getline(fields, time, ',');
    std::getline(fields, member, ',');
    std::getline(fields, value, ',');
    std::getline(fields, list, ',');
    if (!byList.count(list)) {
      byList[list] = curves.size();
      DecayCurve curve;
      curve.label = label.substr(0, label.rfind('_'));
      std::stringstream elements(list);
      double x;
      while (elements >> x) curve.pathList.push_back(x);
      curves.push_back(curve);
    }
    DecayCurve& curve = curves[byList[list]];
    const double t = std::stod(time);
    int index = 0;
    while (index < static_cast<int>(curve.times.size()) && curve.times[index] != t) ++index;
    if (index == static_cast<int>(curve.times.size())) curve.times.push_back(t);
    curve.exact[{std::stoi(member), index}] = std::strtold(value.c_str(), nullptr);
  }
  EXPECT_GT(curves.size(), 0u);
  return curves;
}

constexpr double Tolerance = 1e-12;

TEST(DecayChain, EveryMemberWithinTheToleranceWithAnHonestEstimate) {
  for (const DecayCurve& curve : ReadDecayCurves()) {
    const int length = static_cast<int>(curve.pathList.size());
    const int members = velk_decay_chain_members(curve.pathList.data(), length);
    ASSERT_GE(members, 2) << curve.label;
    const int count = static_cast<int>(curve.times.size());
    std::vector<double> values(members * count), errors(members * count);
    const int status = velk_evaluate_decay_chain(curve.pathList.data(), length, curve.times.data(),
                                                 count, Tolerance, values.data(), errors.data());
    EXPECT_EQ(status, VELK_OK) << curve.label << ": " << velk_status_message(status);
    for (const auto& [key, exact] : curve.exact) {
      const auto [member, i] = key;
      const double value = values[member * count + i], error = errors[member * count + i];
      const long double actual = std::fabs(static_cast<long double>(value) - exact);
      EXPECT_LE(actual, Tolerance * std::fabs(exact) + 1e-300L)
          << curve.label << " member " << member << " t=" << curve.times[i] << " value " << value
          << " exact " << static_cast<double>(exact);
      EXPECT_LE(actual, error + 1e-300L)
          << curve.label << " member " << member << " t=" << curve.times[i]
          << ": the estimate does not cover the error";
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
