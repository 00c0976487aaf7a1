// The progress bar of velk batch on standard error, over the three stages a
// row passes: read, evaluated, written.  The bar is the mean of the three
// fractions; the count shown is of the rows written, out of all the rows
// (or, while a pipe is still being read, of those read so far, marked "+").
// It is drawn from a thread of its own every ProgressInterval; it waits
// ProgressDelay before it shows, so that short runs print nothing, unless
// asked to show at once (--progress).  At the end a bar that was shown is
// drawn once at 100% and then erased, leaving the terminal's line clean.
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
  enum Stage { Read = 0, Evaluated = 1, Written = 2, StageCount = 3 };

  // Draws nothing at all unless `enabled`; `knownTotal` is 0 when the rows
  // are not known beforehand.
  ProgressBar(std::size_t knownTotal, bool enabled, bool atOnce);
  ~ProgressBar();  // Finish()
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Counts `rows` more rows through `stage`; safe from any thread.
  void Advance(Stage stage, std::size_t rows) { done_[stage].fetch_add(rows); }
  // Every row has been read: the total is now known.
  void ReadingDone() { readingDone_.store(true); }

  // Runs `print` (which writes lines to standard error, such as warnings)
  // with the bar's line erased, so that the lines stand clear of it; the
  // bar is drawn again below them at its next moment.
  template <typename Print>
  void Quietly(const Print& print) {
    std::lock_guard<std::mutex> lock(mutex_);
    EraseLine();
    print();
  }

  // Every row has been written: the last drawing shows 100%.
  void Complete() { completed_.store(true); }

  // Stops the drawing thread and erases a bar that was shown (after
  // drawing it at 100% when Complete).
  void Finish();

 private:
  void Draw();
  void DrawLine(bool final, double seconds);
  void EraseLine();  // with mutex_ held

  const std::size_t knownTotal_;
  const bool atOnce_;
  std::atomic<std::size_t> done_[StageCount] = {};
  std::atomic<bool> readingDone_{false};
  std::atomic<bool> completed_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool over_ = false;
  std::size_t lineLength_ = 0;  // of the line last drawn, to erase it
  std::thread thread_;
};

}  // namespace velk_tool

#endif
