// The accuracy report of the accurate engine on the reference table: per
// family, the rows, the worst relative error, the worst ratio of true error
// to estimate, how many estimates fall short, and the spread of the errors;
// then over all rows: how many are within the tolerance, how many miss it
// flagged (their estimate says so) or silently, and how many estimates are
// honest (the true error at most twice the estimate).  A decay-chain table
// (decay_reference_values.csv, a member column) is evaluated through
// velk_evaluate_decay_chain, each chain's reference times as one curve, and
// its families are named decay:FAMILY.
//   velk_accuracy_report [table.csv[,table.csv...]] [tolerance]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  // Decay tables: per curve of one chain, the member of each row.
  struct DecayCurve {
    std::vector<int> members;
  };
  std::vector<DecayCurve> decayCurves;  // parallel to curves; empty members for a single substance
  for (size_t begin = 0; begin <= tables.size();) {
    const size_t end = std::min(tables.find(',', begin), tables.size());
    const std::string table = tables.substr(begin, end - begin);
    std::string header;
    std::getline(std::ifstream(table) >> std::ws, header);
    if (header.find(",member,") != std::string::npos) {
      for (const auto& row : velk::test::ReadDecayReferenceRows(table)) {
        if (curves.empty() || decayCurves.back().members.empty() ||
            curves.back().pathList != row.pathList || curves.back().family != "decay:" + row.family) {
          curves.push_back(velk::test::ReferenceCurve{"decay:" + row.family, {}, row.pathList, {}, {}});
          decayCurves.push_back(DecayCurve{});
        }
        curves.back().labels.push_back(row.label + ":" + std::to_string(row.member));
        curves.back().times.push_back(row.time);
        curves.back().exact.push_back(row.exact);
        decayCurves.back().members.push_back(row.member);
      }
    } else {
      for (auto& curve : velk::test::ReadReferenceCurves(table)) {
        curves.push_back(curve);
        decayCurves.push_back(DecayCurve{});
      }
    }
    begin = end + 1;
  }
  for (size_t c = 0; c < curves.size(); ++c) {
    const auto& curve = curves[c];
    const int count = static_cast<int>(curve.times.size());
    const int length = static_cast<int>(curve.pathList.size());
    std::vector<double> values(count), errors(count);
    int status;
    if (decayCurves[c].members.empty()) {
      status = velk_evaluate(curve.pathList.data(), length, curve.times.data(), count, tolerance,
                             values.data(), errors.data());
    } else {
      // Every member at the curve's times; each row keeps its own member.
      const int members = std::max(velk_decay_chain_members(curve.pathList.data(), length), 1);
      std::vector<double> all(members * count), allErrors(members * count);
      status = velk_evaluate_decay_chain(curve.pathList.data(), length, curve.times.data(), count,
                                         tolerance, all.data(), allErrors.data());
      for (int i = 0; i < count && status >= 0; ++i) {
        const int m = decayCurves[c].members[i];
        values[i] = all[m * count + i];
        errors[i] = allErrors[m * count + i];
      }
    }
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
