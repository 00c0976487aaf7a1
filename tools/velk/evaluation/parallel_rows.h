// Rows of a block shared out over threads: each thread takes one run of
// consecutive rows, and the first failure in row order is the one
// rethrown, so that a bad batch is refused with the message a single thread
// would give.  No row is worked on before every thread has started: a
// thread the system will not start is then the run's only failure, not a
// race with rows that run out of memory on the threads already started.
#ifndef VELK_TOOL_EVALUATION_PARALLEL_ROWS_H
#define VELK_TOOL_EVALUATION_PARALLEL_ROWS_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

#include "evaluation/start_gate.h"
#include "evaluation/thread_group.h"

namespace velk_tool {

// Calls work(begin, end) on [0, rows) cut into at most `threads` runs, the
// first on this thread.  A thread that cannot be started is a
// MachineFailure, thrown once the started ones have ended without working.
template <typename Work>
void ForRowsInParallel(std::size_t rows, int threads, const Work& work) {
  const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(rows, static_cast<std::size_t>(std::max(1, threads))));
  std::vector<std::exception_ptr> failures(runs);
  auto run = [&](std::size_t k) {
    try {
      work(rows * k / runs, rows * (k + 1) / runs);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  StartGate gate;
  std::exception_ptr startFailure;
  {
    ThreadGroup workers(runs - 1);
    try {
      for (std::size_t k = 1; k < runs; ++k)
        workers.Start([&gate, &run, k] {
          if (gate.Wait()) run(k);
        });
    } catch (...) {
      startFailure = std::current_exception();
    }
    gate.Open(!startFailure);
    if (!startFailure) run(0);
  }
  if (startFailure) std::rethrow_exception(startFailure);
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velk_tool

#endif
