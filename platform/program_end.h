// The exception that ends the program from deep inside a call.
#ifndef KSW_PLATFORM_PROGRAM_END_H_
#define KSW_PLATFORM_PROGRAM_END_H_

namespace platform {

// Thrown by the stop box's Esc, the printer prompt's Abort, Esc on the
// terminal-too-small message (status 0: a normal end), and by the keyboard
// after a hang-up or termination signal; only main() (and
// tests that run the program in-process) catch it. The terminal is restored
// by main() after the catch.
struct ProgramEnd {
  int status = 0;  // process exit status: 0 normal end, non-zero after a stop
  // Set when the end came at a key wait with nothing half-done (a hang-up, a
  // termination signal, the terminal gone): main() closes the files cleanly
  // as after a normal end, whatever the status.
  bool close_files = false;
  // The signal that asked for the end (SIGHUP, SIGTERM), or 0; main() ends
  // the process with it once the files are closed.
  int signal = 0;
};

}  // namespace platform

#endif  // KSW_PLATFORM_PROGRAM_END_H_
