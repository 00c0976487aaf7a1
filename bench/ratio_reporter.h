// Adds to every case its cost per node and its ratios, computed from times
// measured in the same run:
//   ns/node    CPU time per iteration / contour nodes walked per iteration
//   xFloor     ns/node / the ns/node of the case's floor (its elementary
//              functions alone, elementary_floor.h); 1 for a floor itself
//   xManypath  for a batch case: its time / the time of the same cells
//              evaluated one by one through Manypath
// A floor or a baseline must run before the cases that refer to it (the
// registration order sees to it); a ratio whose reference did not run (a
// filter left it out) is not shown.
#ifndef VELK_BENCH_RATIO_REPORTER_H
#define VELK_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velk_bench {

struct CaseDescription {
  double nodesPerIteration;
  std::string floorName;     // empty for a floor itself
  std::string baselineName;  // the one-by-one cells of a batch case, or empty
};

// Called at registration, once per case name.
void DescribeCase(const std::string& name, CaseDescription description);

class RatioTable {
 public:
  // Adds the counters to the runs of one case and remembers its times.
  void Annotate(std::vector<benchmark::BenchmarkReporter::Run>& runs);

 private:
  using Key = std::pair<std::string, std::string>;  // case name, aggregate
  std::map<Key, double> nanosecondsPerNode_;
  std::map<Key, double> nanosecondsPerIteration_;
};

template <class Base>
class RatioReporter : public Base {
 public:
  using Base::Base;

  void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
    std::vector<benchmark::BenchmarkReporter::Run> annotated = runs;
    table_.Annotate(annotated);
    Base::ReportRuns(annotated);
  }

 private:
  RatioTable table_;
};

}  // namespace velk_bench

#endif
