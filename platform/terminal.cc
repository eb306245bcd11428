// The real terminal: raw mode, negotiation, signals, size, rendering, input.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>

#include "platform/program_end.h"

namespace platform {
namespace {

// Everything a signal handler needs to put the terminal back; plain data
// only, touched by handlers with async-signal-safe calls alone.
struct SignalState {
  int in_fd = -1, out_fd = -1;
  termios original{}, raw{};
  char restore[128] = {};
  size_t restore_len = 0;
  char enter[128] = {};
  size_t enter_len = 0;
  int wake[2] = {-1, -1};
  volatile sig_atomic_t active = 0;     // the terminal is in our modes
  volatile sig_atomic_t suspended = 0;  // stopped by SIGTSTP
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t end_signal = 0;  // SIGHUP or SIGTERM not yet acted on
};
SignalState g;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
                               SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT};
// Of those, the ones that ask the program to end rather than report a fault:
// they are acted on at the next look at the keyboard, so the files are closed
// cleanly; a second one while the first waits ends the program at once.
constexpr int kPoliteSignals[] = {SIGTERM, SIGHUP};
struct sigaction g_old_end[std::size(kEndSignals)];
struct sigaction g_old_winch, g_old_tstp, g_old_cont;

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void Wake() {
  if (g.wake[1] >= 0) {
    ssize_t ignored = write(g.wake[1], "x", 1);
    (void)ignored;
  }
}

void RestoreNow() {
  if (!g.active) return;
  g.active = 0;
  WriteAll(g.out_fd, g.restore, g.restore_len);
  tcsetattr(g.in_fd, TCSADRAIN, &g.original);
}

void TakeOverNow() {
  tcsetattr(g.in_fd, TCSADRAIN, &g.raw);
  WriteAll(g.out_fd, g.enter, g.enter_len);
  g.active = 1;
}

void OnEndSignal(int sig) {
  int saved = errno;
  RestoreNow();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
  errno = saved;
}

void OnPoliteEnd(int sig) {
  if (g.end_signal != 0) {
    OnEndSignal(sig);
    return;
  }
  int saved = errno;
  g.end_signal = sig;
  Wake();
  errno = saved;
}

void OnWinch(int) {
  int saved = errno;
  g.resized = 1;
  Wake();
  errno = saved;
}

void OnTstp(int) {
  int saved = errno;
  if (g.active) {
    RestoreNow();
    g.suspended = 1;
  }
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  errno = saved;
}

void InstallTstp();

void OnCont(int) {
  int saved = errno;
  if (g.suspended) {
    g.suspended = 0;
    TakeOverNow();
    g.continued = 1;
    Wake();
  }
  InstallTstp();
  errno = saved;
}

void InstallTstp() {
  struct sigaction sa {};
  sa.sa_handler = OnTstp;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
}

void Append(char* buf, size_t* len, size_t cap, const std::string& s) {
  size_t n = std::min(s.size(), cap - *len);
  std::memcpy(buf + *len, s.data(), n);
  *len += n;
}

// The Linux console names itself "linux" (or a variant such as
// "linux-16color") in TERM.
bool LinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

// GNU screen (which sets STY in its windows) erases in the default colours
// unless told otherwise.
bool ErasesInColour() {
  const char* sty = std::getenv("STY");
  return sty == nullptr || *sty == '\0';
}

bool TrueColorTerminal() {
  const char* ct = std::getenv("COLORTERM");
  if (ct == nullptr) return false;
  return std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0;
}

}  // namespace

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

AnsiTerminal::AnsiTerminal(Display* display, int in_fd, int out_fd)
    : display_(display),
      in_fd_(in_fd),
      out_fd_(out_fd),
      renderer_(
          RenderOptions{TrueColorTerminal(), false, true, ErasesInColour()}) {
  if (!isatty(in_fd)) {
    throw std::runtime_error("standard input is not a terminal");
  }
  if (g.active) throw std::runtime_error("the terminal is already open");
  decoder_.set_linux_console(LinuxConsole());
  g = SignalState{};
  g.in_fd = in_fd;
  g.out_fd = out_fd;
  if (tcgetattr(in_fd, &g.original) != 0) {
    throw std::runtime_error(std::string("tcgetattr: ") + strerror(errno));
  }
  g.raw = g.original;
  g.raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                     IXON | IXOFF);
  g.raw.c_oflag &= ~OPOST;
  g.raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  g.raw.c_cflag &= ~(CSIZE | PARENB);
  g.raw.c_cflag |= CS8;
  g.raw.c_cc[VMIN] = 1;
  g.raw.c_cc[VTIME] = 0;

  if (pipe(g.wake) == 0) {
    for (int fd : g.wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }

  // Alternate screen, no auto-wrap, cursor hidden until a field shows it.
  const std::string enter = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  Append(g.enter, &g.enter_len, sizeof g.enter, enter);
  // A signal may arrive in the middle of a frame: the scroll region is reset
  // too, so a half-written terminal scroll cannot outlive the program.
  const std::string restore_tail =
      "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
  Append(g.restore, &g.restore_len, sizeof g.restore, restore_tail);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    const bool polite =
        std::find(std::begin(kPoliteSignals), std::end(kPoliteSignals),
                  kEndSignals[i]) != std::end(kPoliteSignals);
    sa.sa_handler = polite ? OnPoliteEnd : OnEndSignal;
    sigaction(kEndSignals[i], &sa, &g_old_end[i]);
  }
  sa.sa_handler = OnWinch;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  sa.sa_handler = OnCont;
  sigaction(SIGCONT, &sa, &g_old_cont);
  sigaction(SIGTSTP, nullptr, &g_old_tstp);
  InstallTstp();

  TakeOverNow();
  open_ = true;
  Negotiate();
  CheckSize();
}

