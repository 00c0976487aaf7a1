// Inputs found by attacking the engine, each with the outcome it must give:
// a value is finite with a status >= 0, or NaN with a negative status that
// names why (an overflow its own); a derivative row is written in full, also
// where the value is 0; a tolerance no double can meet is worked to the
// finest the engine honours and reported; and nothing is written as text.
// The same inputs are replayed by the fuzz target (fuzz/accurate/regressions/).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "velk.h"

namespace {

constexpr double NaN = __builtin_nan("");

// What a case must give.
enum class Outcome {
  Refused,   // exactly `status`, every value NaN
  Contract,  // finite values and a status >= 0, or NaN and a negative status
};

struct HostileCase {
  const char* label;
  std::vector<double> pathList;  // held in a vector of exactly its size
  std::vector<double> times;
  Outcome outcome;
  int status;
};

bool KeepsTheContract(int status, const std::vector<double>& values,
                      const std::vector<double>& errors) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (status >= 0 && !(std::isfinite(values[i]) && values[i] >= 0 && errors[i] >= 0)) return false;
    if (status < 0 && !(std::isnan(values[i]) && std::isnan(errors[i]))) return false;
  }
  return true;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GivesItsOutcome) {
  const HostileCase& c = GetParam();
  const int count = static_cast<int>(c.times.size());
  std::vector<double> values(count, -1), errors(count, -1);
  const int status = velk_evaluate(c.pathList.data(), static_cast<int>(c.pathList.size()),
                                   c.times.data(), count, 0, values.data(), errors.data());
  EXPECT_TRUE(KeepsTheContract(status, values, errors)) << "status " << status;
  if (c.outcome == Outcome::Refused) {
    EXPECT_EQ(status, c.status);
  }
  EXPECT_STRNE(velk_status_message(status), "unknown status");
}

// The engine writes no text, also where what it computes with fails.  (A
// test of its own: a sanitizer's report during the capture would be lost.)
TEST_P(HostileInput, WritesNoText) {
  const HostileCase& c = GetParam();
  const int count = static_cast<int>(c.times.size());
  std::vector<double> values(count), errors(count);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  velk_evaluate(c.pathList.data(), static_cast<int>(c.pathList.size()), c.times.data(), count, 0,
                values.data(), errors.data());
  const std::string text =
      testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  EXPECT_TRUE(text.empty()) << text.substr(0, 200);
}

std::string CaseName(const testing::TestParamInfo<HostileCase>& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The release 3*2*exp(-0.1*10) = 2.207... divided by 1e-310 is about 2.2e310.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    testing::Values(
        HostileCase{"record starting at the last element", {0, 7, 0.1, 0, 2, 0, 3, 1}, {10},
                    Outcome::Refused, VELK_ERROR_MALFORMED_PATH_LIST},
        HostileCase{"leg alone at tiny times", {1, 7, 1, 1, 1, 0, 1}, {1e-300, 1e-200},
                    Outcome::Contract, 0},
        HostileCase{"largest inventory at the largest time",
                    {0, 7, 2, 0, DBL_MAX, 0, 12, -1, 3, 2}, {DBL_MAX}, Outcome::Contract, 0},
        HostileCase{"divisor below the normal range", {0, 7, 0.1, 0, 2, 0, 3, -1, 3, 1e-310}, {10},
                    Outcome::Refused, VELK_ERROR_OVERFLOW},
        HostileCase{"inventory near the largest double",
                    {0, 7, 1, 0, 1e308, 0, 10, 1, 7, 1, 0.5, 1, 0, 10}, {1, 10, 40},
                    Outcome::Contract, 0},
        // At a subnormal time no contour can be placed in doubles (1/tau
        // overflows): the closed form alone (found by the fuzz target).
        HostileCase{"leg alone at a subnormal time", {7, 10.875, 1, 7, 1, 0.001, 1},
                    {0.001, 1.2598673968951787e-321}, Outcome::Contract, 0}),
    CaseName);

// A leg alone so soon after the release that tau^3 leaves the normal range:
// a value far before the front is 0 (its truth, about exp(-1e199), is below
// every double), and one that a double holds (a leg as short as the time)
// keeps its accuracy.  Exact values from mpmath at 40 digits:
// L sqrt(R) / (2 sqrt(pi alpha v tau^3)) exp(-Z^2), Z = (R L - v tau) / (2 sqrt(alpha v R tau)).
TEST(HostileInput, LegAloneSoonAfterTheRelease) {
  struct Case {
    std::vector<double> pathList;
    double time, exact;
  };
  for (const Case& c : {Case{{1, 7, 1, 1, 1, 0, 1}, 1e-300, 0},
                        Case{{1, 7, 1, 1, 1, 0, 1}, 1e-200, 0},
                        Case{{1, 7, 1, 1, 1, 0, 1}, 1e-120, 0},
                        Case{{1, 7, 1, 1, 1, 0, 1e-110}, 1e-110, 2.8209479177387814347e54},
                        Case{{1, 7, 1, 1, 1, 0, 1e-100}, 1e-105, 8.9206205807638555727e56}}) {
    double value = NaN, error = NaN;
    ASSERT_EQ(velk_evaluate(c.pathList.data(), 7, &c.time, 1, 0, &value, &error), 0)
        << "t = " << c.time;
    EXPECT_LE(std::abs(value - c.exact), VELK_DEFAULT_TOLERANCE * c.exact) << "t = " << c.time;
    EXPECT_LE(std::abs(value - c.exact), error) << "t = " << c.time;
  }
}

