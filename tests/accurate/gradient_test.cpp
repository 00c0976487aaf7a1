// Derivatives of the accurate values with respect to every parameter and to
// time agree with central differences of the accurate values (steps h and
// 2h, one Richardson extrapolation, their difference as its error), within
// the two error estimates; and the gradient call's values are velk_evaluate's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velk.h"

namespace {

// The differences divide by the step, which magnifies value errors: a relative 1e-14 in each value
// becomes about 1e-14 / 1e-3 = 1e-11 of value / parameter in the derivative, so a looser tolerance
// here would soon show in the comparison.
constexpr double Tight = 1e-14;       // tolerance of the differenced values
constexpr double StepFraction = 1e-3; // relative step of the differences
constexpr double EstimateFactor = 10; // how far the estimates may be off
constexpr double DifferenceFloor = 1e-9;  // relative: what differences resolve at best

double ValueAt(const std::vector<double>& chain, double t) {
  double value, error;
  velk_evaluate(chain.data(), static_cast<int>(chain.size()), &t, 1, Tight, &value, &error);
  return value;
}

// The error is the size of the last extrapolation correction, an indication of the truncation
// error and not a bound; errors of the differenced values are not in it.
struct Difference {
  double value, error;
};

// d value / d chain[element] (or d/dt when element < 0).
Difference CentralDifference(std::vector<double> chain, int element, double t) {
  const double base = element < 0 ? t : chain[element];
  // A relative step keeps base - 2h on the same side of 0 as base (0.998 of it); a base of 0 gets
  // the absolute step 1e-3.
  const double h = StepFraction * (base != 0 ? std::abs(base) : 1.0);
  // Writes into this function's own copy of the chain and leaves the last x there, which is
  // harmless because each call sets the element anew.
  auto at = [&](double x) {
    if (element < 0) return ValueAt(chain, x);
    chain[element] = x;
    return ValueAt(chain, t);
  };
  if (element >= 0 && base == 0) {
    // A parameter at its bound 0 (a porosity, say): one-sided.
    const double start = at(base);
    // Each one-sided quotient is off by a term linear in its step, twice as large in coarse, so 2
    // * fine - coarse cancels it. For x + x^2 at 0 with h = 1e-3: fine 1.001, coarse 1.002, result
    // 1 with error 0.001.
    const double fine = (at(base + h) - start) / h, coarse = (at(base + 2 * h) - start) / (2 * h);
    return Difference{2 * fine - coarse, std::abs(fine - coarse)};
  }
  const double fine = (at(base + h) - at(base - h)) / (2 * h);
  // The central error goes with the square of the step, four times as large here as in fine, hence
  // the weights 4 and -1 over 3. For x^3 at 1 with h = 1e-3: 3.000001 and 3.000004 give 3 with
  // error 1e-6.
  const double coarse = (at(base + 2 * h) - at(base - 2 * h)) / (4 * h);
  return Difference{(4 * fine - coarse) / 3, std::abs(fine - coarse) / 3};
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct GradientCase {
  const char* label;
  std::vector<double> chain;
  std::vector<double> times;
};

class GradientAgainstDifferences : public testing::TestWithParam<GradientCase> {};

TEST_P(GradientAgainstDifferences, EveryParameterAndTime) {
  const GradientCase& c = GetParam();
  const int n = static_cast<int>(c.chain.size());
  const int count = static_cast<int>(c.times.size());
  // Gradients are stored by rows, one per time: element e at time i is at i * n + e.
  std::vector<double> values(count), errors(count), gradients(count * n), gradientErrors(count * n);
  std::vector<double> slopes(count), slopeErrors(count), plain(count), plainErrors(count);
  ASSERT_GE(velk_evaluate_gradient(c.chain.data(), n, c.times.data(), count, 0, values.data(),
                                   errors.data(), gradients.data(), gradientErrors.data(),
                                   slopes.data(), slopeErrors.data()),
            0);
  velk_evaluate(c.chain.data(), n, c.times.data(), count, 0, plain.data(), plainErrors.data());
  for (int i = 0; i < count; ++i) {
    // Equality is exact, so both calls must be given the same tolerance.
    EXPECT_EQ(values[i], plain[i]);
    const double t = c.times[i];
    for (int e = -1; e < n; ++e) {
      const double g = e < 0 ? slopes[i] : gradients[i * n + e];
      const double ge = e < 0 ? slopeErrors[i] : gradientErrors[i * n + e];
      // Time is compared even at 0, and so is a derivative of 0 that carries an error.
      if (e >= 0 && g == 0 && ge == 0) continue;  // a kind code or a record length
      const Difference d = CentralDifference(c.chain, e, t);
      EXPECT_LE(std::abs(g - d.value),
                EstimateFactor * (ge + d.error) + DifferenceFloor * std::abs(d.value) + 1e-300)
          << c.label << " t=" << t << " element " << e << ": derivative " << g << " (estimate "
          << ge << ") against the difference " << d.value << " (" << d.error << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GradientAgainstDifferences,
    testing::Values(
        GradientCase{"delayed_source_one_leg",
                     {0, 7, 0.1, 0.01, 2, 1, 3, 1, 7, 1, 0.5, 1, 0.01, 10},
                     {6, 12, 30}},
        GradientCase{"two_legs_and_divisor",
                     {0, 7, 0.1, 0.01, 2, 1, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 0.1, 1.5,
                      0.001, 5, -1, 3, 2},
                     {8, 14, 40}},
        GradientCase{"steep_leg_of_Peclet_500",
                     {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.02, 1, 0.001, 10},
                     {9.5, 10, 10.5}},
        GradientCase{"complex_branch_fast_source",
                     {0, 7, 2, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10},
                     {5, 10, 20}},
        GradientCase{"solubility_limited_both_phases",
                     {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1, 1, 7, 1, 0.5, 1, 0.01, 10},
                     {12, 30, 45}},
        GradientCase{"leg_alone", {1, 7, 1, 0.5, 1, 0.01, 10}, {5, 10, 20}},
        GradientCase{"unlimited_matrix",
                     {0, 7, 0.1, 0, 2, 0, 3, 101, 12, 1, 0.5, 1.5, 0.01, 10, 1e-3, 0.05, 1e-3, 1, 0},
                     {8, 20, 60}},
        GradientCase{"finite_matrix",
                     {0, 7, 0.1, 0, 2, 0, 3, 101, 12, 1, 0.5, 1.5, 0.01, 10, 1e-3, 0.05, 1e-3, 1, 0.02},
                     {8, 20, 60}},
        GradientCase{"matrix_of_porosity_0",
                     {0, 7, 0.1, 0, 2, 0, 3, 101, 12, 1, 0.5, 1.5, 0.01, 10, 1e-3, 0, 1e-3, 1, 0.02},
                     {12, 30}},
        GradientCase{"mobile_immobile",
                     {0, 7, 0.1, 0, 2, 0, 3, 102, 9, 1, 0.5, 1.5, 0.01, 10, 0.3, 2, -1, 3, 2},
                     {10, 25, 60}}),
    [](const testing::TestParamInfo<GradientCase>& info) { return info.param.label; });

}  // namespace
