// ksw: runs the program on the terminal it is started from, in the current
// directory. No options, no environment settings of its own.
//
// Exit status: 0 after a normal end (the main menu left), the stop box's
// status (1) after Esc there, 2 when the program cannot start (standard input
// is not a terminal) or fails unexpectedly. The terminal is restored on every
// way out.
#include <cstdio>
#include <exception>

#include "menus/startup.h"
#include "platform/program_end.h"
#include "platform/terminal.h"

int main() {
  try {
    platform::TerminalSession session;
    int status = 0;
    try {
      KSW();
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
