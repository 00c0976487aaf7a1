#include "ratio_reporter.h"

namespace velk_bench {
namespace {

std::map<std::string, CaseDescription>& Descriptions() {
  static std::map<std::string, CaseDescription> descriptions;
  return descriptions;
}

// The case's name without the suffixes that the library adds to it
// ("/min_time:...", "/repeats:...", "_mean"...): the registered name.
std::string RegisteredName(const benchmark::BenchmarkReporter::Run& run) {
  return run.run_name.function_name;
}

}  // namespace

void DescribeCase(const std::string& name, CaseDescription description) {
  Descriptions()[name] = std::move(description);
}

void RatioTable::Annotate(std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  for (benchmark::BenchmarkReporter::Run& run : runs) {
    if (run.error_occurred) continue;
    // Ratios of the centre of a repeated measurement only, not of its spread.
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate &&
        run.aggregate_name != "mean" && run.aggregate_name != "median") {
      continue;
    }
    const auto found = Descriptions().find(RegisteredName(run));
    if (found == Descriptions().end()) continue;
    const CaseDescription& description = found->second;
    const double nanoseconds =
        run.GetAdjustedCPUTime() * (1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
    const double perNode = nanoseconds / description.nodesPerIteration;
    const Key key{found->first, run.aggregate_name};
    nanosecondsPerNode_[key] = perNode;
    nanosecondsPerIteration_[key] = nanoseconds;

    run.counters["ns/node"] = benchmark::Counter(perNode);
    if (description.floorName.empty()) run.counters["xFloor"] = benchmark::Counter(1.0);
    const auto floor = nanosecondsPerNode_.find({description.floorName, run.aggregate_name});
    if (!description.floorName.empty() && floor != nanosecondsPerNode_.end()) {
      run.counters["xFloor"] = benchmark::Counter(perNode / floor->second);
    }
    const auto baseline =
        nanosecondsPerIteration_.find({description.baselineName, run.aggregate_name});
    if (!description.baselineName.empty() && baseline != nanosecondsPerIteration_.end()) {
      run.counters["xManypath"] = benchmark::Counter(nanoseconds / baseline->second);
    }
  }
}

}  // namespace velk_bench
