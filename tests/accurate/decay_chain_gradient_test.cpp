// Derivatives of decay-chain members through velk.h: every member's
// derivative with respect to every parameter and to time of each chain of
// reference/decay_gradient_reference_values.csv (exact derivatives from
// generate_decay_gradient_reference.py) within a relative 1e-8 with an
// estimate that covers the true error, the values those of
// velk_evaluate_decay_chain bit for bit; the parent of a chain against the
// single-substance gradient of its first-order chain; what is not a
// parameter gets 0; and a refused chain.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference_table.h"
#include "velk.h"

namespace {

// The decay-chain source's kind code (include/velk.h).
constexpr double SourceKind = -103;
constexpr double Tolerance = 1e-12;
// What the differenced derivatives resolve, relative to the larger of the
// derivative and the value over the parameter (a derivative that passes
// through 0 is known only on that scale).
constexpr double DerivativeAccuracy = 1e-8;
double DerivativeScale(double derivative, double value, double parameter) {
  return std::abs(derivative) + (parameter != 0 ? std::abs(value / parameter) : 0.0);
}

struct GradientCurve {
  std::string label;
  std::vector<double> pathList;
  std::vector<double> times;
  // (member, time index, element; -1 time) -> exact derivative
  std::map<std::tuple<int, int, int>, long double> exact;
};

// The table's rows grouped by label, each label's times in their order.
std::vector<GradientCurve> ReadGradientCurves() {
  std::vector<GradientCurve> curves;
  std::map<std::string, size_t> byLabel;
  for (const auto& row : velk::test::ReadDecayGradientReferenceRows(VELK_DECAY_GRADIENT_REFERENCE_TABLE)) {
    if (!byLabel.count(row.label)) {
      byLabel[row.label] = curves.size();
      GradientCurve curve;
      curve.label = row.label;
      curve.pathList = row.pathList;
      curves.push_back(curve);
    }
    GradientCurve& curve = curves[byLabel[row.label]];
    int index = 0;
    while (index < static_cast<int>(curve.times.size()) && curve.times[index] != row.time) ++index;
    if (index == static_cast<int>(curve.times.size())) curve.times.push_back(row.time);
    curve.exact[{row.member, index, row.element}] = row.exact;
  }
  EXPECT_GT(curves.size(), 0u);
  return curves;
}

struct GradientResult {
  int status, members, count, length;
  std::vector<double> values, errors, gradients, gradientErrors, slopes, slopeErrors;
  double Gradient(int member, int i, int e) const {
    return gradients[(static_cast<size_t>(member) * count + i) * length + e];
  }
  double GradientError(int member, int i, int e) const {
    return gradientErrors[(static_cast<size_t>(member) * count + i) * length + e];
  }
};

GradientResult Evaluate(const std::vector<double>& list, const std::vector<double>& times) {
  GradientResult r;
  r.length = static_cast<int>(list.size());
  r.count = static_cast<int>(times.size());
  r.members = velk_decay_chain_members(list.data(), r.length);
  const size_t rows = static_cast<size_t>(std::max(r.members, 0)) * r.count;
  r.values.assign(rows, 0);
  r.errors.assign(rows, 0);
  r.slopes.assign(rows, 0);
  r.slopeErrors.assign(rows, 0);
  r.gradients.assign(rows * r.length, 0);
  r.gradientErrors.assign(rows * r.length, 0);
  r.status = velk_evaluate_decay_chain_gradient(
      list.data(), r.length, times.data(), r.count, Tolerance, r.values.data(), r.errors.data(),
      r.gradients.data(), r.gradientErrors.data(), r.slopes.data(), r.slopeErrors.data());
  return r;
}

TEST(DecayChainGradient, EveryDerivativeAgainstExactOnesWithAnHonestEstimate) {
  for (const GradientCurve& curve : ReadGradientCurves()) {
    const GradientResult r = Evaluate(curve.pathList, curve.times);
    EXPECT_EQ(r.status, VELK_OK) << curve.label << ": " << velk_status_message(r.status);
    // The values are velk_evaluate_decay_chain's.
    std::vector<double> values(r.values.size()), errors(r.values.size());
    velk_evaluate_decay_chain(curve.pathList.data(), r.length, curve.times.data(), r.count,
                              Tolerance, values.data(), errors.data());
    EXPECT_EQ(values, r.values) << curve.label;
    EXPECT_EQ(errors, r.errors) << curve.label;
    for (int m = 0; m < r.members; ++m)
      for (int i = 0; i < r.count; ++i) {
        std::set<int> parameters;
        for (const auto& [key, exact] : curve.exact) {
          const auto [member, index, element] = key;
          if (member != m || index != i) continue;
          parameters.insert(element);
          const bool time = element < 0;
          const double value = time ? r.slopes[m * r.count + i] : r.Gradient(m, i, element);
          const double error = time ? r.slopeErrors[m * r.count + i] : r.GradientError(m, i, element);
          const long double actual = std::fabs(static_cast<long double>(value) - exact);
          const std::string where = curve.label + " member " + std::to_string(m) + " t=" +
                                    std::to_string(curve.times[i]) + " element " +
                                    std::to_string(element);
          const double parameter =
              time ? curve.times[i] - curve.pathList[3] : curve.pathList[element];
          const double scale =
              DerivativeScale(static_cast<double>(exact), r.values[m * r.count + i], parameter);
          EXPECT_LE(actual, DerivativeAccuracy * scale + 1e-300L)
              << where << ": " << value << " exact " << static_cast<double>(exact);
          // The values these derivatives are taken from are asked for 1e-12:
          // their estimates are not claimed below a relative 1e-13.
          EXPECT_LE(actual, error + 1e-13L * std::fabs(exact) + 1e-300L)
              << where << ": the estimate " << error << " does not cover the error " << static_cast<double>(actual);
        }
        // Every element the table does not list is no parameter: exactly 0.
        for (int e = 0; e < r.length; ++e)
          if (!parameters.count(e)) {
            EXPECT_EQ(r.Gradient(m, i, e), 0) << curve.label << " element " << e;
            EXPECT_EQ(r.GradientError(m, i, e), 0) << curve.label << " element " << e;
          }
      }
  }
}

// The parent of a chain is a single substance: the first-order source of
// rate k + lambda and amplitude a k over legs of decay lambda.  Its
// derivatives (by differences of member values, and from the linearity in
// the inventory) against velk_evaluate_gradient's (exact transforms on the
// contour), by the chain rule, within their two estimates.
TEST(DecayChainGradient, TheParentIsItsSingleSubstanceChain) {
  const double k = 2e-3, lambda = 5e-4, M = 3, t0 = 40, a = 1.5;
  const std::vector<double> chain = {SourceKind, 13, 2, t0, a, lambda, M, k, 1, 3e-3, 0.4, 1e-3, 1,
                                     103, 7, 1.0, 2.0, 50.0, 2.5, 4.0,
                                     -1, 3, 4.0};
  const std::vector<double> single = {0, 7, k + lambda, lambda, M, t0, a * k,
                                      1, 7, 1.0, 2.0, 2.5, lambda, 50.0,
                                      -1, 3, 4.0};
  const std::vector<double> times = {100, 160, 400};
  const GradientResult r = Evaluate(chain, times);
  ASSERT_EQ(r.status, VELK_OK);
  const int n = static_cast<int>(single.size()), count = static_cast<int>(times.size());
  std::vector<double> v(count), e(count), g(count * n), ge(count * n), s(count), se(count);
  ASSERT_EQ(velk_evaluate_gradient(single.data(), n, times.data(), count, Tolerance, v.data(),
                                   e.data(), g.data(), ge.data(), s.data(), se.data()),
            VELK_OK);
  struct Pair {
    int element;                           // in the decay chain
    std::vector<std::pair<int, double>> of;  // single elements and their factors
  };
  const std::vector<Pair> pairs = {
      {5, {{2, 1}, {3, 1}, {12, 1}}},  // lambda: rate, decay, the leg's decay
      {6, {{4, 1}}},                   // M
      {7, {{2, 1}, {6, a}}},           // k: rate, amplitude a k
      {3, {{5, 1}}},                   // t0
      {4, {{6, k}}},                   // a
      {15, {{9, 1}}}, {16, {{10, 1}}}, {17, {{13, 1}}}, {18, {{11, 1}}},  // v alpha L R
      {22, {{16, 1}}}};                // divisor
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(r.values[i], v[i], r.errors[i] + e[i]);
    for (const Pair& p : pairs) {
      double expected = 0, expectedError = 0;
      for (const auto& [element, factor] : p.of) {
        expected += factor * g[i * n + element];
        expectedError += std::abs(factor) * ge[i * n + element];
      }
      EXPECT_NEAR(r.Gradient(0, i, p.element), expected,
                  r.GradientError(0, i, p.element) + expectedError + 1e-12 * std::abs(expected))
          << "element " << p.element << " t=" << times[i];
      EXPECT_LE(r.GradientError(0, i, p.element),
                DerivativeAccuracy * DerivativeScale(expected, v[i], chain[p.element]))
          << "element " << p.element << " t=" << times[i];
    }
    EXPECT_NEAR(r.slopes[i], s[i], r.slopeErrors[i] + se[i] + 1e-12 * std::abs(s[i]));
    // The daughter's constants do not reach the parent.
    for (int element : {9, 10, 11, 12, 19}) EXPECT_EQ(r.Gradient(0, i, element), 0);
  }
}

