// Adds to every case its cost per node and its ratios, computed from times
// measured in the same run:
//   ns/node    CPU time per iteration / contour nodes walked per iteration
//   xFloor     ns/node / the ns/node of the case's floor (its elementary
//              functions alone, elementary_floor.h); 1 for a floor itself
//   xManypath  for a batch case: its time / the time of the same cells
//              evaluated one by one through Manypath
// A ratio needs its reference measured in the same run, so the reporter holds
// every result back until the run ends (the cases may run in any order, for
// instance interleaved at random) and prints them then, in the order of
// registration; while the run goes on, the display names each case on the
// standard error stream as it finishes.  A ratio whose reference did not run
// (a filter left it out) is not shown.  With repeated runs, the ratios are
// those of each repetition and of the means, medians and minima.
#ifndef VELK_BENCH_RATIO_REPORTER_H
#define VELK_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <ostream>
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

// Adds the counters to the runs, from the times of all of them.
void AddRatios(std::vector<benchmark::BenchmarkReporter::Run>& runs);

template <class Base>
class RatioReporter : public Base {
 public:
  using Base::Base;

  // The display reporter names the cases as they finish; a file reporter's
  // error stream is its file, which must hold the results alone.
  void NameFinishedCases() { namesFinishedCases_ = true; }

  void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
    if (namesFinishedCases_ && !runs.empty()) {
      this->GetErrorStream() << "done: " << runs.front().benchmark_name() << std::endl;
    }
    held_.insert(held_.end(), runs.begin(), runs.end());
  }

  void Finalize() override {
    AddRatios(held_);
    // In the order of registration, whatever order the cases ran in.
    std::stable_sort(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
      return a.family_index < b.family_index;
    });
    if (!held_.empty()) Base::ReportRuns(held_);
    Base::Finalize();
  }

 private:
  std::vector<benchmark::BenchmarkReporter::Run> held_;
  bool namesFinishedCases_ = false;
};

}  // namespace velk_bench

#endif
