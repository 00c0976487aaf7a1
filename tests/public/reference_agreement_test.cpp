// Independent evaluations agree: the library against a plain evaluation of the
// same sums (to the last bit), the three methods with one another, and the
// closed form with the contour where both apply.
#include <gtest/gtest.h>

#include <vector>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/reference_inversion.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

struct ChainCase {
  const char* label;
  PathList chain;
};

const std::vector<ChainCase> kChains = {
    {"source", Source(0.1, 0.01, 2, 0, 3)},
    {"delayed source", Source(0.05, 0.05, 2, 1, 1.5)},
    {"source, leg, divisor", Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10), Divisor(2)})},
    {"delayed source, retarded leg", Chain({Source(0.05, 0.01, 1, 1, 2), Leg(2, 1, 3, 0.001, 15)})},
    {"leg before the source", Chain({Leg(2, 1, 3, 0.001, 15), Source(0.05, 0.01, 1, 0, 2)})},
    {"two legs", Chain({Source(0.05, 0, 1, 0, 1), Leg(1, 0.5, 1, 0, 5), Leg(1, 1, 1, 0.001, 10)})},
};

const double kTimes[] = {1.5, 12, 60};
const int32_t kMethods[] = {VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE};

TEST(ReferenceAgreement, TheSumsAreThoseOfThePlainEvaluationToTheLastBit) {
  const struct {
    double shift, aspect, scale;
    int32_t terms;
  } contours[] = {{0, 1, 8, 20}, {0.3, 0.6, 12, 33}, {0, 1, 0.4, 1}, {-0.05, 1.2, 10, 64}};
  for (const ChainCase& c : kChains) {
    for (const auto& k : contours) {
      for (int32_t method : kMethods) {
        for (double t : kTimes) {
          const Contour contour{k.shift, k.aspect, k.scale, method, k.terms};
          const double expected =
              ReferenceInversion(c.chain, t, k.shift, k.aspect, k.scale, method, k.terms);
          const double value = Evaluate(c.chain, t, contour);
          EXPECT_TRUE(SameBits(value, expected))
              << c.label << ", method " << method << ", N " << k.terms << ", t " << t << ": "
              << value << " vs " << expected;
        }
      }
    }
  }
}

TEST(ReferenceAgreement, TheThreeMethodsAgree) {
  std::vector<ChainCase> chains = kChains;
  chains.push_back({"solubility source, two passes", SolubilitySource(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)});
  chains.push_back({"depleted before start", SolubilitySource(0.3, 0.5, 10, 20, 2, 1, 1.5, 1)});
  for (const ChainCase& c : chains) {
    // Times where the value is not small beside the contour's terms, so that
    // rounding stays at the level the methods share.
    for (double t : {25.0, 28.7, 40.0}) {
      for (int32_t terms : {20, 48}) {
        Contour direct;
        direct.terms = terms;
        const double reference = Evaluate(c.chain, t, direct);
        ASSERT_GT(reference, 0.0) << c.label;
        for (int32_t method : {VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE}) {
          Contour other = direct;
          other.method = method;
          EXPECT_LE(RelativeError(Evaluate(c.chain, t, other), reference), MethodAgreement)
              << c.label << ", t " << t << ", N " << terms << ", method " << method;
        }
      }
    }
  }
}

TEST(ReferenceAgreement, TheClosedFormAgreesWithTheContour) {
  // Chains where the error-function approximations are accurate (real branch,
  // arguments beyond the complex branch's weak region) and the contour
  // converges (low Peclet numbers).
  const std::vector<ChainCase> chains = {
      {"source", Source(0.1, 0.01, 2, 1, 3)},
      {"source, leg, divisor", Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0.5, 1, 0.01, 10), Divisor(2)})},
      {"delayed source, retarded leg", Chain({Source(0.02, 0.01, 1, 2, 1), Leg(2, 1, 2, 0.001, 8)})},
  };
  Contour contour;
  contour.terms = 64;
  contour.scale = 16;
  Contour closedForm;
  closedForm.terms = 0;
  for (const ChainCase& c : chains) {
    for (double t : {6.0, 15.0, 40.0}) {
      EXPECT_LE(RelativeError(Evaluate(c.chain, t, closedForm), Evaluate(c.chain, t, contour)),
                ClosedFormAccuracy)
          << c.label << ", t " << t;
    }
  }
}

}  // namespace
