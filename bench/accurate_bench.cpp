// The accurate engine (velk.h) against the drop-in library (velk_eng.h), as
// ratios of times measured in one run:
//
//   Curve/accurate/<family>        one velk_evaluate per curve (50 times), at
//                                  the default tolerance, over the family's
//                                  variants
//   Curve/manypath20/<family>      the same cells, one Manypath call each, at
//                                  N = 20 (scale 8, shift 0, aspect 1, direct)
//   Single/accurate/<family>       velk_evaluate with one time (the peak)
//   Single/manypath20/<family>     one Manypath call at that time
//   Hard/<cell>                    velk_evaluate with one time, on cells that
//                                  may need raised precision
//   Batch/accurate/threads:<k>     velk_evaluate_batch, 2000 chains x 50 times
//   Batch/manypath_array/threads:<k>  ManypathArray on the same cells, the
//                                  rows split by hand into k blocks, one
//                                  thread each
//
// After the cases the program prints the tables of bench/README.md (section
// "The accurate engine"), from the least time of each case over its
// repetitions: CPU time for the single-threaded cases, wall time for the
// batches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accurate_cases.h"
#include "accurate_quad_counter.h"
#include "velk.h"
#include "velk_eng.h"

namespace velk_bench {
namespace {

// Each family yields 8 x 50 = 400 values per pass and the batch has 2000 x 50 = 100000 cells.
constexpr int kVariants = 8;
constexpr int kCurveTimes = 50;
constexpr int kBatchRows = 2000;
// Keep 1 in this list: the speed-up and CPU time columns of the batch table are all taken against
// the threads:1 cases.
constexpr int kThreadCounts[] = {1, 2, 4, 8, 14};
constexpr int32_t kTerms = 20;
constexpr double kScale = 8.0, kShift = 0.0, kAspect = 1.0;

// The length goes in as a 16-bit count of doubles, so a chain must stay below 65536 elements.
double CallManypath(const Chain& list, double t) {
  const uint16_t length = static_cast<uint16_t>(list.size());
  return Manypath(t, kShift, kAspect, kScale, VELK_DIRECT_SUM, kTerms, &length, 0, list.data());
}

// The least time per iteration, in nanoseconds, of every case, and the
// process CPU time per iteration of that repetition (batch cases only).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  // Prints through the base class first, then folds each repetition into the two maps that
  // PrintTables reads afterwards.
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregates such as mean and stddev. They must
      // stay out, since a stddev would easily pass for the least time.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // Adjusted times come in the case's own unit: for microseconds the multiplier is 1e6, so the
      // factor here is 1000.
      const double toNanoseconds = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // A batch case spreads its work over several threads, while the library's default CPU time
      // covers just the thread running the case, so wall time is taken there.
      const double ns = (run.run_name.function_name.rfind("Batch/", 0) == 0
                             ? run.GetAdjustedRealTime()
                             : run.GetAdjustedCPUTime()) *
                        toNanoseconds;
      // This is the name given at registration, without suffixes such as real_time, so PrintTables
      // can rebuild the same string as its key.
      const std::string name = run.run_name.function_name;
      const auto found = least_.find(name);
      // Time and CPU time are replaced together, so both come from one repetition and their
      // quotient, the cores busy column, stays meaningful.
      if (found == least_.end() || ns < found->second) {
        least_[name] = ns;
        const auto cpu = run.counters.find(kProcessCpu);
        // The library has already divided the counter by the iterations, leaving seconds per
        // iteration, and 1e9 turns that into nanoseconds like the times.
        processCpu_[name] = cpu == run.counters.end() ? NAN : cpu->second.value * 1e9;
      }
    }
  }
  // NaN when the case did not run.
  double Least(const std::string& name) const { return Find(least_, name); }
  // NaN also for a case that ran without the counter, as the Curve, Single and Hard cases do.
  double ProcessCpu(const std::string& name) const { return Find(processCpu_, name); }

  static constexpr const char* kProcessCpu = "process_cpu_s";

 private:
  // NaN carries through the ratios of the tables and is printed as a dash, so a run with a
  // benchmark filter still gives complete tables.
  static double Find(const std::map<std::string, double>& m, const std::string& name) {
    const auto found = m.find(name);
    return found == m.end() ? NAN : found->second;
  }
  std::map<std::string, double> least_;
  std::map<std::string, double> processCpu_;
};

