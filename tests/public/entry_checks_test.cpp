// The order of the entry point's checks, the special results, the result
// floor and the early results of the walk in chain order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "support/tolerance.h"

namespace {

using namespace velk_test;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Contour Terms(int32_t terms, int32_t method = VELK_DIRECT_SUM) {
  Contour c;
  c.terms = terms;
  c.method = method;
  return c;
}

struct SpecialCase {
  const char* label;
  PathList chain;
  double time;
  Contour contour;
  double expected;  // exact
};

const PathList kValidChain = Chain({Source(0.1, 0.01, 2, 1, 3), Divisor(4)});

// Expected values: the special results and the order in which they are
// decided (element 6 first, then the node count, then the walk, then method).
const SpecialCase kSpecialCases[] = {
    {"element 6 zero beats a negative node count", Source(1, 0, 1, 0, 0), 1, Terms(-1), 0.0},
    {"element 6 negative", Source(1, 0, 1, 0, -1), 1, Terms(-1), 0.0},
    {"element 6 not a number", Source(1, 0, 1, 0, NaN), 1, Terms(20), 0.0},
    {"negative node count", kValidChain, 5, Terms(-1), VELK_NEGATIVE_TERM_COUNT},
    {"invalid method in the contour mode", kValidChain, 5, Terms(8, 7), 0.0},
    {"invalid method with one node", kValidChain, 5, Terms(1, 2), 0.0},
    {"zero dispersivity",
     Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0, 1, 0, 10)}), 10, Terms(20),
     VELK_ZERO_DISPERSIVITY},
    {"dispersivity not a number", Chain({Source(0.1, 0, 2, 0, 3), Leg(1, NaN, 1, 0, 10)}), 10,
     Terms(20), VELK_ZERO_DISPERSIVITY},
    {"zero dispersivity beats an invalid method and a later misplaced source",
     Chain({Source(0.1, 0, 2, 0, 3), Leg(1, 0, 1, 0, 10), SolubilitySource(1, 0, 1, 0, 1, 1, 1, 1)}),
     10, Terms(20, 7), VELK_ZERO_DISPERSIVITY},
    {"a start time after t ends the walk before the leg",
     Chain({Source(0.1, 0, 2, 12, 3), Leg(1, 0, 1, 0, 10), SolubilitySource(1, 0, 1, 0, 1, 1, 1, 1)}),
     10, Terms(20), 0.0},
    {"start time equal to t", Source(1, 0, 1, 10, 1), 10, Terms(20), 0.0},
    {"a source that is not first still tests its start",
     Chain({Divisor(2), Source(1, 0, 1, 10, 1)}), 10, Terms(20), 0.0},
    {"the closed form reports no closed form", Chain({Source(1, 0, 1, 0, 1), Source(1, 0, 1, 0, 1)}),
     1, Terms(0), VELK_CLOSED_FORM_UNSUPPORTED},
};

TEST(EntryChecks, DecideTheSpecialResultsInOrder) {
  for (const SpecialCase& c : kSpecialCases) {
    SCOPED_TRACE(c.label);
    const double value = Evaluate(c.chain, c.time, c.contour);
    EXPECT_TRUE(SameBits(value, c.expected)) << value;
  }
}

TEST(EntryChecks, TheClosedFormIgnoresTheMethod) {
  const PathList source = Source(0.1, 0.01, 2, 1, 3);
  EXPECT_NEAR(Evaluate(source, 5, Terms(0, 7)), 3.981901501, 1e-9);
}

// Lists whose lengths never walk them forward end as malformed where the fault
// is found; a record that ends the evaluation before that still decides.
TEST(EntryChecks, AMalformedWalkGivesItsOwnResult) {
  PathList zeroLength = Source(1, 0, 1, 0, 1);
  zeroLength[1] = 0;
  PathList negativeLength = Chain({Source(1, 0, 1, 0, 1), Divisor(2)});
  negativeLength[8] = -20;
  for (int32_t terms : {20, 1, 0}) {
    EXPECT_EQ(Evaluate(zeroLength, 1, Terms(terms)), VELK_MALFORMED_PATH_LIST) << terms;
    EXPECT_EQ(Evaluate(negativeLength, 1, Terms(terms)), VELK_MALFORMED_PATH_LIST) << terms;
    EXPECT_EQ(EvaluateInBatch(negativeLength, 1, Terms(terms)), VELK_MALFORMED_PATH_LIST) << terms;
  }
  PathList lateStart = Source(1, 0, 1, 5, 1);
  lateStart[1] = 0;
  EXPECT_EQ(Evaluate(lateStart, 1), 0.0) << "the source's start decides before the fault";
}

// Expected values: the chain's value is the source's divided by each visited
// divisor, so the visited records show in the value.
TEST(EntryChecks, TheWalkVisitsTheRecordsThatTheLengthsSelect) {
  const PathList source = UnitSource();
  const double alone = Evaluate(source, 1);
  ASSERT_GT(alone, 0.3);

  const PathList withDivisor = Chain({source, Divisor(2)});
  auto at = [](const PathList& list, uint16_t length) {
    return EvaluateCounted(list, length, 1, Contour{});
  };
  EXPECT_EQ(at(withDivisor, 10), alone * 0.5) << "both records visited";
  EXPECT_EQ(at(withDivisor, 7), alone) << "the divisor starts at 7, not below 7";
  EXPECT_EQ(at(withDivisor, 0), alone) << "the first record is always visited";

  // Lengths 7.5 and 2.5 start records at 0, 7 and 10.
  PathList fractional = Chain({source, Divisor(2), Divisor(5)});
  fractional[1] = 7.5;
  fractional[8] = 2.5;
  EXPECT_LE(RelativeError(at(fractional, 13), alone / 10), 1e-13);

  // A record of length 0.5 at element 7 is visited twice.
  PathList halfLength = Chain({source, Divisor(2)});
  halfLength[8] = 0.5;
  EXPECT_LE(RelativeError(at(halfLength, 8), alone / 4), 1e-13);
}

TEST(EntryChecks, AllNegativeKindsButMinusTwoAreDivisorsAndAllPositiveKindsAreLegs) {
  const double halved = Evaluate(Chain({UnitSource(), Divisor(2)}), 1);
  for (double kind : {-1.0, -1.5, -3.0}) {
    EXPECT_EQ(Evaluate(Chain({UnitSource(), {kind, 3, 2}}), 1), halved) << kind;
  }
  const PathList leg = Chain({UnitSource(), Leg(1, 0.5, 1, 0, 2)});
  PathList halfKind = leg;
  halfKind[7] = 0.5;
  EXPECT_EQ(Evaluate(halfKind, 3), Evaluate(leg, 3));
}

TEST(EntryChecks, AKindCodeThatIsNotANumberReadsAsAFirstOrderSource) {
  PathList undefinedKind = UnitSource();
  undefinedKind[0] = NaN;
  EXPECT_EQ(Evaluate(undefinedKind, 1), Evaluate(UnitSource(), 1));
}

TEST(EntryChecks, TheElementCountIsUnsignedSixteenBits) {
  // Records of length 3 dividing by 1 fill the list past a source and a
  // divisor by 2; read as a signed -1 the count would end the walk at once.
  PathList list = Chain({UnitSource(), Divisor(2)});
  while (list.size() < 65535 + 3) list.insert(list.end(), {-1, 3, 1});
  const double value = EvaluateCounted(list, 0xFFFF, 1, Contour{});
  EXPECT_EQ(value, Evaluate(Chain({UnitSource(), Divisor(2)}), 1));
}

}  // namespace
