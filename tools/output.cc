// Output files written whole or not at all.
#include "tools/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/tool.h"

namespace tools {

// Gathers text in memory and sends it to standard output or to a temporary file beside the target,
// which Commit syncs and renames over the target. Until that rename the destructor deletes the
// temporary file, so a failed run leaves an existing target untouched. The destructor does not
// flush, so text still buffered without a Commit is lost, on standard output too.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

Output::Output(const std::string& path) : path_(path) {
  buf_.reserve(1 << 21);
  if (path.empty() || path == "-") {
    fp_ = stdout;
    return;
  }
  tmp_ = path + ".tmp-" + std::to_string(::getpid());
  // What is exported holds names and injuries: a new file is its owner's
  // only; one it replaces passes its mode on.
  ::unlink(tmp_.c_str());  // left by a killed run of the same pid
  int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  struct stat st;
  // The mode is set on the open descriptor because the umask would filter a mode given to open.
  if (fd >= 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::fchmod(fd, st.st_mode & 07777) != 0) {
    // close may overwrite errno, which the message below reports.
    const int e = errno;
    ::close(fd);
    errno = e;
    fd = -1;
  }
  if (fd >= 0) fp_ = ::fdopen(fd, "wb");
  if (fp_ == nullptr) {
    // A constructor that throws never gets its destructor run, so descriptor and temporary file
    // are cleaned up here.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmp_.c_str());
    tmp_.clear();
    Fail("cannot write " + path + ": " + std::strerror(e));
  }
}

Output::~Output() {
  if (fp_ != nullptr && fp_ != stdout) std::fclose(fp_);
  if (!tmp_.empty() && !committed_) ::unlink(tmp_.c_str());
}

void Output::Flush() {
  if (buf_.empty()) return;
  size_t n = std::fwrite(buf_.data(), 1, buf_.size(), fp_);
  if (n != buf_.size()) {
    Fail("cannot write " + (tmp_.empty() ? std::string("the output") : path_) +
         ": " + std::strerror(errno));
  }
  buf_.clear();
}

void Output::Commit() {
  Flush();
  if (std::fflush(fp_) != 0) {
    Fail("cannot write " + (tmp_.empty() ? std::string("the output") : path_) +
         ": " + std::strerror(errno));
  }
  if (fp_ == stdout) return;
  // Syncing comes before the rename, so the final name never refers to data still unwritten.
  if (::fsync(fileno(fp_)) != 0 || std::fclose(fp_) != 0) {
    fp_ = nullptr;
    Fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  fp_ = nullptr;
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    Fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace tools
