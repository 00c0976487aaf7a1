#include "evaluation/progress_bar.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace velk_tool {
namespace {

constexpr std::chrono::milliseconds ProgressDelay{500};
constexpr std::chrono::milliseconds ProgressInterval{100};
constexpr int ProgressWidth = 40;

void DrawProgress(std::size_t done, std::size_t total, std::chrono::steady_clock::duration elapsed) {
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * ProgressWidth);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char remaining[48] = "";
  if (done > 0 && done < total)
    std::snprintf(remaining, sizeof remaining, ", about %.0f s left",
                  seconds * static_cast<double>(total - done) / static_cast<double>(done));
  std::fprintf(stderr, "\r[%s%s] %3.0f%%  %zu/%zu chains%s   ", std::string(filled, '#').c_str(),
               std::string(ProgressWidth - filled, '.').c_str(), 100.0 * fraction, done, total,
               remaining);
  std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar(std::size_t total, bool enabled, bool atOnce)
    : total_(total), atOnce_(atOnce) {
  if (enabled) thread_ = std::thread([this] { Draw(); });
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  finished_.notify_one();
  thread_.join();
}

void ProgressBar::Draw() {
  const auto started = std::chrono::steady_clock::now();
  bool shown = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool over = finished_.wait_for(lock, ProgressInterval, [&] { return over_; });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (over) {
      if (shown || atOnce_) {
        DrawProgress(total_, total_, elapsed);
        std::fputc('\n', stderr);
      }
      return;
    }
    if (atOnce_ || elapsed >= ProgressDelay) {
      DrawProgress(done_.load(), total_, elapsed);
      shown = true;
    }
  }
}

}  // namespace velk_tool
