// Holds a crew of threads until every one of them has started.  A crew
// that could not be gathered (the system would not start one more thread)
// is sent home: its threads end without working, so that none of them is
// part way through building rows, holding memory, while the machine is
// short of threads or of address space, and the failure is the one that
// stopped the start.
#ifndef VELK_TOOL_EVALUATION_START_GATE_H
#define VELK_TOOL_EVALUATION_START_GATE_H

#include <condition_variable>
#include <mutex>

namespace velk_tool {

class StartGate {
 public:
  // Waits for Open; true when the crew is to work.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
    return work_;
  }

  void Open(bool work) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
      work_ = work;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  bool work_ = false;
};

}  // namespace velk_tool

#endif
