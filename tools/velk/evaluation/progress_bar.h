// The progress bar of velk batch on standard error: chains done out of all,
// and an estimate of the time left.  It is drawn from a thread of its own
// every ProgressInterval; it waits ProgressDelay before it shows, so that
// short runs print nothing, unless asked to show at once (--progress).
#ifndef VELK_TOOL_EVALUATION_PROGRESS_BAR_H
#define VELK_TOOL_EVALUATION_PROGRESS_BAR_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace velk_tool {

class ProgressBar {
 public:
  // Draws nothing at all unless `enabled`.
  ProgressBar(std::size_t total, bool enabled, bool atOnce);
  ~ProgressBar();  // Finish()
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Counts `done` more chains as done; safe from any thread.
  void Advance(std::size_t done) { done_.fetch_add(done); }

  // Stops the drawing thread; a bar that was shown ends at 100% and a line
  // feed.
  void Finish();

 private:
  void Draw();

  const std::size_t total_;
  const bool atOnce_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool over_ = false;
  std::thread thread_;
};

}  // namespace velk_tool

#endif