// CPU time of every thread of the process, in seconds.
double ProcessCpuSeconds() {
  timespec now{};
  // This clock also includes threads that have already ended, so a difference taken around the
  // loop covers workers joined inside it.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What each table needs beyond the times, measured before the cases run.
struct CurveFacts {
  // Counts every variant and time, and is later the divisor that turns a Curve case's time into
  // time per value.
  int values = 0;
  double peclet = 0;             // the largest L/alpha of the family
  double worstEstimate = 0;      // largest error / value of the accurate engine
  double manypathMedian = 0;     // Manypath N = 20: median |relative deviation|
  double manypathWorst = 0;      //                 and its largest
  int quadCells = 0;             // values whose evaluation called expq
  int64_t quadExponentials = 0;  // expq calls of all of them
  std::vector<double> quadTimes; // the first variant's times on the quad path
};

// Facts of one raised-precision cell. PrintTables pairs them with the cells by index, so both
// vectors must keep the same order.
struct HardFacts {
  double value = 0;
  double estimate = 0;           // error / value
  int64_t quadExponentials = 0;  // expq calls of one evaluation
};

// Walks the records: element 0 is the code, element 1 the record's length, and a positive code
// marks a leg with alpha at +3 and L at +6. A leg of alpha 0.5 and L 10 gives 20; a chain without
// legs gives 0. A record length of zero would never end the loop.
double LargestPeclet(const Chain& list) {
  double peclet = 0;
  for (int start = 0; start < static_cast<int>(list.size());
       start += static_cast<int>(list[start + 1])) {
    if (list[start] > 0) peclet = std::max(peclet, list[start + 6] / list[start + 3]);
  }
  return peclet;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle
// pair: {1, 2, 3, 10} gives 2.5. An empty set gives NaN, printed as a dash.
double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Evaluates each curve once as a whole for values and error estimates, then again time by time.
// The second pass is needed because the expq counter only gives a running total, and a difference
// around a single-time call ties the calls to that time. The counter covers the whole process, so
// nothing else may evaluate meanwhile.
CurveFacts MeasureCurveFacts(const CurveFamily& family) {
  CurveFacts facts;
  std::vector<double> deviations;
  for (const Curve& curve : family.variants) {
    facts.peclet = std::max(facts.peclet, LargestPeclet(curve.list));
    std::vector<double> values(curve.times.size()), errors(curve.times.size());
    velk_evaluate(curve.list.data(), static_cast<int>(curve.list.size()), curve.times.data(),
                  static_cast<int>(curve.times.size()), 0.0, values.data(), errors.data());
    for (size_t i = 0; i < curve.times.size(); ++i) {
      ++facts.values;
      double single = 0, singleError = 0;
      const int64_t before = QuadExponentials();
      velk_evaluate(curve.list.data(), static_cast<int>(curve.list.size()), &curve.times[i], 1,
                    0.0, &single, &singleError);
      const int64_t calls = QuadExponentials() - before;
      if (calls > 0) ++facts.quadCells;
      // The first variant is recognised by its address, which works only while the loop takes the
      // curves by reference.
      if (calls > 0 && &curve == &family.variants.front()) facts.quadTimes.push_back(curve.times[i]);
      facts.quadExponentials += calls;
      // Values that are not positive are left out here and below, since a relative error needs a
      // divisor.
      if (values[i] > 0) facts.worstEstimate = std::max(facts.worstEstimate, errors[i] / values[i]);
      const double drop = CallManypath(curve.list, curve.times[i]);
      if (values[i] > 0) deviations.push_back(std::abs(drop - values[i]) / values[i]);
    }
  }
  facts.manypathMedian = Median(deviations);
  // max_element of an empty range returns its end, which must not be dereferenced.
  facts.manypathWorst = deviations.empty() ? NAN
                                           : *std::max_element(deviations.begin(), deviations.end());
  return facts;
}

// One evaluation outside the timed cases. The difference of the counter decides later whether the
// cell is listed as quad or double; a value that is not positive gets the estimate 0.
HardFacts MeasureHardFacts(const HardCell& cell) {
  HardFacts facts;
  double error = 0;
  const int64_t before = QuadExponentials();
  velk_evaluate(cell.list.data(), static_cast<int>(cell.list.size()), &cell.time, 1, 0.0,
                &facts.value, &error);
  facts.quadExponentials = QuadExponentials() - before;
  facts.estimate = facts.value > 0 ? error / facts.value : 0;
  return facts;
}

// Registers four cases for a family. The lambdas run only later, inside RunSpecifiedBenchmarks,
// and hold references, so the family must stay in place until then. One iteration of a Curve case
// covers every variant at every time, so its time is for the whole family, not for one value.
void RegisterCurveCases(const CurveFamily& family) {
  const auto accurate = [&family](benchmark::State& state) {
    // Allocated once outside the timed loop and reused by each curve, so no curve may have more
    // than kCurveTimes times.
    std::vector<double> values(kCurveTimes), errors(kCurveTimes);
    for (auto _ : state) {
      for (const Curve& curve : family.variants) {
        velk_evaluate(curve.list.data(), static_cast<int>(curve.list.size()), curve.times.data(),
                      static_cast<int>(curve.times.size()), 0.0, values.data(), errors.data());
        benchmark::ClobberMemory();
      }
    }
  };
  const auto manypath = [&family](benchmark::State& state) {
    for (auto _ : state) {
      for (const Curve& curve : family.variants) {
        // Using each result keeps the compiler from dropping a call whose value nobody reads.
        for (const double t : curve.times) benchmark::DoNotOptimize(CallManypath(curve.list, t));
      }
    }
  };
  benchmark::RegisterBenchmark(("Curve/accurate/" + family.name).c_str(), accurate)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("Curve/manypath20/" + family.name).c_str(), manypath)
      ->Unit(benchmark::kMicrosecond);

  // Refers to an element inside the family's vector, so the variants must not be reallocated after
  // registration.
  const Curve& first = family.variants.front();
  const auto accurateOne = [&first](benchmark::State& state) {
    double value = 0, error = 0;
    for (auto _ : state) {
      velk_evaluate(first.list.data(), static_cast<int>(first.list.size()), &first.peakTime, 1,
                    0.0, &value, &error);
      benchmark::DoNotOptimize(value);
    }
  };
  const auto manypathOne = [&first](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CallManypath(first.list, first.peakTime));
  };
  // No unit is set, so these two report in nanoseconds; the reporter converts either way.
  benchmark::RegisterBenchmark(("Single/accurate/" + family.name).c_str(), accurateOne);
  benchmark::RegisterBenchmark(("Single/manypath20/" + family.name).c_str(), manypathOne);
}

