#include "ratio_reporter.h"

#include <cstdint>
#include <tuple>

namespace velk_bench {
namespace {

std::map<std::string, CaseDescription>& Descriptions() {
  static std::map<std::string, CaseDescription> descriptions;
  return descriptions;
}

using Run = benchmark::BenchmarkReporter::Run;
// Registered name, aggregate, repetition: each repetition of a case is set
// against the same repetition of its reference.
using Key = std::tuple<std::string, std::string, int64_t>;

Key KeyOf(const std::string& name, const Run& run) {
  return {name, run.aggregate_name, run.repetition_index};
}

// The ratios are of the centre of a repeated measurement, or of its least
// time (the one least disturbed by the rest of the machine), not of its
// spread.
bool HasRatios(const Run& run) {
  if (run.error_occurred) return false;
  if (run.run_type == Run::RT_Iteration) return true;
  return run.aggregate_name == "mean" || run.aggregate_name == "median" ||
         run.aggregate_name == "min";
}

double NanosecondsPerIteration(const Run& run) {
  return run.GetAdjustedCPUTime() * (1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
}

}  // namespace

void DescribeCase(const std::string& name, CaseDescription description) {
  Descriptions()[name] = std::move(description);
}

void AddRatios(std::vector<Run>& runs) {
  std::map<Key, double> perIteration;
  for (const Run& run : runs) {
    if (HasRatios(run)) perIteration[KeyOf(run.run_name.function_name, run)] =
        NanosecondsPerIteration(run);
  }
  for (Run& run : runs) {
    if (!HasRatios(run)) continue;
    const auto found = Descriptions().find(run.run_name.function_name);
    if (found == Descriptions().end()) continue;
    const CaseDescription& description = found->second;
    const double nanoseconds = NanosecondsPerIteration(run);
    const double perNode = nanoseconds / description.nodesPerIteration;
    run.counters["ns/node"] = benchmark::Counter(perNode);
    if (description.floorName.empty()) {
      run.counters["xFloor"] = benchmark::Counter(1.0);
    } else {
      const auto floor = perIteration.find(KeyOf(description.floorName, run));
      if (floor != perIteration.end()) {
        const double floorPerNode =
            floor->second / Descriptions().at(description.floorName).nodesPerIteration;
        run.counters["xFloor"] = benchmark::Counter(perNode / floorPerNode);
      }
    }
    if (!description.baselineName.empty()) {
      const auto baseline = perIteration.find(KeyOf(description.baselineName, run));
      if (baseline != perIteration.end()) {
        run.counters["xManypath"] = benchmark::Counter(nanoseconds / baseline->second);
      }
    }
  }
}

}  // namespace velk_bench
