// Every value of the reference tables to 1e-12 relative (or 1e-300 absolute)
// at the default tolerance, each with an honest error estimate: the true
// error never exceeds ten times the estimate, and exceeds the estimate itself
// on at most one row in fifty.  Each chain is evaluated as one curve (all its
// times in one call), as a user plots it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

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
// and mobile-immobile legs, and a subset of a Monte Carlo study's sample
// (steep legs of uncertain dispersivity).
INSTANTIATE_TEST_SUITE_P(Tables, ReferenceAccuracy,
                         testing::Values(VELK_REFERENCE_TABLE, VELK_STORAGE_REFERENCE_TABLE,
                                         VELK_MONTE_CARLO_REFERENCE_TABLE),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0   ? "chains"
                                              : info.index == 1 ? "storage_legs"
                                                                : "monte_carlo");
                         });

}  // namespace
}  // namespace velk::test
