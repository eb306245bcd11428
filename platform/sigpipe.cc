// Holding SIGPIPE back around writes.
#include "platform/sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform {

// Blocks SIGPIPE in the calling thread and, on destruction, restores the mask saved in old_.
NoSigpipe::NoSigpipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigpending(&before_);
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
}

NoSigpipe::~NoSigpipe() {
  sigset_t now;
  sigpending(&now);
  // A SIGPIPE already pending at construction is not ours, so it is left pending.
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

}  // namespace platform
