// The exception that ends the program from deep inside a call.
#ifndef KSW_PLATFORM_PROGRAM_END_H_
#define KSW_PLATFORM_PROGRAM_END_H_

namespace platform {

// Thrown by the stop box's Esc, the printer prompt's Abort and Esc on the
// terminal-too-small message (status 0: a normal end); only main() (and
// tests that run the program in-process) catch it. The terminal is restored
// by main() after the catch.
struct ProgramEnd {
  int status = 0;  // process exit status: 0 normal end, non-zero after a stop
};

}  // namespace platform

#endif  // KSW_PLATFORM_PROGRAM_END_H_