// As with the curves, the lambda keeps a reference, and the cell must outlive the benchmark run.
void RegisterHardCase(const HardCell& cell) {
  const auto run = [&cell](benchmark::State& state) {
    double value = 0, error = 0;
    for (auto _ : state) {
      velk_evaluate(cell.list.data(), static_cast<int>(cell.list.size()), &cell.time, 1, 0.0,
                    &value, &error);
      benchmark::DoNotOptimize(value);
    }
  };
  benchmark::RegisterBenchmark(("Hard/" + cell.name).c_str(), run)->Unit(benchmark::kMicrosecond);
}

// Splits the rows into contiguous blocks, with the calling thread taking the first. Threads are
// started and joined on every call, so that cost is part of the measured time. The output holds
// timeCount values per row, and the blocks write separate ranges of it, so no locking is needed;
// out must already hold rowCount x timeCount values.
void ManypathArrayOnThreads(const AccurateBatch& batch, int threads, std::vector<double>& out) {
  const uint16_t length = static_cast<uint16_t>(batch.rowStride);
  const int timeCount = static_cast<int>(batch.times.size());
  const auto block = [&](int first, int last) {
    // The row offset is widened to size_t before multiplying, so a large batch does not overflow
    // int.
    ManypathArray(batch.times.data(), kShift, kAspect, kScale, VELK_DIRECT_SUM, kTerms, &length,
                  0, batch.rows.data() + static_cast<size_t>(first) * batch.rowStride,
                  last - first, timeCount, batch.rowStride,
                  out.data() + static_cast<size_t>(first) * timeCount);
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < threads; ++k) {
    // The end of one block and the start of the next come from the same formula, so rounding
    // leaves no gap or overlap. For 2000 rows on 14 threads the blocks are 0 to 142, 142 to 285
    // and so on, the last being 1857 to 2000.
    pool.emplace_back(block, batch.rowCount * k / threads, batch.rowCount * (k + 1) / threads);
  }
  block(0, batch.rowCount / threads);
  // The blocks use this function's locals by reference, and destroying an unjoined std::thread
  // ends the program, so every thread is joined before returning.
  for (std::thread& t : pool) t.join();
}

