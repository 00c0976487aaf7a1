// Whole curves and a Monte Carlo study's sample: the accurate engine
// (velk.h, default tolerance) against the drop-in library's Manypath at
// N = 20 (scale 8, shift 0, aspect 1, direct sum) on the same cells, one
// thread, as ratios measured in one run.
//
//   velk_curve_bench chains
//       three named chains, each at 50 times from 2 to 200 (linear): one
//       velk_evaluate per curve against 50 Manypath calls; per value.
//   velk_curve_bench sample FILE [REPEATS]
//       the realisations of FILE (bench/monte_carlo_sample.py: one path list
//       a line), each at 100 times log-spaced from 1 to 1e4: every cell
//       alone (velk_evaluate with one time), every realisation as one curve
//       (velk_evaluate with its 100 times) and every cell through Manypath.
//       Per value: median, 90th and 99th percentile and worst of the cells
//       alone; the mean of cells alone and of curves against Manypath's
//       mean; realisations whose status is not 0 (as curves and as cells).
//
// Each time is the least of REPEATS (default 3) measurements with
// std::chrono::steady_clock; the machine is shared, read the ratios.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velk.h"
#include "velk_eng.h"

namespace {

using Chain = std::vector<double>;
using Clock = std::chrono::steady_clock;

constexpr int32_t kTerms = 20;
constexpr double kScale = 8.0, kShift = 0.0, kAspect = 1.0;
constexpr int kChainTimes = 50;
constexpr double kChainFirst = 2.0, kChainLast = 200.0;
constexpr int kSampleTimes = 100;
constexpr double kSampleFirst = 1.0, kSampleLast = 1e4;
// Repetitions of a whole named-chain curve, to lift it above the clock.
constexpr int kCurveRepeats = 200;

double CallManypath(const Chain& list, double t) {
  const uint16_t length = static_cast<uint16_t>(list.size());
  return Manypath(t, kShift, kAspect, kScale, VELK_DIRECT_SUM, kTerms, &length, 0, list.data());
}

template <class F>
double LeastSeconds(int repeats, F&& f) {
  double best = INFINITY;
  for (int r = 0; r < repeats; ++r) {
    const auto begin = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
  }
  return best;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

volatile double sink;

int RunChains(int repeats) {
  struct Named {
    const char* name;
    Chain list;
  };
  const std::vector<Named> chains{
      {"source + leg + divisor (closed form)",
       {0, 7, 0.1, 0.01, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, -1, 3, 2}},
      {"solubility-limited source + leg",
       {-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1, 1, 7, 1, 0.5, 1.2, 0, 8}},
      {"source + three distinct legs + divisor 4",
       {0, 7, 0.05, 0.001, 5, 1, 1, 1, 7, 1, 0.5, 1, 0, 10, 1, 7, 2, 1, 1.5, 0.01, 20,
        1, 7, 0.5, 0.2, 1, 0, 5, -1, 3, 4}},
  };
  std::vector<double> times(kChainTimes);
  for (int i = 0; i < kChainTimes; ++i)
    times[i] = kChainFirst + (kChainLast - kChainFirst) * i / (kChainTimes - 1.0);
  std::printf("| per value, %d times from %g to %g (linear) | accurate / Manypath N=20 | ns/value "
              "accurate / Manypath | status |\n|---|---:|---:|---:|\n",
              kChainTimes, kChainFirst, kChainLast);
  for (const Named& c : chains) {
    std::vector<double> values(kChainTimes), errors(kChainTimes);
    int status = 0;
    const double accurate = LeastSeconds(repeats, [&] {
      for (int r = 0; r < kCurveRepeats; ++r)
        status = velk_evaluate(c.list.data(), static_cast<int>(c.list.size()), times.data(),
                               kChainTimes, 0.0, values.data(), errors.data());
    });
    const double manypath = LeastSeconds(repeats, [&] {
      for (int r = 0; r < kCurveRepeats; ++r)
        for (double t : times) sink = CallManypath(c.list, t);
    });
    const double perValue = 1e9 / (kCurveRepeats * kChainTimes);
    std::printf("| %s | %.2f | %.0f / %.0f | %d |\n", c.name, accurate / manypath,
                accurate * perValue, manypath * perValue, status);
  }
  return 0;
}

int RunSample(const char* path, int repeats) {
  std::ifstream in(path);
  std::vector<Chain> lists;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Chain list;
    for (double x; fields >> x;) list.push_back(x);
    if (!list.empty()) lists.push_back(list);
  }
  if (lists.empty()) {
    std::fprintf(stderr, "no realisations in %s\n", path);
    return 1;
  }
  std::vector<double> times(kSampleTimes);
  for (int i = 0; i < kSampleTimes; ++i)
    times[i] = kSampleFirst * std::pow(kSampleLast / kSampleFirst, i / (kSampleTimes - 1.0));

  std::vector<double> cellSeconds, curveSeconds, manypathSeconds;
  int curveMisses = 0, cellMisses = 0, missedCells = 0;
  double worstEstimate = 0;
  std::vector<double> values(kSampleTimes), errors(kSampleTimes);
  for (const Chain& list : lists) {
    const int length = static_cast<int>(list.size());
    int status = 0;
    curveSeconds.push_back(LeastSeconds(repeats, [&] {
      status = velk_evaluate(list.data(), length, times.data(), kSampleTimes, 0.0, values.data(),
                             errors.data());
    }) / kSampleTimes);
    if (status != 0) ++curveMisses;
    for (int i = 0; i < kSampleTimes; ++i)
      if (values[i] > 0) worstEstimate = std::max(worstEstimate, errors[i] / values[i]);
    bool missed = false;
    for (int i = 0; i < kSampleTimes; ++i) {
      double value = 0, error = 0;
      int cellStatus = 0;
      cellSeconds.push_back(LeastSeconds(repeats, [&] {
        cellStatus = velk_evaluate(list.data(), length, &times[i], 1, 0.0, &value, &error);
      }));
      if (cellStatus != 0) {
        missed = true;
        ++missedCells;
      }
      manypathSeconds.push_back(LeastSeconds(repeats, [&] { sink = CallManypath(list, times[i]); }));
    }
    if (missed) ++cellMisses;
  }
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  const double us = 1e6;
  std::printf("%zu realisations x %d times (%zu cells), least of %d each\n", lists.size(),
              kSampleTimes, cellSeconds.size(), repeats);
  std::printf("| per value, default tolerance | cells alone | curves (per value) |\n|---|---:|---:|\n");
  std::printf("| median | %.1f us | %.1f us |\n", Quantile(cellSeconds, 0.5) * us,
              Quantile(curveSeconds, 0.5) * us);
  std::printf("| 90th percentile | %.1f us | %.1f us |\n", Quantile(cellSeconds, 0.9) * us,
              Quantile(curveSeconds, 0.9) * us);
  std::printf("| 99th percentile | %.1f us | %.1f us |\n", Quantile(cellSeconds, 0.99) * us,
              Quantile(curveSeconds, 0.99) * us);
  std::printf("| worst | %.1f us | %.1f us |\n", Quantile(cellSeconds, 1.0) * us,
              Quantile(curveSeconds, 1.0) * us);
  std::printf("| mean against Manypath N=20 (%.2f us/value) | %.2f | %.2f |\n",
              mean(manypathSeconds) * us, mean(cellSeconds) / mean(manypathSeconds),
              mean(curveSeconds) / mean(manypathSeconds));
  std::printf("| realisations with status > 0 | %d (%d cells) | %d |\n", cellMisses, missedCells,
              curveMisses);
  std::printf("largest estimate / value over the curves: %.1e\n", worstEstimate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "chains") return RunChains(argc > 2 ? std::atoi(argv[2]) : 5);
  if (mode == "sample" && argc > 2) return RunSample(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  std::fprintf(stderr, "usage: %s chains [REPEATS] | sample FILE [REPEATS]\n", argv[0]);
  return 2;
}
