// The accuracy report of the accurate engine on the reference table: per
// family, the rows, the worst relative error, the worst ratio of true error
// to estimate, how many estimates fall short, and the spread of the errors.
//   velk_accuracy_report [table.csv] [tolerance]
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
  const std::string table = argc > 1 ? argv[1] : VELK_REFERENCE_TABLE;
  const double tolerance = argc > 2 ? std::atof(argv[2]) : 0.0;
  struct Family {
    int rows = 0, underestimated = 0, shortfalls = 0;
    long double worstError = 0, worstRatio = 0;
    std::vector<long double> errors;
  };
  std::map<std::string, Family> families;
  for (const auto& curve : velk::test::ReadReferenceCurves(table)) {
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
      if (std::fabs(exact) < 1e-300L) continue;  // judged by the absolute floor alone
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
  return 0;
}
