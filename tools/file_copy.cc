// Whole-file copies with a sync, and directory syncs.
#include "tools/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "data/io.h"
#include "tools/progress.h"
#include "tools/tool.h"

namespace tools {

// Names the files that make up a data file and copies files so that they reach the disk. FileSet()
// puts the data file first, then its key files numbered from 1. CopySynced() returns only once the
// new file's contents are synced and closed. It does not sync the directory holding the new name;
// that is left to SyncDir().
std::vector<std::string> FileSet(const data::FileDecl& decl) {
  std::vector<std::string> names = {std::string(decl.name)};
  for (size_t k = 1; k <= decl.keys.size(); ++k) {
    names.push_back(data::KeyFileName(decl.name, int(k)));
  }
  return names;
}

void CopySynced(const std::string& from, const std::string& to,
                const std::string& label) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot read " + from + ": " + std::strerror(errno));
  // O_EXCL refuses an existing target, so the unlink calls below only meet a file created here.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    Fail("cannot create " + to + ": " + std::strerror(e));
  }
  auto fail = [&](const std::string& what) {
    // Saved first, because close and unlink may overwrite errno.
    int e = errno;
    ::close(in);
    ::close(out);
    ::unlink(to.c_str());
    Fail(what + ": " + (e != 0 ? std::strerror(e) : "cut short"));
  };
  struct stat st {};
  ::fstat(in, &st);
  Progress progress(label, uint64_t(st.st_size));
  std::vector<char> buf(1 << 20);
  uint64_t done = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + from);
    if (n == 0) break;
    // A write may take only part of the block: if 600 of 1000 bytes go out, off becomes 600 and
    // the next round writes the other 400.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail("cannot write " + to);
      off += w;
    }
    done += uint64_t(n);
    progress.Set(done);
  }
  if (::fsync(out) != 0) fail("cannot write " + to);
  ::close(in);
  if (::close(out) != 0) {
    ::unlink(to.c_str());
    Fail("cannot write " + to + ": " + std::strerror(errno));
  }
}

void SyncDir(const std::string& dir) {
  if (int e = data::io::SyncDirectory(dir))
    Fail("cannot sync the directory " + dir + ": " + data::io::ErrorText(e));
}

}  // namespace tools
