// The spool-file printer and the cause texts of printer errors.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/printer.h"
#include "platform/sigpipe.h"

namespace platform {

std::string_view DeviceErrorCause(int error) {
  switch (error) {
    case 0:
      return "No error";
    case EACCES:
    case EPERM:
      return "Access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    case EIO:
      return "I/O error";
    case EROFS:
      return "Read-only file system";
    case ENOENT:
    case ENOTDIR:
      return "Path not found";
    case EISDIR:
      return "Not a file";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EFBIG:
      return "File too large";
    case EBADF:
      return "Printer not open";
    case ENXIO:
    case EPIPE:
      return "Printer off-line";
    case ETIMEDOUT:
      return "Printer not responding";
    default:
      return "Device not ready";
  }
}

std::string PrinterPort::ErrorCause(int error) const {
  return std::string(DeviceErrorCause(error));
}

namespace {

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

SpoolPrinter::SpoolPrinter(std::string path, int stall_ms)
    : path_(std::move(path)),
      stall_ms_(stall_ms),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

SpoolPrinter::~SpoolPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

void SpoolPrinter::Take(std::string_view title) {
  (void)title;  // the spool keeps bytes only
  taken_ = true;
  held_ = 0;
  Reach();  // a failure shows at the first write, which tries again
}

int SpoolPrinter::Reach() {
  if (fd_ >= 0) return 0;
  // Opened without blocking, so a spool that is a pipe to a print command
  // nobody reads yet is reported (ENXIO) instead of hanging the program.
  // It stays non-blocking: a send to a pipe or device that takes nothing
  // waits in poll, with a bound, looking at the keyboard (AwaitRoom).
  int fd;
  do {
    fd = ::open(path_.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  size_ = st.st_size;
  seekable_ = S_ISREG(st.st_mode);
  return 0;
}

int SpoolPrinter::AwaitRoom(long long since_ms) {
  constexpr int kSliceMs = 50;
  for (;;) {
    long long left = since_ms + stall_ms_ - NowMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd_, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
    if (n > 0) return 0;  // room, or an error the next write reports
    if (n < 0 && errno != EINTR) return errno;
    if (wait_hook_ && wait_hook_()) return ECANCELED;
  }
}

int SpoolPrinter::Send(std::string_view bytes, size_t* sent) {
  *sent = 0;
  if (int e = Reach(); e != 0) return e;
  // Only a pipe or socket can raise SIGPIPE; a regular file spool skips the
  // four signal-mask calls per send that holding it back costs.
  std::optional<NoSigpipe> no_sigpipe;
  if (!seekable_) no_sigpipe.emplace();
  size_t done = 0;
  long long progress_ms = NowMs();  // when the spool last took bytes
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      progress_ms = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int e = (n < 0) ? errno : EIO;
    if (e == EAGAIN || e == EWOULDBLOCK) {
      e = AwaitRoom(progress_ms);
      if (e == 0) continue;
    }
    if (!seekable_) {
      // What a pipe or device took is with the reader: it stays sent.
      *sent = done;
      return e;
    }
    // Take back what got through, so the bytes are either whole or absent.
    // If even that fails, the spool keeps a partial send.
    if (done > 0) {
      int rc = ::ftruncate(fd_, size_);
      (void)rc;
    }
    return e;
  }
  size_ += static_cast<long long>(done);
  *sent = done;
  return 0;
}

int SpoolPrinter::Write(std::string_view bytes) {
  if (!taken_) return EBADF;
  // An unreachable spool is reported at once, not when the buffer is full.
  if (int e = Reach(); e != 0) return e;
  if (bytes.size() > kBufferSize - held_) {
    if (int e = Flush(); e != 0) return e;
    if (bytes.size() > kBufferSize) {
      size_t sent;
      return Send(bytes, &sent);
    }
  }
  std::memcpy(buffer_.get() + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
  return 0;
}

int SpoolPrinter::Flush() {
  if (!taken_) return EBADF;
  if (held_ == 0) return 0;
  size_t sent;
  int e = Send(std::string_view(buffer_.get(), held_), &sent);
  if (e != 0) {
    // Only the part the device did not take stays held.
    std::memmove(buffer_.get(), buffer_.get() + sent, held_ - sent);
    held_ -= sent;
    return e;
  }
  held_ = 0;
  return 0;
}

void SpoolPrinter::Release() {
  // Callers that must not lose bytes have flushed; here a failure drops them.
  if (Flush() != 0) held_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  taken_ = false;
}

}  // namespace platform
