// Starts the program on a new pseudo-terminal of 80x25, as a terminal
// emulator does: the child gets the pty's slave side as its controlling
// terminal and standard streams, a fixed environment, and the program's path
// as its only argument; nothing is run through a shell.
#ifndef KSW_WEB_PTY_CHILD_H_
#define KSW_WEB_PTY_CHILD_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace web {

struct PtyChild {
  pid_t pid = -1;
  int master = -1;  // non-blocking, close-on-exec; closing it hangs up
};

// The environment every session's program gets: TERM=xterm-256color,
// COLORTERM=truecolor, a UTF-8 locale, PATH, and HOME, KSW_DATABASE and
// PGPASSFILE copied from kswweb's own environment when set there.
std::vector<std::string> SessionEnvironment();

// Runs PROGRAM (an absolute path) in DIRECTORY with ENV. Returns the child
// or, with pid -1, sets *error to why it could not start. A program that
// cannot be executed in the child exits with status 127.
PtyChild SpawnOnPty(const std::string& program, const std::string& directory,
                    const std::vector<std::string>& env, std::string* error);

}  // namespace web

#endif  // KSW_WEB_PTY_CHILD_H_
