// The accurate engine's speed targets that need no second library: the
// cells that ask most of it at two tolerances, the cost of its gradients in
// units of its values, and its batch entry on several threads.  Clock-timed
// (std::chrono::steady_clock), the least of REPEATS runs of each case; the
// machine is shared, read the ratios.
//
//   velk_target_bench hard REFERENCE_DIR [REPEATS]
//       one time per call, at tolerances 1e-12 and 1e-14: the benchmark's
//       raised-precision cells (accurate_cases.h) and the reference rows
//       (exact values, REFERENCE_DIR = tests/accurate/reference) of steep
//       legs (L/alpha >= 1000), far tails, solubility-limited sources and
//       storage legs.  Per set: median and worst time per value, statuses
//       > 0, and for the reference rows the worst true error against the
//       tolerance and against the estimate.
//   velk_target_bench gradient [REPEATS]
//       velk_evaluate_gradient against velk_evaluate on the same times, as
//       whole curves (one call per curve) and as cells alone (one time per
//       call), per value, against 1 + 0.5 p (p the chain's parameters).
//   velk_target_bench batch [REPEATS] [ROWS]
//       velk_evaluate_batch over ROWS (default 2000) variants of the
//       benchmark's source_two_legs curve on 1, 2, 4 and 8 threads: wall time
//       speed-up against one thread, and the cores the process got (CPU /
//       wall).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accurate_cases.h"
#include "velk.h"

namespace {

using velk_bench::Chain;
using Clock = std::chrono::steady_clock;

// A case slower than this is timed once (its repetitions would take longer
// than the rest of the set).
constexpr double kTimeOnceAbove = 0.05;

// Returns the shortest wall time of up to repeats calls of f, in seconds. Since f runs again on
// each pass, whatever it writes through captured references afterwards holds the last run's
// result, not the fastest one's. With repeats below 1, f never runs and the result is infinity.
template <class F>
double LeastSeconds(int repeats, F&& f) {
  double best = INFINITY;
  for (int r = 0; r < repeats; ++r) {
    const auto begin = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
    // This tests the least time so far, not the latest: a first run of 0.2 s ends the loop, but a
    // run of 0.2 s after one of 0.01 s does not.
    if (best > kTimeOnceAbove) break;
  }
  return best;
}

// Nearest-rank quantile, so the result is a measured value and never an interpolated one. Five
// values at q = 0.5 give ceil(2.5) = 3, the third smallest; four give the second. q = 1 gives the
// maximum, and an empty set gives NaN. The vector is taken by value because it gets sorted here.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

// Index of each record's kind code in the flat list. Element i + 1 of a record holds its length,
// which counts the kind code and the length itself, so adding it lands on the next record: two
// records of 7 start at 0 and 7. The walk needs every length to be positive.
std::vector<int> RecordStarts(const Chain& list) {
  std::vector<int> starts;
  for (size_t i = 0; i + 1 < list.size(); i += static_cast<size_t>(list[i + 1]))
    starts.push_back(static_cast<int>(i));
  return starts;
}

// Elements that are parameters: all but each record's kind code and length.
int ParameterCount(const Chain& list) {
  int p = 0;
  // A source and a leg of 7 elements each give 5 + 5 = 10 parameters.
  for (const int s : RecordStarts(list)) p += static_cast<int>(list[s + 1]) - 2;
  return p;
}

// Largest ratio of element 6 to element 3 (length over dispersivity) among records with a positive
// kind code. The leg 1, 7, 1, 0.5, 1, 0.01, 10 gives 10 / 0.5 = 20. A chain without such a record
// gives 0, so it is never selected as steep.
double SteepestPeclet(const Chain& list) {
  double steepest = 0;
  for (const int s : RecordStarts(list))
    if (list[s] > 0) steepest = std::max(steepest, list[s + 6] / list[s + 3]);
  return steepest;
}

// ---- hard cells ----------------------------------------------------------

struct Cell {
  std::string set, name;
  Chain list;
  double time;
  // When false, exact is only a placeholder, and RunHard leaves the cell out of the true-error
  // columns.
  bool exactKnown;
  double exact;
};

// Reads the rows of one reference file, or only those whose family equals a non-empty only. The
// set name stays empty here, and HardSet fills it in. A file that cannot be opened yields no
// cells.
std::vector<Cell> ReadReference(const std::string& path, const std::string& only) {
  std::vector<Cell> cells;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string family, label, time, value, list;
    std::getline(fields, family, ',');
    std::getline(fields, label, ',');
    std::getline(fields, time, ',');
    std::getline(fields, value, ',');
    // Read without a delimiter, so the last field takes the whole rest of the line.
    std::getline(fields, list);
    if (!only.empty() && family != only) continue;
    // Compares the text, not the number, so only a field written exactly as 0 is dropped.
    if (value == "0") continue;  // before the release: exactly 0, nothing to compute
    Cell c{"", family + "/" + label, {}, std::strtod(time.c_str(), nullptr), true,
           std::strtod(value.c_str(), nullptr)};
    // The path list is separated by white space; reading stops at the end or at the first token
    // that is not a number.
    std::istringstream numbers(list);
    for (double x; numbers >> x;) c.list.push_back(x);
    cells.push_back(c);
  }
  return cells;
}

