// Values of the contour mode: the inversion of known transforms with each
// summation method, one and two passes, and the contour arguments.
#include <gtest/gtest.h>

#include <cmath>

#include "support/evaluate.h"
#include "support/path_lists.h"

namespace {

using namespace velk_test;

struct ContourCase {
  const char* label;
  PathList chain;
  double time;
  Contour contour;
  double expected;
  double tolerance;  // absolute: the last digit given
};

constexpr int32_t kDirect = VELK_DIRECT_SUM;
constexpr int32_t kForward = VELK_FORWARD_RECURRENCE;
constexpr int32_t kBackward = VELK_BACKWARD_RECURRENCE;

Contour With(int32_t method, int32_t terms, double scale, double shift = 0.0,
             double aspect = 1.0) {
  return Contour{shift, aspect, scale, method, terms};
}

// The solubility-limited source of the worked example: X = 1.5, regime
// SolubilityLimited, depletion at td = 5 + 8.425/0.45 = 23.7222...
PathList WorkedSolubilitySource() { return SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1); }
const double kTwoPhaseTime = 5.0 + 8.425 / 0.45 + 5.0;

// Expected values: double-precision evaluations of the contour sums as the
// method defines them, to the digits given (the unit source 1/(s + 1) has
// f(t) = exp(-t); the sums differ from it by about 1e-10 through ShortPi).
const ContourCase kCases[] = {
    {"unit source t=0.5", UnitSource(), 0.5, With(kDirect, 20, 8), 0.60653065963, 1e-11},
    {"unit source t=1", UnitSource(), 1, With(kDirect, 20, 8), 0.36787944112, 1e-11},
    {"unit source t=3", UnitSource(), 3, With(kDirect, 20, 8), 0.049787068362, 1e-12},
    {"shift 0.5 leaves the value", UnitSource(), 1, With(kDirect, 20, 8, 0.5), 0.36787944112,
     1e-11},
    {"aspect 0.6 leaves the value", UnitSource(), 1, With(kDirect, 20, 8, 0, 0.6),
     0.36787944112, 1e-11},
    {"start time: inverted at t - t0", Source(0.1, 0.02, 2, 3, 3), 10, With(kDirect, 20, 8),
     2.8059985617, 1e-10},
    {"rate 0.1 source, direct", Source(0.1, 0, 2, 0, 3), 10, With(kDirect, 8, 1), 2.207285197,
     1e-9},
    {"rate 0.1 source, forward", Source(0.1, 0, 2, 0, 3), 10, With(kForward, 8, 1), 2.207285197,
     1e-9},
    {"rate 0.1 source, backward", Source(0.1, 0, 2, 0, 3), 10, With(kBackward, 8, 1),
     2.207285197, 1e-9},
    {"negative value is floored", Source(0.1, 0, -2, 0, 3), 10, With(kDirect, 8, 1), 0.0, 0.0},
    // A single node: the node-0 term 0.4*0.5*exp(0.4)/1.4.
    {"N=1 direct", UnitSource(), 1, With(kDirect, 1, 0.4), 0.21311781394875, 1e-14},
    {"N=1 forward", UnitSource(), 1, With(kForward, 1, 0.4), 0.21311781394875, 1e-14},
    {"N=1 backward", UnitSource(), 1, With(kBackward, 1, 0.4), 0.21311781394875, 1e-14},
    // The recurrences' own rounding, held to about 2e-12.
    {"forward t=1", UnitSource(), 1, With(kForward, 20, 8), 0.3678794411235, 2e-12},
    {"backward t=1", UnitSource(), 1, With(kBackward, 20, 8), 0.3678794411237, 2e-12},
    {"direct t=1, 13 digits", UnitSource(), 1, With(kDirect, 20, 8), 0.3678794411236, 2e-12},
    {"forward, shift applied once", UnitSource(), 1, With(kForward, 20, 8, 0.5),
     0.3678794411234, 2e-12},
    {"backward, shift applied once", UnitSource(), 1, With(kBackward, 20, 8, 0.5),
     0.3678794411238, 2e-12},
    {"N=2 direct", UnitSource(), 1, With(kDirect, 2, 0.8), 0.343470925881, 1e-12},
    {"N=2 forward", UnitSource(), 1, With(kForward, 2, 0.8), 0.343470925881, 1e-12},
    {"N=2 backward", UnitSource(), 1, With(kBackward, 2, 0.8), 0.343470925881, 1e-12},
    {"N=3 direct", UnitSource(), 1, With(kDirect, 3, 1.2), 0.370042136124, 1e-12},
    {"N=3 forward", UnitSource(), 1, With(kForward, 3, 1.2), 0.370042136124, 1e-12},
    {"N=3 backward", UnitSource(), 1, With(kBackward, 3, 1.2), 0.370042136124, 1e-12},
    {"N=5 direct", UnitSource(), 1, With(kDirect, 5, 2.0), 0.367791434364, 1e-12},
    {"N=5 forward", UnitSource(), 1, With(kForward, 5, 2.0), 0.367791434364, 1e-12},
    {"N=5 backward", UnitSource(), 1, With(kBackward, 5, 2.0), 0.367791434364, 1e-12},
    {"N=32 direct", UnitSource(), 3, With(kDirect, 32, 12.8), 0.04978706837, 1e-11},
    {"N=32 forward lies above direct", UnitSource(), 3, With(kForward, 32, 12.8),
     0.04978706839, 1e-11},
    // Two passes: the solubility-limited source after its depletion time.
    {"one phase before depletion", WorkedSolubilitySource(), 10, With(kDirect, 20, 8),
     2.9999999996, 1e-10},
    {"two phases, direct", WorkedSolubilitySource(), kTwoPhaseTime, With(kDirect, 20, 8),
     0.6693904803582, 2e-12},
    {"two phases, forward", WorkedSolubilitySource(), kTwoPhaseTime, With(kForward, 20, 8),
     0.6693904803577, 2e-12},
    {"two phases, backward", WorkedSolubilitySource(), kTwoPhaseTime, With(kBackward, 20, 8),
     0.6693904803581, 2e-12},
};

TEST(ContourMode, ReproducesTheInvertedValues) {
  for (const ContourCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const double value = Evaluate(c.chain, c.time, c.contour);
    EXPECT_NEAR(value, c.expected, c.tolerance) << std::scientific << value;
  }
}

TEST(ContourMode, ScaleZeroGivesZero) {
  EXPECT_EQ(Evaluate(UnitSource(), 1, With(kDirect, 20, 0.0)), 0.0);
}

TEST(ContourMode, ATotalThatIsNotANumberIsFlooredToZero) {
  const PathList chain = Source(1, 0, NAN, 0, 1);
  for (int32_t method : {kDirect, kForward, kBackward}) {
    EXPECT_EQ(Evaluate(chain, 1, With(method, 20, 8)), 0.0) << "method " << method;
  }
}

}  // namespace
