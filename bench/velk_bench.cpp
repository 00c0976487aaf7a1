// The benchmark cases: single evaluations of typical chains by each summation
// method, the closed form, batches of many chains at many times, and the
// floor of each (elementary_floor.h).  Every case reports its time per
// contour node and its ratio to its floor (ratio_reporter.h).
//
//   Floor/<chain>/<direct|recurrence>/<terms>   elementary functions alone
//   Manypath/<chain>/<method>/<terms>           one evaluation
//   Manypath/<chain>/closed_form                one evaluation with terms 0
//                                               (one "node": the walk)
//   BatchFloor/<chain>/<family>/<terms>         the floor of a batch's cells
//   ManypathCells/<chain>/<method>/<terms>      a batch's cells through
//                                               Manypath, one call per cell
//   ManypathArray/<chain>/<method>/<terms>      the same cells in one call
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_chains.h"
#include "elementary_floor.h"
#include "ratio_reporter.h"
#include "velk_eng.h"

namespace velk_bench {
namespace {

constexpr int32_t kTermCounts[] = {20, 64};
constexpr int32_t kBatchRows = 1000;
constexpr int32_t kBatchTimes = 100;

struct Method {
  const char* name;
  int32_t code;
  SummationFamily family;
};
constexpr Method kMethods[] = {
    {"direct", VELK_DIRECT_SUM, SummationFamily::Direct},
    {"forward", VELK_FORWARD_RECURRENCE, SummationFamily::Recurrence},
    {"backward", VELK_BACKWARD_RECURRENCE, SummationFamily::Recurrence},
};

// Every case also reports the least time of repeated runs: the one least
// disturbed by whatever else the machine runs.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b,
                                          benchmark::TimeUnit unit) {
  return b->Unit(unit)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
}

const char* FamilyName(SummationFamily family) {
  return family == SummationFamily::Direct ? "direct" : "recurrence";
}

std::string Name(const char* kind, const BenchChain& chain, const std::string& variant) {
  return std::string(kind) + "/" + chain.name + "/" + variant;
}

std::string Name(const char* kind, const BenchChain& chain, const char* variant,
                 int32_t terms) {
  return Name(kind, chain, std::string(variant) + "/" + std::to_string(terms));
}

void RegisterFloor(const std::string& name, ElementaryArguments arguments) {
  DescribeCase(name, {static_cast<double>(arguments.nodes), "", ""});
  Configure(benchmark::RegisterBenchmark(name.c_str(),
                                         [arguments](benchmark::State& state) {
                                           for (auto _ : state) SpendElementaryFunctions(arguments);
                                         }),
            benchmark::kNanosecond);
}

void RegisterSingleCases(const BenchChain& chain) {
  const PathList& list = chain.list;
  for (const int32_t terms : kTermCounts) {
    for (const SummationFamily family : {SummationFamily::Direct, SummationFamily::Recurrence}) {
      ElementaryArguments arguments;
      AddEvaluationArguments(list, chain.time, terms, family, Entry::Manypath, arguments);
      RegisterFloor(Name("Floor", chain, FamilyName(family), terms), std::move(arguments));
    }
    const double nodes =
        static_cast<double>(NodesOfEvaluation(list, chain.time, terms, Entry::Manypath));
    for (const Method& method : kMethods) {
      const std::string name = Name("Manypath", chain, method.name, terms);
      DescribeCase(name, {nodes, Name("Floor", chain, FamilyName(method.family), terms), ""});
      const auto evaluate = [&chain, method, terms](benchmark::State& state) {
        const uint16_t length = static_cast<uint16_t>(chain.list.size());
        for (auto _ : state) {
          benchmark::DoNotOptimize(Manypath(chain.time, Contour.shift, Contour.aspect,
                                            Contour.scale, method.code, terms, &length, 0,
                                            chain.list.data()));
        }
      };
      Configure(benchmark::RegisterBenchmark(name.c_str(), evaluate), benchmark::kNanosecond);
    }
  }
  if (chain.hasClosedForm) {
    // Against one node of the contour: the closed form walks the chain once.
    const std::string name = Name("Manypath", chain, "closed_form");
    DescribeCase(name, {1.0, Name("Floor", chain, "direct", kTermCounts[0]), ""});
    const auto evaluate = [&chain](benchmark::State& state) {
      const uint16_t length = static_cast<uint16_t>(chain.list.size());
      for (auto _ : state) {
        benchmark::DoNotOptimize(Manypath(chain.time, 0.0, 0.0, 0.0, VELK_DIRECT_SUM, 0,
                                          &length, 0, chain.list.data()));
      }
    };
    Configure(benchmark::RegisterBenchmark(name.c_str(), evaluate), benchmark::kNanosecond);
  }
}

// Every cell through Manypath, as a host without the batch entry would do.
void EvaluateCellByCell(const BatchInput& batch, int32_t method, int32_t terms,
                        std::vector<double>& results) {
  const int32_t timeCount = static_cast<int32_t>(batch.times.size());
  for (int32_t r = 0; r < batch.rowCount; ++r) {
    const double* row = batch.rows.data() + static_cast<size_t>(r) * batch.rowStride;
    for (int32_t i = 0; i < timeCount; ++i) {
      results[static_cast<size_t>(r) * timeCount + i] =
          Manypath(batch.times[i], Contour.shift, Contour.aspect, Contour.scale, method, terms,
                   &batch.pathListLength, 0, row);
    }
  }
}

void EvaluateBatch(const BatchInput& batch, int32_t method, int32_t terms,
                   std::vector<double>& results) {
  ManypathArray(batch.times.data(), Contour.shift, Contour.aspect, Contour.scale, method, terms,
                &batch.pathListLength, 0, batch.rows.data(), batch.rowCount,
                static_cast<int32_t>(batch.times.size()), batch.rowStride, results.data());
}

template <class Evaluate>
void RegisterBatchCase(const std::string& name, const BatchInput& batch, int32_t method,
                       int32_t terms, Evaluate evaluate) {
  const auto run = [&batch, method, terms, evaluate](benchmark::State& state) {
    std::vector<double> results(static_cast<size_t>(batch.rowCount) * batch.times.size());
    for (auto _ : state) {
      evaluate(batch, method, terms, results);
      benchmark::ClobberMemory();
    }
  };
  Configure(benchmark::RegisterBenchmark(name.c_str(), run), benchmark::kMillisecond);
}

void RegisterBatchCases(const BenchChain& chain, const BatchInput& batch) {
  // The cells of every row take as many nodes as those of row 0 (the rows
  // differ in values that change neither the regime nor the passes); the
  // floor is that of row 0's cells.
  const PathList row0(batch.rows.begin(), batch.rows.begin() + batch.rowStride);
  for (const int32_t terms : kTermCounts) {
    int64_t nodesPerRow = 0;
    for (const double t : batch.times) {
      nodesPerRow += NodesOfEvaluation(row0, t, terms, Entry::ManypathArray);
    }
    const double nodes = static_cast<double>(nodesPerRow) * batch.rowCount;
    for (const SummationFamily family : {SummationFamily::Direct, SummationFamily::Recurrence}) {
      ElementaryArguments arguments;
      for (const double t : batch.times) {
        AddEvaluationArguments(row0, t, terms, family, Entry::ManypathArray, arguments);
      }
      RegisterFloor(Name("BatchFloor", chain, FamilyName(family), terms), std::move(arguments));
    }
    for (const Method& method : kMethods) {
      const std::string floor = Name("BatchFloor", chain, FamilyName(method.family), terms);
      const std::string cells = Name("ManypathCells", chain, method.name, terms);
      const std::string array = Name("ManypathArray", chain, method.name, terms);
      DescribeCase(cells, {nodes, floor, ""});
      DescribeCase(array, {nodes, floor, cells});
      RegisterBatchCase(cells, batch, method.code, terms, EvaluateCellByCell);
      RegisterBatchCase(array, batch, method.code, terms, EvaluateBatch);
    }
  }
}

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace
}  // namespace velk_bench