// Builds the sets one after another, and RunHard reports them in this order. The steep set is
// chosen by the chain and the others by file or family, so a reference row can belong to two sets;
// it is then timed in each and counted twice in the "all" row.
std::vector<Cell> HardSet(const std::string& dir) {
  std::vector<Cell> set;
  for (const velk_bench::HardCell& h : velk_bench::RaisedPrecisionCells())
    set.push_back({"bench raised-precision cells", h.name, h.list, h.time, false, 0});
  // Takes the cells by value, so it can stamp the set name on its own copies before appending
  // them.
  auto add = [&](const std::string& name, std::vector<Cell> cells) {
    for (Cell& c : cells) {
      c.set = name;
      set.push_back(c);
    }
  };
  std::vector<Cell> steep;
  for (const char* file : {"reference_values.csv", "monte_carlo_reference_values.csv"})
    for (const Cell& c : ReadReference(dir + "/" + file, ""))
      if (SteepestPeclet(c.list) >= 1000) steep.push_back(c);
  add("reference: a leg of L/alpha >= 1000", steep);
  add("reference: far tails (tail family)", ReadReference(dir + "/reference_values.csv", "tail"));
  add("reference: solubility-limited sources",
      ReadReference(dir + "/reference_values.csv", "solubility"));
  add("reference: storage legs", ReadReference(dir + "/storage_reference_values.csv", ""));
  return set;
}

// Times every cell at both tolerances and prints one table row per set and tolerance, then an
// "all" row. Cells that were flagged, refused or slow are also listed singly on stderr.
int RunHard(const std::string& dir, int repeats) {
  const std::vector<Cell> cells = HardSet(dir);
  std::printf("hard set: %zu cells, one time per call, least of %d (once above %g s)\n",
              cells.size(), repeats, kTimeOnceAbove);
  std::printf("| set | tolerance | cells | median us | worst us | worst cell | status > 0 | "
              "refused (status < 0) | worst true error / tolerance | worst true error / "
              "estimate |\n|---|---:|---:|---:|---:|---|---:|---:|---:|---:|\n");
  for (const double tolerance : {1e-12, 1e-14}) {
    // Running totals for one set. A refused cell adds to refused alone, so the "cells" column,
    // which is the size of seconds, counts only cells that returned values.
    struct Tally {
      std::vector<double> seconds;
      int flagged = 0, refused = 0, exactCells = 0;
      double worstError = 0, worstOverEstimate = 0, worst = 0;
      std::string worstName;
    };
    std::map<std::string, Tally> bySet;
    // Keeps the sets in order of first appearance, since the map would sort them by name.
    std::vector<std::string> order;
    Tally all;
    std::string notable;  // cells flagged or above 1 ms
    for (const Cell& c : cells) {
      double value = 0, error = 0;
      int status = 0;
      const double s = LeastSeconds(repeats, [&] {
        status = velk_evaluate(c.list.data(), static_cast<int>(c.list.size()), &c.time, 1,
                               tolerance, &value, &error);
      });
      // Must come before the tally loop below, where bySet[c.set] creates the entry and would make
      // every set look already seen.
      if (!bySet.count(c.set)) order.push_back(c.set);
      if (status != 0 || s > 1e-3) {
        char line[256];
        // The estimate is shown relative to the value, or as it stands when the value is 0.
        std::snprintf(line, sizeof line, "  %s at t = %g: status %d, %.0f us, value %.3g, "
                      "estimate / value %.2g\n", c.name.c_str(), c.time, status, s * 1e6, value,
                      value != 0 ? error / std::fabs(value) : error);
        notable += line;
      }
      // Each cell is added to its own set and to the overall tally in one pass, so both follow the
      // same rules.
      for (Tally* t : {&bySet[c.set], &all}) {
        if (status < 0) {
          ++t->refused;
          continue;
        }
        t->seconds.push_back(s);
        if (s > t->worst) {
          t->worst = s;
          t->worstName = c.name;
        }
        if (status > 0) ++t->flagged;
        if (c.exactKnown) {
          ++t->exactCells;
          const double trueError = std::fabs(value - c.exact);
          // The lower bound keeps the division defined when the exact value is 0 or extremely
          // small.
          const double scale = std::max(std::fabs(c.exact), 1e-300);
          // Relative error in units of the tolerance: an error of 4e-12 on an exact value of 2 at
          // tolerance 1e-12 gives 2, twice what was asked.
          t->worstError = std::max(t->worstError, trueError / scale / tolerance);
          // An exact hit is skipped, which avoids 0 / 0. A real error with an estimate of 0 counts
          // as infinite, so it shows up as the worst case.
          if (trueError > 0)
            t->worstOverEstimate = std::max(t->worstOverEstimate,
                                            error > 0 ? trueError / error : INFINITY);
        }
      }
    }
    // Added after the loop so that the overall row closes each tolerance's block.
    order.push_back("all");
    bySet["all"] = all;
    for (const std::string& name : order) {
      const Tally& t = bySet[name];
      char errors[64] = "no exact values";
      // One string fills the last two columns, so it must contain exactly one column separator.
      if (t.exactCells > 0)
        std::snprintf(errors, sizeof errors, "%.2g | %.2g", t.worstError, t.worstOverEstimate);
      else
        std::snprintf(errors, sizeof errors, "– | –");
      std::printf("| %s | %g | %zu | %.1f | %.1f | %s | %d | %d | %s |\n", name.c_str(),
                  tolerance, t.seconds.size(), Quantile(t.seconds, 0.5) * 1e6, t.worst * 1e6,
                  t.worstName.c_str(), t.flagged, t.refused, errors);
    }
    // Goes to stderr so that the table on stdout stays unbroken when redirected.
    std::fprintf(stderr, "tolerance %g: cells flagged or above 1 ms\n%s", tolerance,
                 notable.c_str());
    std::fflush(stdout);
  }
  return 0;
}

