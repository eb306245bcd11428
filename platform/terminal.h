// The real terminal, keyboard and clock the program runs on.
//
// AnsiTerminal takes over a terminal: raw mode (so Ctrl-C, Ctrl-Z, Ctrl-S
// are ordinary keys), the alternate screen, auto-wrap off, and the best
// keyboard protocol it offers (kitty flags 25, else xterm modifyOtherKeys
// mode 2 with the application keypad). It draws the Display through an
// AnsiRenderer at the terminal's top-left corner; a terminal larger than
// 80x25 keeps the rest blank, a smaller one shows a message asking to enlarge
// it (or press Esc to quit) until it is resized. Everything is undone on every
// way out: the destructor, Restore(), SIGTERM, SIGHUP, SIGINT, SIGQUIT and the
// fatal signals (the signal is then delivered as usual). SIGTSTP from outside
// suspends with the terminal restored; SIGCONT takes it over again.
//
// TerminalKeyboard renders the display before it looks for keys, so screens
// appear whenever the program waits for input and no procedure renders.
#ifndef KSW_PLATFORM_TERMINAL_H_
#define KSW_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/ansi_renderer.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/printer.h"

namespace platform {

class AnsiTerminal {
 public:
  // Requires: in_fd and out_fd are one terminal; no other AnsiTerminal is
  // open. Throws std::runtime_error when in_fd is not a terminal.
  // `display` must outlive this object.
  AnsiTerminal(Display* display, int in_fd = 0, int out_fd = 1);
  ~AnsiTerminal();
  AnsiTerminal(const AnsiTerminal&) = delete;
  AnsiTerminal& operator=(const AnsiTerminal&) = delete;

  // Puts the terminal back as it was. Idempotent; later calls do nothing.
  void Restore();

  // Writes what changed on the display since the last call, or the
  // too-small message while the terminal is smaller than 80x25.
  void Render();

  // Waits up to timeout_ms (-1: no limit) for input or a resize, feeds what
  // arrived to the decoder and lets its Esc timeout run. Returns false when
  // the terminal has gone (end of input, read error).
  bool Pump(int timeout_ms);

  KeyDecoder& decoder() { return decoder_; }
  bool too_small() const {
    return rows_ < Display::kRows || cols_ < Display::kCols;
  }
  bool kitty() const { return kitty_; }
  const RenderOptions& render_options() const { return renderer_.options(); }

 private:
  // How long start-up waits for the answer to the device-attributes query.
  static constexpr int kAnswerWaitMs = 50;

  void Negotiate();
  // Sets the keyboard modes and render options the replies so far call for
  // (undoing modes set before), and what entering and restoring write.
  void ApplyModes();
  void CheckSize();
  void Write(const std::string& bytes);

  Display* display_;
  int in_fd_, out_fd_;
  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  int rows_ = 0, cols_ = 0;
  bool message_shown_ = false;
  bool kitty_ = false;
  bool open_ = false;
  bool awaiting_answer_ = false;           // no device-attributes answer yet
  std::string enter_base_, restore_base_;  // without the keyboard modes
  std::string modes_off_;                  // undoes the modes now set
};

// Milliseconds on the monotonic clock.
int64_t MonotonicMs();

class TerminalKeyboard : public Keyboard {
 public:
  // Requires: `terminal` outlives this object.
  explicit TerminalKeyboard(AnsiTerminal* terminal) : terminal_(terminal) {}

  // Each of these renders the display first. Keys typed while the terminal
  // is too small are thrown away, except Esc, which throws ProgramEnd{0}
  // (main() then ends the program normally). When the terminal has gone
  // they throw ProgramEnd{1}, and after SIGHUP or SIGTERM ProgramEnd{128 +
  // the signal}; both ask main() to close the files cleanly first.
  bool KeyWaiting() override;
  // Looks at the terminal at most every kLookIntervalMs.
  bool KeyWaitingSoon() override;
  bool WaitForKey(int hundredths) override;
  Key ReadKey() override;
  Key PeekKey() override;

 private:
  static constexpr int64_t kLookIntervalMs = 5;

  bool Wait(int64_t timeout_ms);  // -1: no limit
  AnsiTerminal* terminal_;
  int64_t last_look_ms_ = -kLookIntervalMs;
};

// Local date and time. Today() converts the time only when the second has
// changed since the last call: the reports ask for it at every record.
class SystemClock : public Clock {
 public:
  Date Today() override;
  int32_t TimeOfDay() override;

 private:
  time_t today_second_ = -1;
  Date today_;
};

// The real devices (display, terminal, keyboard, clock, spool printer PRN),
// installed as the program's devices while this object lives. Draws on
// standard output, or on the controlling terminal when that is redirected.
class TerminalSession {
 public:
  // Throws std::runtime_error when standard input is not a terminal.
  // `printer`, when given, is installed instead of the spool file PRN; it
  // must outlive the session.
  explicit TerminalSession(PrinterPort* printer = nullptr);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Restores the terminal now (the destructor does it too).
  void Close() { terminal_.Restore(); }
  Display& display() { return display_; }

 private:
  Display display_;
  int out_fd_;
  AnsiTerminal terminal_;
  TerminalKeyboard keyboard_;
  SystemClock clock_;
  SpoolPrinter printer_;
  Devices previous_;
};

}  // namespace platform

#endif  // KSW_PLATFORM_TERMINAL_H_