void RegisterBatchCases(const AccurateBatch& batch) {
  const size_t cells = static_cast<size_t>(batch.rowCount) * batch.times.size();
  for (const int threads : kThreadCounts) {
    // The batch is held by reference and must outlive the run, while threads is copied because the
    // loop variable is gone when the case runs.
    const auto accurate = [&batch, threads, cells](benchmark::State& state) {
      std::vector<double> values(cells), errors(cells);
      // Read after the buffers are allocated, so filling them does not count as CPU time of the
      // evaluation.
      const double cpu = ProcessCpuSeconds();
      for (auto _ : state) {
        velk_evaluate_batch(batch.rows.data(), batch.rowCount, batch.rowStride, nullptr,
                            batch.times.data(), static_cast<int>(batch.times.size()), 0.0,
                            threads, values.data(), errors.data(), nullptr);
        benchmark::ClobberMemory();
      }
      // kAvgIterations makes the library divide the total by the iterations, which puts it on the
      // same footing as the time per iteration.
      state.counters[CollectingReporter::kProcessCpu] =
          benchmark::Counter(ProcessCpuSeconds() - cpu, benchmark::Counter::kAvgIterations);
    };
    const auto manypath = [&batch, threads, cells](benchmark::State& state) {
      std::vector<double> out(cells);
      const double cpu = ProcessCpuSeconds();
      for (auto _ : state) {
        ManypathArrayOnThreads(batch, threads, out);
        benchmark::ClobberMemory();
      }
      state.counters[CollectingReporter::kProcessCpu] =
          benchmark::Counter(ProcessCpuSeconds() - cpu, benchmark::Counter::kAvgIterations);
    };
    // The thread count is plain text in the name. The library runs the case on one thread, and the
    // parallel work happens inside the call. UseRealTime makes wall time decide how many
    // iterations are run.
    benchmark::RegisterBenchmark(("Batch/accurate/threads:" + std::to_string(threads)).c_str(),
                                 accurate)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        ("Batch/manypath_array/threads:" + std::to_string(threads)).c_str(), manypath)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

std::string Fixed(double x, int digits) {
  if (std::isnan(x)) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, x);
  return buffer;
}

std::string Sci(double x) {
  if (std::isnan(x)) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1e", x);
  return buffer;
}

// The bound itself counts as met. Met(0.3, 0.33, true) gives "met" and Met(0.75, 0.8, false) gives
// "not met", while a NaN ratio gives a dash rather than a failed target.
const char* Met(double ratio, double target, bool atMost) {
  if (std::isnan(ratio)) return "-";
  return (atMost ? ratio <= target : ratio >= target) ? "met" : "not met";
}

// Uses the first flags line, so it describes the first processor listed. Without such a line, or
// when the file cannot be opened, the result is "unknown".
std::string InstructionSets() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word, found;
    std::map<std::string, bool> has;
    while (words >> word) has[word] = true;
    // Whole words are compared, so avx does not pass for avx2; a flag that is absent is created as
    // false by the map and printed as "no".
    for (const char* flag : {"sse2", "avx2", "fma", "avx512f"}) {
      found += std::string(found.empty() ? "" : ", ") + flag + (has[flag] ? " yes" : " no");
    }
    return found;
  }
  return "unknown";
}

