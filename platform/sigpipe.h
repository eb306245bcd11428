// Writing to pipes and sockets whose other end may have gone, without the
// SIGPIPE that would end the program with the terminal still in raw mode.
#ifndef KSW_PLATFORM_SIGPIPE_H_
#define KSW_PLATFORM_SIGPIPE_H_

#include <signal.h>

namespace platform {

// Holds SIGPIPE back while it lives, so that a write to a pipe or socket
// whose reader has gone fails with EPIPE instead of ending the program; a
// SIGPIPE raised meanwhile is taken out before the signal mask is put back.
class NoSigpipe {
 public:
  NoSigpipe();
  ~NoSigpipe();
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  sigset_t before_, old_;
};

}  // namespace platform

#endif  // KSW_PLATFORM_SIGPIPE_H_
