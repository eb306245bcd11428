// ksw: runs the program on the terminal it is started from, in the current
// directory. No options, no environment settings of its own.
//
// Exit status: 0 after a normal end (the main menu left), the stop box's
// status (1) after Esc there, 2 when the program cannot start (standard input
// is not a terminal) or fails unexpectedly. The terminal is restored on every
// way out.
#include <signal.h>

#include <cstdio>
#include <exception>

#include "data/store.h"
#include "menus/startup.h"
#include "platform/program_end.h"
#include "platform/terminal.h"

int main() {
  // A write past the user's file size limit then fails like a full disk
  // (the stop box names the operation) instead of killing the program
  // with the terminal left in raw mode.
  signal(SIGXFSZ, SIG_IGN);
  try {
    platform::TerminalSession session;
    int status = 0;
    try {
      KSW();
      // Write the key files and the clean marks now, while the screen is
      // still there: a failure (a full disk) then shows in the stop box and
      // ends with its status, instead of a line on standard error after an
      // exit status of success. The files' records are safe either way.
      data::CloseAll();
    } catch (const platform::ProgramEnd& end) {
      status = end.status;
    }
    session.Close();
    return status;
  } catch (const platform::ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ksw: %s\n", e.what());
    return 2;
  }
}
