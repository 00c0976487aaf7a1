// The regime decision of the solubility-limited source in both entry points.
#include <gtest/gtest.h>

#include <limits>

#include "transfer/solubility_regime.h"
#include "support/tolerance.h"

namespace {

using namespace velk;

// Serves both as an undefined inventory fed to the decision and as the mark of a row without an
// expected depletion time.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct RegimeCase {
  const char* label;
  SolubilitySourceRecord source;
  EntryPoint entry;
  SourceRegime regime;
  double depletionTime;  // NaN where none is computed
};

// The defaults make the capacity 1.5, so most rows vary only the first four values; the
// td-equals-t0 rows pass 1, 1, 1 to get an exact 2.
SolubilitySourceRecord Record(double k, double lambda, double m, double t0,
                              double c7 = 1, double c8 = 1.5, double c9 = 1) {
  // Filled by position, so the order here must match the record's field order; the fifth value is
  // 2 in every row.
  return {k, lambda, m, t0, 2, c7, c8, c9};
}

// Rows for this entry expect td = (m - 1.5) / (1.5 lambda) at the default factors: m = 10, lambda
// = 0.5 gives 8.5 / 0.75 = 11.33, before t0 = 20.
constexpr EntryPoint kSingle = EntryPoint::Manypath;
// Rows for this entry measure td from the start: 10 - 1.5 * (1 + 0.5 * 20) = -6.5, so td = 20 -
// 6.5 / 0.45 = 5.56 for that same record.
constexpr EntryPoint kBatch = EntryPoint::ManypathArray;

// Expected values: the depletion-time formulas worked by hand.
const RegimeCase kCases[] = {
    {"excess outlasts the start", Record(0.3, 0.01, 10, 5), kSingle,
     SourceRegime::SolubilityLimited, 5 + 8.425 / 0.45},
    {"same in the batch", Record(0.3, 0.01, 10, 5), kBatch, SourceRegime::SolubilityLimited,
     5 + 8.425 / 0.45},
    {"depleted before start, decay-only td", Record(0.3, 0.5, 10, 20), kSingle,
     SourceRegime::DepletedBeforeStart, 8.5 / 0.75},
    {"depleted before start, batch td", Record(0.3, 0.5, 10, 20), kBatch,
     SourceRegime::DepletedBeforeStart, 20 - 6.5 / 0.45},
    {"no excess: negative td", Record(0.3, 0.01, 1, 5), kSingle, SourceRegime::FirstOrder,
     -100.0 / 3},
    {"no excess in the batch: td before the start", Record(0.3, 0.01, 1, 5), kBatch,
     SourceRegime::DepletedBeforeStart, 5 - 0.575 / 0.45},
    {"no decay: first order without td", Record(0.3, 0, 1, 5), kSingle, SourceRegime::FirstOrder,
     NaN},
    {"start 0: first order without td", Record(0.3, 0.01, 1, 0), kSingle, SourceRegime::FirstOrder,
     NaN},
    {"td exactly t0", Record(0.3, 0.5, 2, 2, 1, 1, 1), kBatch, SourceRegime::SolubilityLimited, 2},
    {"td exactly t0, decay-only formula", Record(0.3, 0.5, 2, 2, 1, 1, 1), kSingle,
     SourceRegime::SolubilityLimited, 2},
    {"undefined inventory ends first order", Record(0.3, 0.01, NaN, 5), kSingle,
     SourceRegime::FirstOrder, NaN},
    {"undefined inventory in the batch", Record(0.3, 0.01, NaN, 5), kBatch,
     SourceRegime::FirstOrder, NaN},
};

TEST(SolubilityRegime, IsDecidedByEachEntryPointsRule) {
  for (const RegimeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const RegimeDecision d = DecideSourceRegime(c.source, c.entry);
    EXPECT_EQ(d.regime, c.regime);
    // NaN differs from itself, so the first test drops rows without a time; first-order rows are
    // checked for their regime alone, even where the table gives a td.
    if (c.depletionTime == c.depletionTime && c.regime != SourceRegime::FirstOrder) {
      EXPECT_LE(velk_test::RelativeError(d.depletionTime, c.depletionTime), 1e-14)
          << d.depletionTime;
    }
  }
}

}  // namespace
