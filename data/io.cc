// POSIX implementation of the record store's file layer, with fault hook.
#include "data/io.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace data::io {
namespace {

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}
bool g_sync_enabled = true;

int Injected(Op op, const std::string& path) {
  const FaultHook& h = Hook();
  return h ? h(op, path) : 0;
}

// Copies out of a mapping meet a failed page read (an I/O error, a file cut
// short behind the store's back) as SIGBUS. The handler turns that into a
// jump back to the copy, which reports EIO; any other SIGBUS goes to the
// disposition there was before. SA_NODEFER leaves the signal unblocked, so
// the jump needs no signal mask restored (no system call per copy).
// Volatile: the stores around the copy must not be optimised away.
thread_local sigjmp_buf* volatile t_copy_jump = nullptr;
struct sigaction g_previous_bus;

void OnBus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = t_copy_jump) {
    t_copy_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    g_previous_bus.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous_bus.sa_handler != SIG_DFL &&
      g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
    return;
  }
  // The default action: reset, and the faulting access raises it again.
  signal(SIGBUS, SIG_DFL);
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

// Copies n bytes from a mapping; false when a page could not be read.
bool CopyMapped(char* dst, const char* src, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  t_copy_jump = &jump;
  std::memcpy(dst, src, n);
  t_copy_jump = nullptr;
  return true;
}

constexpr uint64_t kMinMapBytes = uint64_t(64) << 20;

}  // namespace

std::string ErrorText(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }
void SetSyncEnabled(bool enabled) { g_sync_enabled = enabled; }

FileHandle::~FileHandle() { Close(); }

int FileHandle::Open(const std::string& path, int flags) {
  Close();
  if (int e = Injected(Op::kOpen, path)) return e;
  int fd = -1;
  // The files hold names, injuries and treatments: a new one is its
  // owner's only. O_NONBLOCK keeps the open of a pipe from waiting for a
  // writer; it changes nothing for a regular file.
  constexpr mode_t kMode = 0600;
  flags |= O_CLOEXEC | O_NONBLOCK;
#ifdef O_NOATIME
  // Reads need not make the kernel record an access time: that is work on
  // every read of a record. Only the file's owner may ask for this; others
  // open the file as it is.
  fd = ::open(path.c_str(), flags | O_NOATIME, kMode);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags, kMode);
#else
  fd = ::open(path.c_str(), flags, kMode);
#endif
  if (fd < 0) return errno;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = kNotRegularFile;
  }
  if (e != 0) {
    ::close(fd);
    return e;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int FileHandle::Lock(bool exclusive) {
  if (int e = Injected(Op::kLock, path_)) return e;
  if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return errno;
  }
  return 0;
}

bool FileHandle::Replaced() const {
  struct stat open_file, named;
  if (::fstat(fd_, &open_file) != 0 || ::stat(path_.c_str(), &named) != 0) {
    return true;
  }
  return open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino;
}

int FileHandle::Read(uint64_t offset, void* buf, size_t n, size_t* got) {
  *got = 0;
  if (int e = Injected(Op::kRead, path_)) return e;
  char* p = static_cast<char*>(buf);
  if (map_ != nullptr && offset <= map_known_ && n <= map_known_ - offset) {
    if (!CopyMapped(p, map_ + offset, n)) return EIO;
    *got = n;
    return 0;
  }
  while (*got < n) {
    ssize_t r = ::pread(fd_, p + *got, n - *got, offset + *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return 0;
}

int FileHandle::Write(uint64_t offset, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  size_t limit = n;
  int injected = Injected(Op::kWrite, path_);
  if (injected) limit = n / 2;  // a short write, then the failure
  while (done < limit) {
    ssize_t r = ::pwrite(fd_, p + done, limit - done, offset + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(r);
  }
  if (map_ != nullptr && done > 0) {
    const uint64_t end = offset + done;
    if (end > map_len_ && MapLength(std::max(end, map_len_) * 2) != 0) {
      Unmap();  // reads go back to pread
    }
    if (map_ != nullptr) map_known_ = std::max(map_known_, end);
  }
  return injected;
}

int FileHandle::Sync() {
  if (int e = Injected(Op::kSync, path_)) return e;
  if (!g_sync_enabled) return 0;
  return ::fdatasync(fd_) == 0 ? 0 : errno;
}

int FileHandle::Truncate(uint64_t size) {
  if (int e = Injected(Op::kTruncate, path_)) return e;
  // The mapping knows no more than the new size, whatever the outcome.
  map_known_ = std::min(map_known_, size);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
  if (map_ != nullptr) {
    if (size > map_len_ && MapLength(size * 2) != 0) {
      Unmap();
    } else {
      map_known_ = size;
    }
  }
  return 0;
}

int FileHandle::Map(uint64_t size) {
  Unmap();
  InstallBusHandler();
  if (int e = MapLength(std::max(size * 2, kMinMapBytes))) return e;
  map_known_ = size;
  return 0;
}

int FileHandle::MapLength(uint64_t len) {
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  len = (len + page - 1) / page * page;
  if (len > uint64_t(SIZE_MAX)) return ENOMEM;
  // Pages past the end of the file are never read (map_known_ says how far
  // the file goes); they become readable as the file grows into them.
  void* m = ::mmap(nullptr, size_t(len), PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) return errno;
  if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_t(map_len_));
  map_ = static_cast<const char*>(m);
  map_len_ = len;
  return 0;
}

void FileHandle::WillNeed(uint64_t offset, uint64_t len) {
  if (fd_ < 0 || len == 0) return;
  (void)::posix_fadvise(fd_, off_t(offset), off_t(len), POSIX_FADV_WILLNEED);
}

void FileHandle::Unmap() {
  if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_t(map_len_));
  map_ = nullptr;
  map_len_ = map_known_ = 0;
}

int FileHandle::Size(uint64_t* size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int FileHandle::Mode(uint32_t* mode) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *mode = st.st_mode & 07777;
  return 0;
}

int FileHandle::SetMode(uint32_t mode) {
  return ::fchmod(fd_, mode_t(mode)) == 0 ? 0 : errno;
}

void FileHandle::Close() {
  Unmap();
  if (fd_ < 0) return;
  Injected(Op::kClose, path_);  // a close cannot be refused
  ::close(fd_);
  fd_ = -1;
}

bool NameExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

int Rename(const std::string& from, const std::string& to) {
  if (int e = Injected(Op::kRename, to)) return e;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Unlink(const std::string& path) {
  if (int e = Injected(Op::kUnlink, path)) return e;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

int SyncDirectory(const std::string& dir) {
  if (int e = Injected(Op::kSync, dir)) return e;
  if (!g_sync_enabled) return 0;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int r = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return r;
}

std::string LinkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* target = ::realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;
  std::string out(target);
  std::free(target);
  return out;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace data::io