AnsiTerminal::~AnsiTerminal() { Restore(); }

void AnsiTerminal::Negotiate() {
  // Ask for the kitty flags, synchronized output, alternate scroll and
  // device attributes; the attributes answer comes last on every terminal,
  // so it ends the wait. A terminal that has not answered within a short
  // while gets the modes of one that cannot say (modifyOtherKeys): start-up
  // does not wait on a silent terminal, and an answer that comes later
  // switches the modes then (see Pump).
  enter_base_.assign(g.enter, g.enter_len);
  restore_base_.assign(g.restore, g.restore_len);
  Write("\x1b[?u\x1b[?2026$p\x1b[?1007$p\x1b[c");
  int64_t deadline = MonotonicMs() + kAnswerWaitMs;
  while (!decoder_.replies().device_attributes) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !Pump(static_cast<int>(left))) break;
  }
  awaiting_answer_ = !decoder_.replies().device_attributes;
  ApplyModes();
}

void AnsiTerminal::ApplyModes() {
  const KeyDecoder::Replies& r = decoder_.replies();
  kitty_ = r.kitty;
  std::string on, off;
  if (kitty_) {
    on = "\x1b[>25u";  // disambiguate, all keys as escapes, with their text
    off = "\x1b[<u";
  } else {
    on = "\x1b[>4;2m\x1b=";  // modifyOtherKeys 2, application keypad
    off = "\x1b[>4m\x1b>";
  }
  // A terminal whose alternate screen turns the mouse wheel into Up and
  // Down keys (alternate scroll, mode 1007) would let a turn of the wheel
  // complete form fields and save a record: it is switched off while the
  // program runs, and back on at the end.
  if (r.alternate_scroll_mode == 1) {
    on += "\x1b[?1007l";
    off += "\x1b[?1007h";
  }
  // Modes set before a late answer are undone before the answer's own.
  Write(modes_off_ + on);
  modes_off_ = off;
  // Keyboard modes go on after entering the alternate screen and come off
  // before leaving it (kitty keeps one stack per screen).
  g.enter_len = 0;
  Append(g.enter, &g.enter_len, sizeof g.enter, enter_base_ + on);
  RenderOptions opt = renderer_.options();
  opt.synchronized = r.sync_mode == 1 || r.sync_mode == 2;
  // Likewise a frame cut off inside synchronized output must not leave the
  // terminal holding back its updates.
  if (opt.synchronized) off = "\x1b[?2026l" + off;
  g.restore_len = 0;
  Append(g.restore, &g.restore_len, sizeof g.restore, off + restore_base_);
  renderer_ = AnsiRenderer(opt);
}

void AnsiTerminal::Restore() {
  if (!open_) return;
  open_ = false;
  RestoreNow();
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &g_old_end[i], nullptr);
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGTSTP, &g_old_tstp, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
  for (int& fd : g.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void AnsiTerminal::Write(const std::string& bytes) {
  WriteAll(out_fd_, bytes.data(), bytes.size());
}

void AnsiTerminal::CheckSize() {
  winsize ws{};
  int rows = Display::kRows, cols = Display::kCols;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows != rows_ || cols != cols_) {
    rows_ = rows;
    cols_ = cols;
    RenderOptions opt = renderer_.options();
    opt.exact_size = rows == Display::kRows && cols == Display::kCols;
    renderer_ = AnsiRenderer(opt);  // starts with a full repaint
    message_shown_ = false;
  }
}

void AnsiTerminal::Render() {
  if (!open_) return;
  if (g.continued) {
    g.continued = 0;
    renderer_.Invalidate();
    message_shown_ = false;
    CheckSize();
  }
  if (too_small()) {
    if (message_shown_) return;
    message_shown_ = true;
    const std::string lines[] = {
        "Hurtleyardvantoscope needs a terminal of at least",
        "80 columns and 25 rows; this one has " + std::to_string(cols_) +
            " columns and " + std::to_string(rows_) + " rows.",
        "Please make the window larger, or press Esc to quit",
        "(Esc does not save what is being typed).",
    };
    std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
    for (int i = 0; i < static_cast<int>(std::size(lines)) && i < rows_; ++i) {
      out += "\x1b[" + std::to_string(i + 1) + "H";
      out += lines[i].substr(0, static_cast<size_t>(cols_));
    }
    Write(out);
    renderer_.Invalidate();
    return;
  }
  std::string out = renderer_.Frame(*display_);
  if (!out.empty()) Write(out);
}

