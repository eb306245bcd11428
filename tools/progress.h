// A progress bar on standard error while long work runs, drawn only when
// standard error is a terminal (quiet otherwise, e.g. in scripts and tests).
#ifndef KSW_TOOLS_PROGRESS_H_
#define KSW_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace tools {

class Progress {
 public:
  // `total` units of work (0: unknown, a running count is shown instead of
  // a bar), described by `label` ("export INCIDENT.DAT").
  Progress(std::string label, uint64_t total);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` units are done, for calls that each do much work (a block of a
  // file copy): redraws at most ten times a second.
  void Set(uint64_t done) {
    if (shown_) Draw(done, false);
  }
  // Draws the label now (for work that reports no steps).
  void Show() {
    if (shown_) Draw(0, true);
  }
  // `done` units are done. Cheap: redraws at most ten times a second.
  void Update(uint64_t done) {
    if (!shown_ || ++calls_ % 1024 != 0) return;
    Draw(done, false);
  }

 private:
  void Draw(uint64_t done, bool force);
  std::string label_;
  uint64_t total_;
  bool shown_;
  uint64_t calls_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace tools

#endif  // KSW_TOOLS_PROGRESS_H_
