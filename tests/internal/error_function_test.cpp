// The fixed error-function approximations of the closed form.
#include <gtest/gtest.h>

#include <cmath>

#include "analytic/error_function.h"
#include "support/tolerance.h"

namespace {

using namespace velk;
using velk_test::RelativeError;

struct ValueCase {
  const char* label;
  double x;
  double expected;
  double tolerance;  // relative
};

// Expected values: the fixed formulas evaluated by hand to about ten digits.
const ValueCase kScaledErfcCases[] = {
    {"0: the fit lies 3e-8 above 1", 0.0, 1.00000003, 1e-9},
    {"1", 1.0, 0.4275835903, 1e-9},
    {"-1: 2 - erfc(1), times e", -1.0, 5.008980067, 1e-9},
    {"10 itself uses the fit", 10.0, 0.05614099794, 1e-9},
    {"10.5 uses the series", 10.5, 0.05349197263, 1e-9},
};

TEST(ScaledErfc, ReproducesTheFixedApproximation) {
  for (const ValueCase& c : kScaledErfcCases) {
    SCOPED_TRACE(c.label);
    EXPECT_LE(RelativeError(ScaledErfc(c.x), c.expected), c.tolerance) << ScaledErfc(c.x);
  }
}

TEST(ScaledErfc, JumpsByTheSeriesErrorJustAboveTen) {
  const double fit = ScaledErfc(10.0);
  const double series = ScaledErfc(std::nextafter(10.0, 11.0));
  EXPECT_EQ(series, AsymptoticScaledErfc(std::nextafter(10.0, 11.0)));
  const double jump = std::fabs(series - fit) / fit;
  EXPECT_GT(jump, 1.5e-6);
  EXPECT_LT(jump, 1.9e-6);
}

// Reference: the standard library's erfc.  The fit's stated accuracy.
TEST(FittedErfc, StaysWithinItsFitAccuracyOnItsInterval) {
  for (double x = -10.0; x <= 10.0; x += 0.125) {
    const double exact = std::exp(x * x) * std::erfc(x);
    const double fitted = std::exp(x * x) * FittedErfc(x);
    EXPECT_LE(RelativeError(fitted, exact), 1.1e-7) << "x = " << x;
  }
}

TEST(FittedErfc, IsExactlyAntisymmetricAboutOne) {
  for (double x : {1e-300, 0.3, 1.0, 2.5, 7.0, 10.0, 26.0}) {
    EXPECT_EQ(FittedErfc(-x), 2.0 - FittedErfc(x)) << "x = " << x;
  }
}

// Reference: the series 1/(sqrt(pi) x) (1 - 1/(2x^2) + 3/(4x^4)) against
// exp(x^2) erfc(x) from the standard library, at its stated accuracy.
TEST(AsymptoticScaledErfc, HasItsStatedAccuracy) {
  const struct {
    double x, bound;
  } cases[] = {{10.0 + 1e-9, 1.9e-6}, {12.0, 7e-7}, {20.0, 4e-8}};
  for (const auto& c : cases) {
    const double exact = std::exp(c.x * c.x) * std::erfc(c.x);
    EXPECT_LE(RelativeError(AsymptoticScaledErfc(c.x), exact), c.bound) << "x = " << c.x;
  }
}

// Expected values: the three-term quadrature evaluated by hand.
TEST(ScaledErfcRe, ReproducesTheQuadrature) {
  EXPECT_LE(RelativeError(ScaledErfcRe(1, 2), 0.1403717531), 1e-9);
  EXPECT_LE(RelativeError(ScaledErfcRe(2, 3), 0.09271070746), 1e-9);
  for (double q : {0.0, 0.5, 3.0, 100.0}) EXPECT_EQ(ScaledErfcRe(0, q), 0.0) << "q = " << q;
}

}  // namespace