// Call this after the benchmarks have run, since the reporter is empty before. Facts and their
// families or cells are matched by index, and times by the exact names used at registration.
void PrintTables(const CollectingReporter& times, const std::vector<CurveFamily>& families,
                 const std::vector<CurveFacts>& curveFacts, const std::vector<HardCell>& cells,
                 const std::vector<HardFacts>& hardFacts, const AccurateBatch& batch) {
  std::printf("\n## Tables (least time of each case over its repetitions)\n\n");
  std::printf("Instruction set (/proc/cpuinfo): %s; hardware threads: %u\n\n",
              InstructionSets().c_str(), std::thread::hardware_concurrency());

  std::printf("Ordinary curves, %d variants x %d times per family, per value:\n\n", kVariants,
              kCurveTimes);
  std::printf("| chain | L/alpha max | accurate / Manypath N=20 | <= 1.5 (10) | <= 0.33 (11) "
              "| ns/value accurate / Manypath | quad cells (expq calls) | accurate worst "
              "estimate | Manypath deviation median / max |\n"
              "|---|---:|---:|---|---|---:|---:|---:|---:|\n");
  for (size_t f = 0; f < families.size(); ++f) {
    const double a = times.Least("Curve/accurate/" + families[f].name);
    const double m = times.Least("Curve/manypath20/" + families[f].name);
    // The case's time is for all values of the family: 4,000,000 ns over 400 values is 10,000 ns
    // per value.
    const double perValue = 1.0 / curveFacts[f].values;
    const double ratio = a / m;
    std::printf("| %s | %.0f | %s | %s | %s | %s / %s | %d of %d (%lld) | %s | %s / %s |\n",
                families[f].name.c_str(), curveFacts[f].peclet, Fixed(ratio, 2).c_str(),
                Met(ratio, 1.5, true), Met(ratio, 0.33, true), Fixed(a * perValue, 0).c_str(),
                Fixed(m * perValue, 0).c_str(), curveFacts[f].quadCells, curveFacts[f].values,
                static_cast<long long>(curveFacts[f].quadExponentials),
                Sci(curveFacts[f].worstEstimate).c_str(),
                Sci(curveFacts[f].manypathMedian).c_str(), Sci(curveFacts[f].manypathWorst).c_str());
  }

  for (size_t f = 0; f < families.size(); ++f) {
    // Families whose first variant never called expq get no line here.
    if (curveFacts[f].quadTimes.empty()) continue;
    std::printf("\n%s, first variant, times on the quad path:", families[f].name.c_str());
    for (const double t : curveFacts[f].quadTimes) std::printf(" %.6g", t);
    std::printf("\n");
  }

  std::printf("\nOne chain at one time (the peak of the first variant):\n\n");
  std::printf("| chain | accurate / Manypath N=20 | <= 1.0 (11) | ns accurate / Manypath |\n"
              "|---|---:|---|---:|\n");
  for (const CurveFamily& family : families) {
    const double a = times.Least("Single/accurate/" + family.name);
    const double m = times.Least("Single/manypath20/" + family.name);
    std::printf("| %s | %s | %s | %s / %s |\n", family.name.c_str(), Fixed(a / m, 2).c_str(),
                Met(a / m, 1.0, true), Fixed(a, 0).c_str(), Fixed(m, 0).c_str());
  }

  std::printf("\nCells that may need raised precision, one value each:\n\n");
  std::printf("| cell | time | value | estimate / value | expq calls | path | us |\n"
              "|---|---:|---:|---:|---:|---|---:|\n");
  std::vector<double> all, quad, plain;
  for (size_t c = 0; c < cells.size(); ++c) {
    // Least gives nanoseconds, the table shows microseconds.
    const double us = times.Least("Hard/" + cells[c].name) * 1e-3;
    const bool isQuad = hardFacts[c].quadExponentials > 0;
    // A cell that did not run keeps its row but stays out of the summaries, where a NaN would
    // upset the sorting in Median.
    if (!std::isnan(us)) {
      all.push_back(us);
      (isQuad ? quad : plain).push_back(us);
    }
    std::printf("| %s | %.6g | %s | %s | %lld | %s | %s |\n", cells[c].name.c_str(),
                cells[c].time, Sci(hardFacts[c].value).c_str(),
                Sci(hardFacts[c].estimate).c_str(),
                static_cast<long long>(hardFacts[c].quadExponentials), isQuad ? "quad" : "double",
                Fixed(us, 1).c_str());
  }
  const auto largest = [](const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
  };
  std::printf("\n| set | cells | median us | <= 200 | max us | <= 20000 |\n"
              "|---|---:|---:|---|---:|---|\n");
  // One line per set. An empty set shows 0 cells and dashes, because both Median and largest give
  // NaN for it.
  const auto summary = [&](const char* name, const std::vector<double>& v) {
    std::printf("| %s | %zu | %s | %s | %s | %s |\n", name, v.size(), Fixed(Median(v), 1).c_str(),
                Met(Median(v), 200, true), Fixed(largest(v), 1).c_str(),
                Met(largest(v), 20000, true));
  };
  summary("all cells", all);
  summary("quad path", quad);
  summary("double only", plain);

  // The title names families[1], so it is right only while main builds the batch from that same
  // family.
  std::printf("\nBatch, %d chains (%s variants) x %zu times, wall time:\n\n", batch.rowCount,
              families[1].name.c_str(), batch.times.size());
  std::printf("| threads k | accurate speed-up | / k | >= 0.8 k | cores busy | CPU time x "
              "| ManypathArray by hand speed-up | / k | cores busy | CPU time x "
              "| accurate / ManypathArray |\n"
              "|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
  // Baselines on one thread. If a filter leaves them out, the columns relative to them show
  // dashes, but cores busy and the direct ratio are still filled.
  const double a1 = times.Least("Batch/accurate/threads:1");
  const double m1 = times.Least("Batch/manypath_array/threads:1");
  const double ac1 = times.ProcessCpu("Batch/accurate/threads:1");
  const double mc1 = times.ProcessCpu("Batch/manypath_array/threads:1");
  for (const int k : kThreadCounts) {
    const std::string ak = "Batch/accurate/threads:" + std::to_string(k);
    const std::string mk = "Batch/manypath_array/threads:" + std::to_string(k);
    const double a = times.Least(ak), m = times.Least(mk);
    const double ac = times.ProcessCpu(ak), mc = times.ProcessCpu(mk);
    // Example for k = 8: wall time falling from 80 to 20 ms is a speed-up of 4, or 0.5 per thread,
    // which misses 0.8. If CPU time rises from 80 to 160 ms, 8 cores are busy and CPU time x is 2.
    std::printf("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", k,
                Fixed(a1 / a, 2).c_str(), Fixed(a1 / a / k, 3).c_str(),
                Met(a1 / a / k, 0.8, false), Fixed(ac / a, 1).c_str(), Fixed(ac / ac1, 2).c_str(),
                Fixed(m1 / m, 2).c_str(), Fixed(m1 / m / k, 3).c_str(), Fixed(mc / m, 1).c_str(),
                Fixed(mc / mc1, 2).c_str(), Fixed(a / m, 2).c_str());
  }
  std::printf("\n(cores busy: the process's CPU time over the wall time of the same "
              "repetition; CPU time x: the process's CPU time against that on one thread)\n");
  // Check this line before reading the quad columns: with an inactive counter every cell is listed
  // as double.
  std::printf("\nquad counter %s\n", QuadCounterWorks() ? "active" : "NOT active");
}

}  // namespace
}  // namespace velk_bench