int main(int argc, char** argv) {
  using namespace velk_bench;
  // The reporters are ours, so that every run carries its ratios; read the
  // format flags before the library consumes them.
  const bool json = HasFlag(argc, argv, "--benchmark_format=json");
  const bool toFile = HasFlag(argc, argv, "--benchmark_out=");
  const bool color = isatty(STDOUT_FILENO) && !HasFlag(argc, argv, "--benchmark_color=false") &&
                     !HasFlag(argc, argv, "--benchmark_color=no");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  static std::vector<BatchInput> batches;
  batches.reserve(TypicalChains().size());
  for (const BenchChain& chain : TypicalChains()) RegisterSingleCases(chain);
  for (const BenchChain& chain : TypicalChains()) {
    batches.push_back(MakeBatch(chain, kBatchRows, kBatchTimes));
    RegisterBatchCases(chain, batches.back());
  }

  // One table: every case carries the same counters.
  RatioReporter<benchmark::ConsoleReporter> console(
      color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
  RatioReporter<benchmark::JSONReporter> jsonDisplay;
  RatioReporter<benchmark::JSONReporter> jsonFile;
  console.NameFinishedCases();
  jsonDisplay.NameFinishedCases();
  benchmark::BenchmarkReporter* display = json ? static_cast<benchmark::BenchmarkReporter*>(
                                                     &jsonDisplay)
                                               : &console;
  benchmark::RunSpecifiedBenchmarks(display, toFile ? &jsonFile : nullptr);
  benchmark::Shutdown();
  return 0;
}
