// Where a subcommand's text output goes: standard output, or a file that is
// written under a temporary name and renamed into place only when complete.
#ifndef KSW_TOOLS_OUTPUT_H_
#define KSW_TOOLS_OUTPUT_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace tools {

// An absolute form of `path`, taken against the directory kswtool started
// in (before -C enters another one).
std::string Absolute(const std::string& path);

class Output {
 public:
  // "" or "-": standard output. Otherwise creates `path`.tmp-<pid> with
  // mode 0600, or with the mode of the file `path` it will replace; fails
  // when it cannot.
  explicit Output(const std::string& path);
  // Removes the temporary file unless Commit() ran.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Buffered; flushed in large blocks.
  void Write(std::string_view bytes) {
    buf_.append(bytes);
    if (buf_.size() >= (1 << 20)) Flush();
  }
  std::string& buffer() { return buf_; }  // append, then call Wrote()
  void Wrote() {
    if (buf_.size() >= (1 << 20)) Flush();
  }
  // Writes out what is buffered, syncs a file and renames it into place.
  // Fails on a write error (a full disk).
  void Commit();

 private:
  void Flush();
  std::string path_, tmp_;
  FILE* fp_ = nullptr;
  bool committed_ = false;
  std::string buf_;
};

}  // namespace tools

#endif  // KSW_TOOLS_OUTPUT_H_
