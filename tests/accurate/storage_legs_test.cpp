// The matrix-diffusion and mobile-immobile legs against their limits: no
// matrix (porosity 0) or no exchange (rate or capacity 0) is the dispersive
// leg, a very thin matrix nearly so, a very fast exchange is the dispersive
// leg retarded by R + beta (local equilibrium), and an unlimited matrix's
// impulse response falls off as t^(-3/2) at late times.  The dispersive
// leg's values are themselves checked against exact values elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velk.h"

namespace {

const std::vector<double> Source = {0, 7, 0.1, 0, 2, 0, 3};
constexpr double V = 1, Alpha = 0.5, R = 1.5, Mu = 0.01, L = 10;
const double Times[] = {2, 8, 15, 30, 80};
constexpr int TimeCount = 5;

std::vector<double> Values(std::vector<double> chain) {
  std::vector<double> values(TimeCount), errors(TimeCount);
  const int status = velk_evaluate(chain.data(), static_cast<int>(chain.size()), Times, TimeCount,
                                   0, values.data(), errors.data());
  EXPECT_EQ(status, VELK_OK) << velk_status_message(status);
  return values;
}

std::vector<double> WithLeg(std::vector<double> leg) {
  std::vector<double> chain = Source;
  chain.insert(chain.end(), leg.begin(), leg.end());
  return chain;
}

struct LimitCase {
  const char* label;
  std::vector<double> leg;       // the leg under test
  double retardation;            // of the dispersive leg it should equal
  double relativeTolerance;
  int firstTime = 0;  // times before this one are not compared
};

class StorageLegLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(StorageLegLimit, EqualsTheDispersiveLeg) {
  const LimitCase& c = GetParam();
  const std::vector<double> expected = Values(WithLeg({1, 7, V, Alpha, c.retardation, Mu, L}));
  const std::vector<double> actual = Values(WithLeg(c.leg));
  for (int i = c.firstTime; i < TimeCount; ++i)
    EXPECT_NEAR(actual[i], expected[i], c.relativeTolerance * expected[i] + 1e-300)
        << c.label << " t=" << Times[i];
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageLegLimit,
    testing::Values(
        LimitCase{"matrix_of_porosity_0", {101, 12, V, Alpha, R, Mu, L, 1e-3, 0, 1e-2, 2, 0}, R, 1e-12},
        LimitCase{"finite_matrix_of_porosity_0", {101, 12, V, Alpha, R, Mu, L, 1e-3, 0, 1e-2, 2, 0.5},
                  R, 1e-12},
        LimitCase{"very_thin_matrix", {101, 12, V, Alpha, R, Mu, L, 1e-3, 0.1, 1e-2, 2, 1e-12}, R, 1e-6},
        LimitCase{"exchange_rate_0", {102, 9, V, Alpha, R, Mu, L, 0, 2}, R, 1e-12},
        LimitCase{"immobile_capacity_0", {102, 9, V, Alpha, R, Mu, L, 5, 0}, R, 1e-12},
        // Far ahead of the front (t = 2, a value of 1e-9 of the peak) the
        // finite exchange still shows; from there on it is in equilibrium.
        LimitCase{"exchange_in_equilibrium", {102, 9, V, Alpha, R, Mu, L, 1e7, 2}, R + 2, 1e-4, 1}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.label; });

// The impulse response of a leg with an unlimited matrix and no decay
// decays as t^(-3/2) once the matrix dominates: the local slope of log f
// against log t tends to -3/2.
TEST(MatrixDiffusionLeg, UnlimitedMatrixTailFallsAsThreeHalvesPower) {
  const std::vector<double> leg = {101, 12, 1, 0.1, 1, 0, 10, 1e-3, 0.05, 1e-3, 1, 0};
  const double times[3] = {1e5, 1e6, 2e6};
  double values[3], errors[3];
  ASSERT_GE(velk_evaluate(leg.data(), 12, times, 3, 0, values, errors), 0);
  const double earlySlope = std::log(values[1] / values[0]) / std::log(times[1] / times[0]);
  const double lateSlope = std::log(values[2] / values[1]) / std::log(times[2] / times[1]);
  EXPECT_NEAR(lateSlope, -1.5, 0.01);
  EXPECT_LE(std::abs(lateSlope + 1.5), std::abs(earlySlope + 1.5) + 1e-3);
}

// A thick matrix holds more than a thin one, so the peak arrives later and
// lower; a finite matrix lies between no matrix and an unlimited one.
TEST(MatrixDiffusionLeg, FiniteMatrixLiesBetweenNoneAndUnlimited) {
  const auto none = Values(WithLeg({101, 12, V, Alpha, R, Mu, L, 1e-3, 0, 1e-3, 1, 0}));
  const auto finite = Values(WithLeg({101, 12, V, Alpha, R, Mu, L, 1e-3, 0.05, 1e-3, 1, 0.02}));
  const auto unlimited = Values(WithLeg({101, 12, V, Alpha, R, Mu, L, 1e-3, 0.05, 1e-3, 1, 0}));
  // At the plain leg's front the matrix has taken mass away.
  EXPECT_LT(finite[2], none[2]);
  EXPECT_LT(unlimited[2], finite[2]);
}

TEST(StorageLegs, BadParametersAreRefused) {
  const std::vector<std::vector<double>> legs = {
      {101, 12, V, Alpha, R, Mu, L, 1e-3, -0.1, 1e-3, 1, 0},  // negative porosity
      {101, 12, V, Alpha, R, Mu, L, 0, 0.1, 1e-3, 1, 0},      // zero aperture
      {101, 12, V, Alpha, R, Mu, L, 1e-3, 0.1, 0, 1, 0},      // zero matrix diffusivity
      {101, 12, V, Alpha, R, Mu, L, 1e-3, 0.1, 1e-3, 1, -1},  // negative depth
      {102, 9, V, Alpha, R, Mu, L, -1, 2},                     // negative exchange rate
      {102, 9, V, Alpha, R, Mu, L, 1, -2}};                    // negative capacity
  for (const auto& leg : legs) {
    const std::vector<double> chain = WithLeg(leg);
    double value, error;
    EXPECT_EQ(velk_evaluate(chain.data(), static_cast<int>(chain.size()), Times, 1, 0, &value, &error),
              VELK_ERROR_PARAMETER_OUT_OF_RANGE);
  }
  // A record shorter than its kind needs.
  const std::vector<double> shortLeg = WithLeg({101, 7, V, Alpha, R, Mu, L});
  double value, error;
  EXPECT_EQ(velk_evaluate(shortLeg.data(), 14, Times, 1, 0, &value, &error),
            VELK_ERROR_MALFORMED_PATH_LIST);
}

}  // namespace