// Every derivative of a row is written: where the value is 0 (far before the
// leg's arrival) the derivatives are 0 within their errors, and no row repeats
// the one before it.
TEST(HostileInput, GradientRowsAreWrittenWhereTheValueIsZero) {
  const std::vector<double> chain = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.001, 1, 0, 10};
  const int length = static_cast<int>(chain.size());
  for (const std::vector<double>& times :
       {std::vector<double>{100, 1e-56}, std::vector<double>{5.0978941156238473e-57}}) {
    const int count = static_cast<int>(times.size());
    std::vector<double> values(count), errors(count), gradients(count * length, NaN),
        gradientErrors(count * length, NaN), slopes(count, NaN), slopeErrors(count, NaN);
    ASSERT_GE(velk_evaluate_gradient(chain.data(), length, times.data(), count, 0, values.data(),
                                     errors.data(), gradients.data(), gradientErrors.data(),
                                     slopes.data(), slopeErrors.data()),
              0);
    const int last = count - 1;
    ASSERT_EQ(values[last], 0.0);
    for (int e = 0; e < length; ++e) {
      const double d = gradients[last * length + e], dError = gradientErrors[last * length + e];
      EXPECT_TRUE(std::isfinite(d)) << "element " << e;
      EXPECT_LE(std::abs(d), dError) << "element " << e << " at t = " << times[last];
    }
    EXPECT_LE(std::abs(slopes[last]), slopeErrors[last]);
  }
}

// A first record whose length runs past the list's end (the walk ends
// there) and whose amplitude is 0, so that its derivatives are differences
// of values of its record changed: the record is copied as far as the list
// holds it, and d/d amplitude of a release linear in it is the release of
// amplitude 1.
TEST(HostileInput, DifferencedRecordRunningPastTheListsEnd) {
  const std::vector<double> chain = {0, 10, 0.1, 0.01, 2, 0, 0};
  const std::vector<double> unit = {0, 10, 0.1, 0.01, 2, 0, 1};
  const int length = static_cast<int>(chain.size());
  const double times[2] = {1, 5};
  std::vector<double> values(2), errors(2), gradients(2 * length), gradientErrors(2 * length),
      unitValues(2), unitErrors(2);
  ASSERT_GE(velk_evaluate_gradient(chain.data(), length, times, 2, 0, values.data(), errors.data(),
                                   gradients.data(), gradientErrors.data(), nullptr, nullptr),
            0);
  ASSERT_GE(velk_evaluate(unit.data(), length, times, 2, 0, unitValues.data(), unitErrors.data()), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(values[i], 0.0);
    const double dAmplitude = gradients[i * length + 6];
    EXPECT_NEAR(dAmplitude, unitValues[i], 1e-9 * unitValues[i] + gradientErrors[i * length + 6])
        << "t = " << times[i];
  }
}

// A tolerance far below what a double holds is worked to the finest the
// engine honours: the call returns, every time is counted as missing the
// tolerance asked, and the values are those of the finest tolerance.
TEST(HostileInput, ToleranceBelowTheFinestIsWorkedToTheFinest) {
  const std::vector<double> chain = {0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10};
  const double times[2] = {5, 10};
  double tiny[2], tinyErrors[2], finest[2], finestErrors[2];
  EXPECT_EQ(velk_evaluate(chain.data(), 14, times, 2, 1e-300, tiny, tinyErrors), 2);
  EXPECT_GE(velk_evaluate(chain.data(), 14, times, 2, VELK_MINIMUM_TOLERANCE, finest,
                          finestErrors),
            0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(tiny[i], finest[i]);
    EXPECT_EQ(tinyErrors[i], finestErrors[i]);
  }
}

// A tolerance coarser than any value needs (1e6: found by the fuzz target,
// whose contours then gave derivative errors below 0) is worked to the
// coarsest the engine plans for: the same values, errors and derivatives as
// at that tolerance, bit for bit, every error a number >= 0.
TEST(HostileInput, ToleranceAboveTheCoarsestIsWorkedToTheCoarsest) {
  const std::vector<double> chain = {
      -12, 8.875, 8.875, 8.875, -2.8777739786716045e+76, 8.875, -9.125, 8.875, 8.875, 7.25,
      11.25, 11.25, 11.25, 11.25, 11.25, 11.25, 11.25, 8.625, 1e6, 1e6, 1e6, 1e6, 11.25, 1e6,
      1e6, 1e6, 1e6, 1e6, 1e6, 0.5, 2.75, 4.875, 3, 0, 0, 0, 0};
  const int length = static_cast<int>(chain.size());
  const double times[2] = {11.25, 1e6};
  std::vector<double> coarse(2 * (2 + 2 * length)), coarsest(2 * (2 + 2 * length));
  auto gradient = [&](double tolerance, std::vector<double>& out) {
    double* values = out.data();
    double* errors = values + 2;
    double* gradients = errors + 2;
    double* gradientErrors = gradients + 2 * length;
    return velk_evaluate_gradient(chain.data(), length, times, 2, tolerance, values, errors,
                                  gradients, gradientErrors, nullptr, nullptr);
  };
  ASSERT_GE(gradient(1e6, coarse), 0);
  ASSERT_GE(gradient(VELK_MAXIMUM_TOLERANCE, coarsest), 0);
  for (size_t i = 0; i < coarse.size(); ++i) EXPECT_EQ(coarse[i], coarsest[i]) << "entry " << i;
  for (int c = 0; c < 2 * length; ++c) EXPECT_GE(coarse[4 + 2 * length + c], 0) << "cell " << c;
}

}  // namespace
