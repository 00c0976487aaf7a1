// Every value of the reference tables to 1e-12 relative (or 1e-300 absolute)
// at the default tolerance, each with an honest error estimate: the true
// error never exceeds ten times the estimate, and exceeds the estimate itself
// on at most one row in fifty.  Each chain is evaluated as one curve (all its
// times in one call), as a user plots it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reference_table.h"
#include "velk.h"

namespace velk::test {
namespace {

constexpr double AccuracyTarget = 1e-12;
constexpr double AbsoluteFloor = 1e-300;
constexpr double EstimateOvershootLimit = 10;
constexpr double AllowedUnderestimatedShare = 0.02;

class ReferenceAccuracy : public testing::TestWithParam<const char*> {};

TEST_P(ReferenceAccuracy, EveryValueWithinTargetAndHonestlyEstimated) {
  const auto curves = ReadReferenceCurves(GetParam());
  ASSERT_FALSE(curves.empty());
  int rows = 0, underestimated = 0;
  for (const ReferenceCurve& curve : curves) {
    const int count = static_cast<int>(curve.times.size());
    std::vector<double> values(count), errors(count);
    const int status = velk_evaluate(curve.pathList.data(), static_cast<int>(curve.pathList.size()),
                                     curve.times.data(), count, 0.0, values.data(), errors.data());
    ASSERT_GE(status, 0) << curve.labels[0] << ": " << velk_status_message(status);
    for (int i = 0; i < count; ++i) {
      ++rows;
      const long double exact = curve.exact[i];
      const long double trueError = std::fabs(static_cast<long double>(values[i]) - exact);
      const std::string label = curve.family + "/" + curve.labels[i];
      EXPECT_GE(values[i], 0.0) << label;
      EXPECT_GE(errors[i], 0.0) << label;
      if (std::fabs(exact) < AbsoluteFloor) {
        EXPECT_LE(trueError, AbsoluteFloor) << label;
        continue;
      }
      EXPECT_LE(trueError / std::fabs(exact), AccuracyTarget)
          << label << " t=" << curve.times[i] << " value " << values[i] << " exact "
          << static_cast<double>(exact) << " estimate " << errors[i];
      EXPECT_LE(trueError, EstimateOvershootLimit * errors[i] + 1e-320L)
          << label << " t=" << curve.times[i] << ": the estimate " << errors[i]
          << " is far below the true error " << static_cast<double>(trueError);
      if (trueError > errors[i]) ++underestimated;
    }
  }
  EXPECT_LE(underestimated, AllowedUnderestimatedShare * rows)
      << underestimated << " of " << rows << " rows have a true error above their estimate";
}

// The chains of the drop-in library's kinds, those with matrix-diffusion
// and mobile-immobile legs, a subset of a Monte Carlo study's sample (steep
// legs of uncertain dispersivity), and those at the edges of the range
// (extreme scale factors, several distinct steep legs, deep tails).
const char* const Tables[] = {VELK_REFERENCE_TABLE, VELK_STORAGE_REFERENCE_TABLE,
                              VELK_MONTE_CARLO_REFERENCE_TABLE, VELK_EDGE_REFERENCE_TABLE};
const char* const TableNames[] = {"chains", "storage_legs", "monte_carlo", "edges"};
constexpr int TableCount = 4;

INSTANTIATE_TEST_SUITE_P(Tables, ReferenceAccuracy, testing::ValuesIn(Tables),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(TableNames[info.index]);
                         });

// At a requested tolerance, every estimate is honest (the true error at most
// HonestFactor times it) and no value misses the tolerance silently: a row
// whose estimate meets the tolerance is truly within it, and one that is not
// is counted by the status.  A value returned as 0 has an error that bounds
// the truth.  Down to StrictTolerance every row meets the tolerance.
constexpr long double HonestFactor = 2;
constexpr double StrictTolerance = 1e-12;

struct Sweep {
  int table;
  double tolerance;
};

class ReferenceHonesty : public testing::TestWithParam<Sweep> {};

TEST_P(ReferenceHonesty, NoValueMissesItsToleranceSilently) {
  const double tolerance = GetParam().tolerance;
  const auto curves = ReadReferenceCurves(Tables[GetParam().table]);
  ASSERT_FALSE(curves.empty());
  for (const ReferenceCurve& curve : curves) {
    const int count = static_cast<int>(curve.times.size());
    std::vector<double> values(count), errors(count);
    const int status = velk_evaluate(curve.pathList.data(), static_cast<int>(curve.pathList.size()),
                                     curve.times.data(), count, tolerance, values.data(), errors.data());
    ASSERT_GE(status, 0) << curve.labels[0] << ": " << velk_status_message(status);
    int flagged = 0;
    for (int i = 0; i < count; ++i) {
      const long double exact = curve.exact[i];
      const long double trueError = std::fabs(static_cast<long double>(values[i]) - exact);
      const std::string label = curve.family + "/" + curve.labels[i] + " t=" + std::to_string(curve.times[i]);
      const bool estimateMeets =
          values[i] == 0 ? errors[i] <= AbsoluteFloor : errors[i] <= tolerance * values[i];
      if (!estimateMeets) ++flagged;
      if (values[i] == 0) {
        EXPECT_GE(static_cast<long double>(errors[i]), exact) << label << ": 0 with an error below the truth";
        continue;
      }
      EXPECT_LE(trueError, HonestFactor * errors[i])
          << label << " value " << values[i] << " exact " << static_cast<double>(exact) << ": the estimate "
          << errors[i] << " is below half the true error " << static_cast<double>(trueError);
      if (estimateMeets) {
        EXPECT_LE(trueError, tolerance * std::fabs(exact))
            << label << " value " << values[i] << " exact " << static_cast<double>(exact)
            << " estimate " << errors[i] << ": the tolerance is missed silently";
      }
      if (tolerance >= StrictTolerance) {
        EXPECT_TRUE(estimateMeets) << label << " value " << values[i] << " exact "
                                   << static_cast<double>(exact) << " estimate " << errors[i];
      }
    }
    EXPECT_EQ(status, flagged) << curve.labels[0] << ": the status counts other rows than those missed";
  }
}

// A solubility-limited source whose excess lasts until t ~ 1e4: after the
// depletion time its decline, and through a leg the plateau's end, move
// with the depletion time by their log-derivatives (some 0.01 to 1 per unit
// time), so its rounding in double (some 1e-12) would leave them short of
// 1e-14; in the late tails (exp(-k (t - td)) down to 1e-259) the time after
// it and the decline's exponent, some hundreds, must keep their digits too.
// Each time alone, at 1e-14: within it and not flagged.
TEST(SolubilityDepletion, DeclineAfterALateDepletionMeetsTheFinestTolerance) {
  constexpr double Tolerance = 1e-14;
  const std::set<std::string> rows = {"so_alone_5", "so_alone_6", "so_alone_7", "so_alone_8",
                                      "so_leg_7",   "so_leg_8",   "so_leg_9",   "so_leg_10",
                                      "s0_leg_2",   "s0_leg_3",   "s0_leg_4",   "so_2legs_5",
                                      "so_2legs_6", "so_2legs_7"};
  int seen = 0;
  for (const ReferenceCurve& curve : ReadReferenceCurves(VELK_REFERENCE_TABLE))
    for (size_t i = 0; i < curve.times.size(); ++i) {
      if (!rows.count(curve.labels[i])) continue;
      ++seen;
      double value = 0, error = 0;
      const int status = velk_evaluate(curve.pathList.data(), static_cast<int>(curve.pathList.size()),
                                       &curve.times[i], 1, Tolerance, &value, &error);
      EXPECT_EQ(status, 0) << curve.labels[i] << " estimate / value " << error / value;
      EXPECT_LE(RelativeError(value, curve.exact[i]), Tolerance) << curve.labels[i];
    }
  EXPECT_EQ(seen, static_cast<int>(rows.size()));
}

std::vector<Sweep> AllSweeps() {
  std::vector<Sweep> sweeps;
  for (int table = 0; table < TableCount; ++table)
    for (double tolerance : {1e-6, 1e-9, 1e-12, 1e-14}) sweeps.push_back(Sweep{table, tolerance});
  return sweeps;
}

INSTANTIATE_TEST_SUITE_P(Tolerances, ReferenceHonesty, testing::ValuesIn(AllSweeps()),
                         [](const testing::TestParamInfo<Sweep>& info) {
                           const int exponent = static_cast<int>(std::lround(-std::log10(info.param.tolerance)));
                           return std::string(TableNames[info.param.table]) + "_1e_minus_" +
                                  std::to_string(exponent);
                         });

}  // namespace
}  // namespace velk::test
