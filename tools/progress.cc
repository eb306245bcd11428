// The progress bar: one line on standard error, redrawn in place.
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tools {

// Redraws one line by returning to its start and erasing what is left of the older text. The clock
// starts at construction, so work done within 100 ms shows nothing unless a draw is forced.
Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)),
      total_(total),
      shown_(::isatty(STDERR_FILENO) == 1),
      last_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void Progress::Draw(uint64_t done, bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  if (total_ == 0) {
    std::fprintf(stderr, "\r%s: %llu\033[K", label_.c_str(),
                 static_cast<unsigned long long>(done));
  } else {
    constexpr int kWidth = 30;
    // Capping at the total keeps filled at most 30, so the padding count below cannot go negative:
    // 50 of 200 gives 7 marks, 23 dots and 25%.
    uint64_t d = std::min(done, total_);
    int filled = int(d * kWidth / total_);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%\033[K", label_.c_str(), bar.c_str(),
                 int(d * 100 / total_));
  }
  std::fflush(stderr);
}

}  // namespace tools