bool AnsiTerminal::Pump(int timeout_ms) {
  int pending = decoder_.TimeoutMs(MonotonicMs());
  int wait = timeout_ms;
  if (pending >= 0 && (wait < 0 || pending < wait)) wait = pending;
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g.wake[0], POLLIN, 0}};
  int n = poll(fds, g.wake[0] >= 0 ? 2 : 1, wait);
  if (n < 0 && errno != EINTR) return false;
  if (n > 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (read(g.wake[0], drain, sizeof drain) > 0) {
    }
  }
  if (g.resized) {
    g.resized = 0;
    CheckSize();
  }
  if (n > 0 && (fds[0].revents & POLLIN)) {
    char buf[4096];
    ssize_t got = read(in_fd_, buf, sizeof buf);
    if (got == 0) return false;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (got > 0) decoder_.Feed(std::string_view(buf, got), MonotonicMs());
    if (awaiting_answer_ && decoder_.replies().device_attributes) {
      awaiting_answer_ = false;  // a slow terminal answered after all
      ApplyModes();
    }
  } else if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    return false;
  }
  decoder_.Tick(MonotonicMs());
  return true;
}

bool TerminalKeyboard::Wait(int64_t timeout_ms) {
  int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
  KeyDecoder& dec = terminal_->decoder();
  for (;;) {
    terminal_->Render();
    int wait = -1;
    if (deadline >= 0) {
      wait = static_cast<int>(std::max<int64_t>(0, deadline - MonotonicMs()));
    }
    if (dec.HasKey()) wait = 0;  // take in what is there, do not block
    // The terminal gone (its reader hung up) or a termination signal: the
    // program is between keys, so nothing is half-done and the files can be
    // closed cleanly on the way out.
    const bool alive = terminal_->Pump(wait);
    if (g.end_signal != 0) {
      const int sig = g.end_signal;
      throw ProgramEnd{128 + sig, true, sig};
    }
    if (!alive) throw ProgramEnd{1, true, 0};
    if (terminal_->too_small()) {
      // Keys typed on the message are thrown away; Esc ends the program
      // as the main menu's Esc does.
      while (dec.HasKey()) {
        if (dec.TakeKey() == key::kEsc) throw ProgramEnd{0};
      }
    }
    if (dec.HasKey()) return true;
    if (deadline >= 0 && MonotonicMs() >= deadline) return false;
  }
}

bool TerminalKeyboard::KeyWaiting() {
  last_look_ms_ = MonotonicMs();
  return Wait(0);
}

bool TerminalKeyboard::KeyWaitingSoon() {
  // A look is a render check, a poll and a read of the clock or two; at
  // every printed record that was most of a report's time.
  if (!terminal_->decoder().HasKey() &&
      MonotonicMs() - last_look_ms_ < kLookIntervalMs) {
    return false;
  }
  return KeyWaiting();
}

bool TerminalKeyboard::WaitForKey(int hundredths) {
  return Wait(static_cast<int64_t>(std::max(hundredths, 0)) * 10);
}

Key TerminalKeyboard::ReadKey() {
  Wait(-1);
  return terminal_->decoder().TakeKey();
}

Key TerminalKeyboard::PeekKey() {
  return Wait(0) ? terminal_->decoder().PeekKey() : key::kNone;
}

Date SystemClock::Today() {
  time_t now = time(nullptr);
  if (now != today_second_) {
    tm local{};
    localtime_r(&now, &local);
    today_ = Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    today_second_ = now;
  }
  return today_;
}

int32_t SystemClock::TimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  int32_t secs = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  return std::min<int32_t>(secs * 100 + ts.tv_nsec / 10000000, 8639999);
}

namespace {

// The terminal to draw on: standard output when it is one, else the
// controlling terminal (so the program's output may be redirected).
int TerminalOutput() {
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd >= 0 ? fd : STDOUT_FILENO;
}

}  // namespace

TerminalSession::TerminalSession(PrinterPort* printer)
    : out_fd_(TerminalOutput()),
      terminal_(&display_, STDIN_FILENO, out_fd_),
      keyboard_(&terminal_),
      previous_(devices()) {
  Install(Devices{&display_, &keyboard_, &clock_,
                  printer != nullptr ? printer : &printer_});
}

TerminalSession::~TerminalSession() {
  Install(previous_);
  terminal_.Restore();
  if (out_fd_ != STDOUT_FILENO) close(out_fd_);
}

}  // namespace platform