// Before the start every derivative is 0; a chain that cannot be read
// writes nothing; a time that is not finite writes NaN everywhere.
TEST(DecayChainGradient, BeforeTheStartAndRefusals) {
  const std::vector<double> chain = {SourceKind, 13, 2, 50, 1, 1e-3, 1, 1e-3, 1, 1e-2, 0, 1e-3, 1,
                                     103, 7, 1, 1, 10, 1, 1};
  const GradientResult early = Evaluate(chain, {20, 50});
  ASSERT_EQ(early.status, VELK_OK);
  for (double g : early.gradients) EXPECT_EQ(g, 0);
  for (double s : early.slopes) EXPECT_EQ(s, 0);

  std::vector<double> bad = chain;
  bad[18] = -1;  // a negative retardation
  std::vector<double> out(200, 7.0);
  const double time = 100;
  EXPECT_EQ(velk_evaluate_decay_chain_gradient(bad.data(), static_cast<int>(bad.size()), &time, 1, 0,
                                               out.data(), out.data() + 10, out.data() + 20,
                                               out.data() + 100, nullptr, nullptr),
            VELK_ERROR_PARAMETER_OUT_OF_RANGE);
  for (double x : out) EXPECT_EQ(x, 7.0);
  const GradientResult nan = Evaluate(chain, {100, NAN});
  EXPECT_EQ(nan.status, VELK_ERROR_NON_FINITE_TIME);
  for (double g : nan.gradients) EXPECT_TRUE(std::isnan(g));
  for (double v : nan.values) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
