// A pseudo-terminal for benchmarks that run the real terminal code: the
// slave side is the program's terminal, a thread on the master side drains
// what the program draws and, unless told to stay silent, answers the
// device-attributes query as a VT220-class terminal would.
#ifndef KSW_BENCH_PTY_H_
#define KSW_BENCH_PTY_H_

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace bench {

class Pty {
 public:
  explicit Pty(bool answers) : answers_(answers) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      std::perror("pty");
      std::exit(1);
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
      std::perror("pty slave");
      std::exit(1);
    }
    drain_ = std::thread([this] { Drain(); });
  }
  ~Pty() {
    stop_ = true;
    drain_.join();
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  // Types bytes at the keyboard.
  void Type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) std::perror("type");
  }

 private:
  void Drain() {
    std::string tail;
    char buf[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      if (!answers_) continue;
      tail.append(buf, size_t(n));
      if (tail.find("\x1b[c") != std::string::npos) {
        Type("\x1b[?62;22c");
        tail.clear();
      } else if (tail.size() > 8) {
        tail.erase(0, tail.size() - 8);
      }
    }
  }

  bool answers_;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

}  // namespace bench

#endif  // KSW_BENCH_PTY_H_