// ---- gradients -----------------------------------------------------------

volatile double sink;

// For each chain, times values and gradients over the whole curve, then again one time at a time,
// and compares both cost ratios with the same target. The cells are judged by their worst ratio,
// not their median.
int RunGradient(int repeats) {
  struct Case {
    std::string name;
    Chain list;
    std::vector<double> times;
  };
  std::vector<Case> cases;
  std::vector<double> linear(50);
  // Fifty evenly spaced times from 2 (i = 0) to 200 (i = 49).
  for (int i = 0; i < 50; ++i) linear[i] = 2.0 + 198.0 * i / 49.0;
  cases.push_back({"source + leg (L/alpha 20)", {0, 7, 0.1, 0.01, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10},
                   linear});
  cases.push_back({"solubility source (plateau 5 to 23.7) + leg",
                   {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1, 1, 7, 1, 0.5, 1.2, 0, 8}, linear});
  cases.push_back({"solubility source alone (plateau 5 to 23.7)",
                   {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1}, linear});
  cases.push_back({"source + three distinct legs + divisor 4",
                   {0, 7, 0.05, 0.001, 5, 1, 1, 1, 7, 1, 0.5, 1, 0, 10, 1, 7, 2, 1, 1.5, 0.01, 20,
                    1, 7, 0.5, 0.2, 1, 0, 5, -1, 3, 4},
                   linear});
  // Only the first variant of each family is timed.
  for (const velk_bench::CurveFamily& f : velk_bench::OrdinaryCurves(1, 50))
    cases.push_back({"bench " + f.name + " (its curve's times)", f.variants[0].list,
                     f.variants[0].times});
  std::printf("per value, gradient / value cost; least of %d\n", repeats);
  std::printf("| chain | p | target 1 + 0.5 p | curve: gradient / value | ≤ target | cells alone: "
              "median / worst of gradient / value | ≤ target (worst) | us/value curve value / "
              "gradient | statuses value / gradient |\n|---|---:|---:|---:|---|---:|---|---:|---:|\n");
  for (const Case& c : cases) {
    const int length = static_cast<int>(c.list.size());
    const int count = static_cast<int>(c.times.size());
    // Gradients take one slot per list element and time, kind codes and lengths included, hence
    // count * length.
    std::vector<double> values(count), errors(count), grads(count * length),
        gradErrors(count * length), dt(count), dtErrors(count);
    int valueStatus = 0, gradientStatus = 0;
    const double valueCurve = LeastSeconds(repeats, [&] {
      valueStatus = velk_evaluate(c.list.data(), length, c.times.data(), count, 0.0, values.data(),
                                  errors.data());
    });
    const double gradientCurve = LeastSeconds(repeats, [&] {
      gradientStatus = velk_evaluate_gradient(c.list.data(), length, c.times.data(), count, 0.0,
                                              values.data(), errors.data(), grads.data(),
                                              gradErrors.data(), dt.data(), dtErrors.data());
    });
    // Each ratio pairs the two costs at the same time, so the median and worst are taken over
    // ratios, not over separate timings. Statuses are kept from the whole-curve calls only.
    std::vector<double> cellRatios;
    for (int i = 0; i < count; ++i) {
      const double v = LeastSeconds(repeats, [&] {
        velk_evaluate(c.list.data(), length, &c.times[i], 1, 0.0, values.data(), errors.data());
      });
      const double g = LeastSeconds(repeats, [&] {
        velk_evaluate_gradient(c.list.data(), length, &c.times[i], 1, 0.0, values.data(),
                               errors.data(), grads.data(), gradErrors.data(), dt.data(),
                               dtErrors.data());
      });
      cellRatios.push_back(g / v);
    }
    const int p = ParameterCount(c.list);
    // With p = 10 a gradient may cost up to 6 times its value.
    const double target = 1 + 0.5 * p;
    const double curveRatio = gradientCurve / valueCurve;
    const double worstCell = Quantile(cellRatios, 1.0);
    std::printf("| %s | %d | %.1f | %.2f | %s | %.2f / %.2f | %s | %.2f / %.2f | %d / %d |\n",
                c.name.c_str(), p, target, curveRatio, curveRatio <= target ? "met" : "not met",
                Quantile(cellRatios, 0.5), worstCell, worstCell <= target ? "met" : "not met",
                valueCurve / count * 1e6, gradientCurve / count * 1e6, valueStatus,
                gradientStatus);
    std::fflush(stdout);
  }
  return 0;
}

