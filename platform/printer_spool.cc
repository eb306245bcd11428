// The spool-file printer and the cause texts of printer errors.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/printer.h"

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
    default:
      return "Device not ready";
  }
}

SpoolPrinter::SpoolPrinter(std::string path)
    : path_(std::move(path)), buffer_(new char[kBufferSize]) {}

SpoolPrinter::~SpoolPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

void SpoolPrinter::Take() {
  taken_ = true;
  held_ = 0;
  Reach();  // a failure shows at the first write, which tries again
}

int SpoolPrinter::Reach() {
  if (fd_ >= 0) return 0;
  // Opened without blocking, so a spool that is a pipe to a print command
  // nobody reads yet is reported (ENXIO) instead of hanging the program;
  // the writes themselves block until the printer has taken the bytes.
  int fd;
  do {
    fd = ::open(path_.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  size_ = st.st_size;
  return 0;
}

// Holds SIGPIPE back while it lives, so that a pipe whose reader has gone
// fails the write with EPIPE instead of ending the program; a SIGPIPE that
// the write raised is taken out before the signal mask is put back.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&before_);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~NoSigpipe() {
    sigset_t now;
    sigpending(&now);
    if (sigismember(&now, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t before_, old_;
};

int SpoolPrinter::Send(std::string_view bytes) {
  if (int e = Reach(); e != 0) return e;
  NoSigpipe no_sigpipe;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int e = (n < 0) ? errno : EIO;
    // Take back what got through, so the bytes are either whole or absent.
    // If even that fails, the spool keeps a partial send.
    if (done > 0) {
      int rc = ::ftruncate(fd_, size_);
      (void)rc;
    }
    return e;
  }
  size_ += static_cast<long long>(done);
  return 0;
}

int SpoolPrinter::Write(std::string_view bytes) {
  if (!taken_) return EBADF;
  // An unreachable spool is reported at once, not when the buffer is full.
  if (int e = Reach(); e != 0) return e;
  if (bytes.size() > kBufferSize - held_) {
    if (int e = Flush(); e != 0) return e;
    if (bytes.size() > kBufferSize) return Send(bytes);
  }
  std::memcpy(buffer_.get() + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
  return 0;
}

int SpoolPrinter::Flush() {
  if (!taken_) return EBADF;
  if (held_ == 0) return 0;
  if (int e = Send(std::string_view(buffer_.get(), held_)); e != 0) return e;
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
