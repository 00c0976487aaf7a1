/*
 * Draws and erases a one-line progress display from a thread that wakes at a fixed interval. The
 * counters and flags that workers set are atomic, while the mutex guards the end flag and the
 * terminal line. Complete has to come before Finish for the full bar to be drawn, since Finish
 * makes the drawing thread take its last look at that flag.
 */
#include "evaluation/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "evaluation/thread_group.h"

namespace velk_tool {
namespace {

constexpr std::chrono::milliseconds ProgressDelay{500};
constexpr std::chrono::milliseconds ProgressInterval{100};
constexpr int ProgressWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::size_t knownTotal, bool enabled, bool atOnce)
    : knownTotal_(knownTotal), atOnce_(atOnce) {
  if (enabled) thread_ = StartThread([this] { Draw(); });
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
  // Not joinable means that the bar was disabled or already finished, so the destructor may follow
  // an explicit call.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  finished_.notify_one();
  thread_.join();
}

void ProgressBar::DrawLine(bool final, double seconds) {
  const std::size_t read = done_[Read].load();
  const bool totalKnown = final || knownTotal_ > 0 || readingDone_.load();
  const std::size_t total = knownTotal_ > 0 ? knownTotal_ : read;
  const std::size_t written = final ? total : done_[Written].load();
  double fraction = 1.0;
  if (!final && total > 0) {
    double sum = 0;
    for (int stage = 0; stage < StageCount; ++stage)
      sum += static_cast<double>(done_[stage].load()) / static_cast<double>(total);
    // With 200 rows known, 100 read, 50 evaluated and none written, the fraction is (0.5 + 0.25 +
    // 0) / 3 = 0.25: 10 of 40 cells, and after 6 s about 18 s left.
    fraction = totalKnown ? sum / StageCount : 0.0;
  }
  const int filled = static_cast<int>(fraction * ProgressWidth);
  char remaining[48] = "";
  if (fraction > 0 && fraction < 1)
    std::snprintf(remaining, sizeof remaining, ", about %.0f s left", seconds * (1 - fraction) / fraction);
  char line[160];
  const int length = std::snprintf(line, sizeof line, "[%s%s] %3.0f%%  %zu/%zu%s chains%s",
                                   std::string(filled, '#').c_str(),
                                   std::string(ProgressWidth - filled, '.').c_str(), 100.0 * fraction,
                                   written, total, totalKnown ? "" : "+", remaining);
  const std::size_t drawn = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Blanks over what a longer line before left.
  const std::string blanks(lineLength_ > drawn ? lineLength_ - drawn : 0, ' ');
  std::fprintf(stderr, "\r%s%s", line, blanks.c_str());
  // Keeps the greatest width since the last erase, so that EraseLine blanks enough columns even
  // after a shorter line.
  lineLength_ = std::max(lineLength_, drawn);
  std::fflush(stderr);
}

void ProgressBar::EraseLine() {
  if (lineLength_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(lineLength_, ' ').c_str());
  std::fflush(stderr);
  lineLength_ = 0;
}

void ProgressBar::Draw() {
  const auto started = std::chrono::steady_clock::now();
  bool shown = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The wait releases the mutex, which is held during drawing; Quietly can therefore print only
    // between two drawings.
    const bool over = finished_.wait_for(lock, ProgressInterval, [&] { return over_; });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (over) {
      if (shown || atOnce_) {
        if (completed_.load()) DrawLine(true, seconds);
        EraseLine();
      }
      return;
    }
    if (atOnce_ || elapsed >= ProgressDelay) {
      DrawLine(false, seconds);
      shown = true;
    }
  }
}

}  // namespace velk_tool