// ---- batch ---------------------------------------------------------------

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

int RunBatch(int repeats, int rowCount) {
  const std::vector<velk_bench::CurveFamily> families = velk_bench::OrdinaryCurves(1, 50);
  // Falls back to the first family if the name is not found. The pointer refers into families,
  // which must stay alive until the name is printed below.
  const velk_bench::CurveFamily* family = &families[0];
  for (const auto& f : families)
    if (f.name == "source_two_legs") family = &f;
  const velk_bench::AccurateBatch batch = velk_bench::MakeAccurateBatch(*family, rowCount);
  const int count = static_cast<int>(batch.times.size());
  // The cast comes before the product so that rows times times is computed in size_t, not int.
  std::vector<double> values(static_cast<size_t>(batch.rowCount) * count),
      errors(values.size());
  // The thread counts take turns within each repetition, so that a change
  // of the machine's load falls on all of them alike.
  const std::vector<int> threads{1, 2, 4, 8};
  std::vector<double> bestWall(threads.size(), INFINITY), bestCpu(threads.size(), INFINITY);
  for (int r = 0; r < repeats; ++r)
    for (size_t j = 0; j < threads.size(); ++j) {
      // The CPU clock is read outside the wall clock's interval, so its own cost does not enter
      // the wall time.
      const double cpu0 = ProcessCpuSeconds();
      const auto begin = Clock::now();
      velk_evaluate_batch(batch.rows.data(), batch.rowCount, batch.rowStride, nullptr,
                          batch.times.data(), count, 0.0, threads[j], values.data(),
                          errors.data(), nullptr);
      const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
      const double cpu = ProcessCpuSeconds() - cpu0;
      // CPU time is taken from the run with the best wall time rather than minimised separately,
      // so that cores busy describes one real run.
      if (wall < bestWall[j]) {
        bestWall[j] = wall;
        bestCpu[j] = cpu;
      }
    }
  std::printf("batch: %d variants of %s x %d times, wall time, least of %d (%.3f s on one "
              "thread)\n", batch.rowCount, family->name.c_str(), count, repeats, bestWall[0]);
  std::printf("| k | speed-up | / k | ≥ 0.85 k | cores busy | CPU time × |\n"
              "|---:|---:|---:|---|---:|---:|\n");
  for (size_t j = 0; j < threads.size(); ++j) {
    const int k = threads[j];
    // On 4 threads a speed-up of 3.6 gives 0.9 per thread and meets the target of 0.85 * 4 = 3.4.
    // The first row is 1 by construction.
    const double speedup = bestWall[0] / bestWall[j];
    // The last column compares total CPU time with the one-thread run; above 1 means the threads
    // together spent more CPU time on the same rows.
    std::printf("| %d | %.2f | %.3f | %s | %.1f | %.2f |\n", k, speedup, speedup / k,
                speedup >= 0.85 * k ? "met" : "not met", bestCpu[j] / bestWall[j],
                bestCpu[j] / bestCpu[0]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Without a directory, hard falls through to the usage message and exit code 2.
  if (mode == "hard" && argc > 2) return RunHard(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  if (mode == "gradient") return RunGradient(argc > 2 ? std::atoi(argv[2]) : 3);
  if (mode == "batch")
    return RunBatch(argc > 2 ? std::atoi(argv[2]) : 5, argc > 3 ? std::atoi(argv[3]) : 2000);
  std::fprintf(stderr, "usage: %s hard REFERENCE_DIR [REPEATS] | gradient [REPEATS] | "
               "batch [REPEATS] [ROWS]\n", argv[0]);
  return 2;
}