int main(int argc, char** argv) {
  using namespace velk_bench;
  // Initialize takes the library's own flags out of argv, so what the next call finds left over is
  // an unknown argument and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The registered lambdas point into these three objects. They are static and are not changed
  // after registration, so the references stay valid throughout the run.
  static const std::vector<CurveFamily> families = OrdinaryCurves(kVariants, kCurveTimes);
  static const std::vector<HardCell> cells = RaisedPrecisionCells();
  static const AccurateBatch batch = MakeAccurateBatch(families[1], kBatchRows);
  std::vector<CurveFacts> curveFacts;
  // Done before any case runs, while no other evaluation can add to the expq counter.
  for (const CurveFamily& family : families) curveFacts.push_back(MeasureCurveFacts(family));
  std::vector<HardFacts> hardFacts;
  for (const HardCell& cell : cells) hardFacts.push_back(MeasureHardFacts(cell));

  // Iterating by reference matters here: a copy would leave the lambdas pointing at a loop
  // variable that has gone.
  for (const CurveFamily& family : families) RegisterCurveCases(family);
  for (const HardCell& cell : cells) RegisterHardCase(cell);
  RegisterBatchCases(batch);

  CollectingReporter reporter(isatty(STDOUT_FILENO)
                                 ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTables(reporter, families, curveFacts, cells, hardFacts, batch);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
