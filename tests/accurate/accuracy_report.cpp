// The accuracy report of the accurate engine on the reference table: per
// family, the rows, the worst relative error, the worst ratio of true error
// to estimate, how many estimates fall short, and the spread of the errors;
// then over all rows: how many are within the tolerance, how many miss it
// flagged (their estimate says so) or silently, and how many estimates are
// honest (the true error at most twice the estimate).
//   velk_accuracy_report [table.csv[,table.csv...]] [tolerance]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reference_table.h"
#include "velk.h"

int main(int argc, char** argv) {
  const std::string tables = argc > 1 ? argv[1] : VELK_REFERENCE_TABLE;
  const double tolerance = argc > 2 ? std::atof(argv[2]) : 0.0;
  const double target = tolerance > 0 ? tolerance : 1e-12;
  constexpr long double HonestFactor = 2;
  int allRows = 0, within = 0, flagged = 0, silent = 0, honest = 0;
  long double worstRatio = 0;
  std::string worstLabel;
  struct Family {
    int rows = 0, underestimated = 0, shortfalls = 0;
    long double worstError = 0, worstRatio = 0;
    std::vector<long double> errors;
  };
  std::map<std::string, Family> families;
  std::vector<velk::test::ReferenceCurve> curves;
  for (size_t begin = 0; begin <= tables.size();) {
    const size_t end = std::min(tables.find(',', begin), tables.size());
    for (auto& curve : velk::test::ReadReferenceCurves(tables.substr(begin, end - begin)))
      curves.push_back(curve);
    begin = end + 1;
  }
  for (const auto& curve : curves) {
    const int count = static_cast<int>(curve.times.size());
    std::vector<double> values(count), errors(count);
    const int status = velk_evaluate(curve.pathList.data(), static_cast<int>(curve.pathList.size()),
                                     curve.times.data(), count, tolerance, values.data(), errors.data());
    Family& family = families[curve.family];
    if (status < 0) {
      std::printf("%s: %s\n", curve.labels[0].c_str(), velk_status_message(status));
      continue;
    }
    family.shortfalls += status;
    for (int i = 0; i < count; ++i) {
      const long double exact = curve.exact[i];
      const long double trueError = std::fabs(values[i] - exact);
      const long double relative = std::fabs(exact) < 1e-300L ? 0 : trueError / std::fabs(exact);
      ++family.rows;
      ++allRows;
      const bool estimateMeets = values[i] == 0 ? errors[i] <= 1e-300 : errors[i] <= target * values[i];
      const bool meets = std::fabs(exact) < 1e-300L ? trueError <= 1e-300L
                                                     : trueError <= target * std::fabs(exact);
      if (meets) ++within;
      else if (estimateMeets) ++silent;
      else ++flagged;
      if (trueError <= HonestFactor * errors[i] || (std::fabs(exact) < 1e-300L && meets)) {
        ++honest;
      } else if (std::getenv("VELK_REPORT_ROWS")) {
        std::printf("  dishonest: %s t=%g value=%.17g exact=%.17Lg est=%.3g\n", curve.labels[i].c_str(),
                    curve.times[i], values[i], exact, errors[i]);
      }
      if (!meets && estimateMeets && std::getenv("VELK_REPORT_ROWS"))
        std::printf("  silent miss: %s t=%g value=%.17g exact=%.17Lg est=%.3g\n", curve.labels[i].c_str(),
                    curve.times[i], values[i], exact, errors[i]);
      if (std::fabs(exact) < 1e-300L) continue;  // judged by the absolute floor alone
      if (trueError > 0 && trueError / errors[i] > worstRatio) {
        worstRatio = errors[i] > 0 ? trueError / errors[i] : INFINITY;
        worstLabel = curve.labels[i];
      }
      family.errors.push_back(relative);
      family.worstError = std::max(family.worstError, relative);
      if (trueError > 0)
        family.worstRatio = std::max(family.worstRatio, errors[i] > 0 ? trueError / errors[i] : INFINITY);
      if (trueError > errors[i]) {
        ++family.underestimated;
        if (std::getenv("VELK_REPORT_ROWS"))
          std::printf("  under: %s t=%g value=%.17g exact=%.17Lg est=%.3g\n", curve.labels[i].c_str(),
                      curve.times[i], values[i], exact, errors[i]);
      }
    }
  }
  std::printf("%-12s %5s %12s %12s %12s %14s %12s\n", "family", "rows", "worst error",
              "median", "worst t/est", "under est.", "missed tol.");
  for (auto& [name, f] : families) {
    std::sort(f.errors.begin(), f.errors.end());
    const long double median = f.errors.empty() ? 0 : f.errors[f.errors.size() / 2];
    std::printf("%-12s %5d %12.2Le %12.2Le %12.2Le %14d %12d\n", name.c_str(), f.rows,
                f.worstError, median, f.worstRatio, f.underestimated, f.shortfalls);
  }
  std::printf("tolerance %.0e: %d rows, %d within it, %d missed and flagged, %d missed silently; "
              "%d honest estimates (true error <= 2 x estimate); worst true/estimate %.2Le (%s)\n",
              target, allRows, within, flagged, silent, honest, worstRatio, worstLabel.c_str());
  return 0;
}
