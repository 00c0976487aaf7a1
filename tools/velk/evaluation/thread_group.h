// Threads that are always joined.  A thread that the machine cannot start
// (too many threads, no address space for a stack) is a MachineFailure
// thrown by Start; the threads already started are joined when the group goes
// out of scope, so that the failure reaches main() as an exception and ends
// the run with a message and exit status 1 instead of std::terminate.  The
// work a thread does must end by itself (a queue it waits on is closed
// before the group is left).
#ifndef VELK_TOOL_EVALUATION_THREAD_GROUP_H
#define VELK_TOOL_EVALUATION_THREAD_GROUP_H

#include <cstddef>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "input/input_error.h"

namespace velk_tool {

// A thread running `work`; a MachineFailure when the system will not start
// one.
template <typename Work>
std::thread StartThread(Work&& work) {
  try {
    return std::thread(std::forward<Work>(work));
  } catch (const std::system_error& error) {
    throw MachineFailure(std::string("cannot start a thread: ") + error.what() +
                         " (fewer --threads, or more memory, may do)");
  }
}

class ThreadGroup {
 public:
  // Room for `expected` threads from the start: starting them allocates
  // nothing more than each thread's own state.
  explicit ThreadGroup(std::size_t expected = 0) { threads_.reserve(expected); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { JoinAll(); }

  template <typename Work>
  void Start(Work&& work) {
    threads_.reserve(threads_.size() + 1);  // a failure to grow leaves no thread unowned
    threads_.push_back(StartThread(std::forward<Work>(work)));
  }

  void JoinAll() {
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace velk_tool

#endif
