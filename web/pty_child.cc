// Program on a pseudo-terminal.
#include "web/pty_child.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace web {

// Prepares the environment of a session's program and starts the program on a pseudo-terminal of
// its own. The list is built from nothing, so other variables of kswweb do not reach the program.
// In the child SpawnOnPty undoes what would be inherited and calls execve; in the parent it
// returns the pid and the master, and the caller must close the one and reap the other.
std::vector<std::string> SessionEnvironment() {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                  "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : {"HOME", "KSW_DATABASE", "PGPASSFILE"}) {
    const char* v = std::getenv(name);
    if (v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

PtyChild SpawnOnPty(const std::string& program, const std::string& directory,
                    const std::vector<std::string>& env, std::string* error) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> envp;
  // The pointers lead into env's strings, so env must stay unchanged until execve.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  struct winsize ws = {};
  ws.ws_row = 25;
  ws.ws_col = 80;

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    *error =
        std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    // A blocked or ignored signal stays so across execve. Without this reset the program would
    // inherit the SIGPIPE that RunServer ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    // Descriptors 0 to 2 are the terminal by now. Closing the rest keeps the server's sockets from
    // staying open inside the program.
    close_range(3, ~0U, 0);
    // _exit skips the exit handlers and buffered output copied from the parent, which exit would
    // run and write a second time.
    if (chdir(directory.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return {pid, master};
}

}  // namespace web
