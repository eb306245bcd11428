// A tmux server that runs the real ksw binary in an 80x25 pane, for
// end-to-end tests: start it in a fresh directory, type, read the screen.
//
// Each Tmux object owns a private tmux server (its own socket), a temporary
// directory and the program's working directory inside it; the destructor
// kills the server and removes the directory. Reads poll the pane until the
// expected text shows, with a generous timeout, so the tests do not depend on
// how fast the machine is.
//
//   e2e::Tmux t;                      // GTEST_SKIP() when !Tmux::Available()
//   ASSERT_TRUE(t.StartKsw());
//   ASSERT_TRUE(t.WaitFor("to continue"));
//   t.Keys({"Enter"});
//   ASSERT_TRUE(t.WaitFor("Accidents Entry and Review"));
#ifndef KSW_TESTS_E2E_TMUX_H_
#define KSW_TESTS_E2E_TMUX_H_

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

// Runs argv[0] (searched in PATH) with the arguments; returns its exit status
// (-1 when it could not run) and puts its standard output in *out.
inline int RunProgram(const std::vector<std::string>& argv,
                      std::string* out = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, n);
  }
  close(pipefd[0]);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ksw binary under test: $KSW_BINARY (set by the build), else "ksw".
inline std::string KswBinary() {
  const char* p = std::getenv("KSW_BINARY");
  return p != nullptr && *p != '\0' ? std::string(p) : std::string("ksw");
}

// Quotes `s` for sh.
inline std::string ShellQuote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// How one cell of the pane is drawn, read from capture-pane -e. Colours are
// "" (the terminal's default), "<n>" for palette colour n (0..255; the bright
// SGR forms 90-97 and 100-107 give 8-15) or "#rrggbb".
struct Style {
  std::string fg, bg;
  bool bold = false, blink = false, reverse = false;
};

// Splits one line of capture-pane -e output into its cells' styles; each
// UTF-8 character is one cell. capture-pane does not repeat a style that is
// still in force from an earlier line, so callers reading a whole pane pass
// the style in force at the line's start and get back the one at its end.
inline std::vector<Style> ParseStyledLine(std::string_view line,
                                          Style start = Style(),
                                          Style* end_style = nullptr) {
  std::vector<Style> cells;
  Style cur = start;
  auto colour = [](const std::vector<int>& p, size_t& i) -> std::string {
    // p[i] is 38 or 48.
    if (i + 2 < p.size() && p[i + 1] == 5) {
      i += 2;
      return std::to_string(p[i]);
    }
    if (i + 4 < p.size() && p[i + 1] == 2) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", p[i + 2] & 255,
                    p[i + 3] & 255, p[i + 4] & 255);
      i += 4;
      return buf;
    }
    return "";
  };
  for (size_t i = 0; i < line.size();) {
    unsigned char c = line[i];
    if (c == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_of(
          "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
          "abcdefghijklmnopqrstuvwxyz",
          i + 2);
      if (end == std::string_view::npos) break;
      if (line[end] == 'm') {
        std::vector<int> p;
        std::string_view body = line.substr(i + 2, end - i - 2);
        size_t pos = 0;
        while (pos <= body.size()) {
          size_t semi = body.find_first_of(";:", pos);
          if (semi == std::string_view::npos) semi = body.size();
          p.push_back(
              std::atoi(std::string(body.substr(pos, semi - pos)).c_str()));
          pos = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0)
            cur = Style();
          else if (v == 1)
            cur.bold = true;
          else if (v == 5 || v == 6)
            cur.blink = true;
          else if (v == 7)
            cur.reverse = true;
          else if (v == 22)
            cur.bold = false;
          else if (v == 25)
            cur.blink = false;
          else if (v == 27)
            cur.reverse = false;
          else if (v >= 30 && v <= 37)
            cur.fg = std::to_string(v - 30);
          else if (v == 38)
            cur.fg = colour(p, k);
          else if (v == 39)
            cur.fg = "";
          else if (v >= 40 && v <= 47)
            cur.bg = std::to_string(v - 40);
          else if (v == 48)
            cur.bg = colour(p, k);
          else if (v == 49)
            cur.bg = "";
          else if (v >= 90 && v <= 97)
            cur.fg = std::to_string(v - 90 + 8);
          else if (v >= 100 && v <= 107)
            cur.bg = std::to_string(v - 100 + 8);
        }
      }
      i = end + 1;
      continue;
    }
    if (c < 0x20) {
      ++i;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells.push_back(cur);
    i += len;
  }
  if (end_style) *end_style = cur;
  return cells;
}

// Where `text` first shows in a plain capture: 1-based row and column, with
// columns counted in characters; {0, 0} when it does not show.
inline std::pair<int, int> FindText(const std::string& screen,
                                    std::string_view text) {
  std::istringstream in(screen);
  std::string line;
  for (int row = 1; std::getline(in, line); ++row) {
    size_t at = line.find(text);
    if (at == std::string::npos) continue;
    int col = 1;
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
    return {row, col};
  }
  return {0, 0};
}

class Tmux {
 public:
  static constexpr int kDefaultTimeoutMs = 15000;

  // True when a tmux binary can be run.
  static bool Available() {
    std::string out;
    return RunProgram({"tmux", "-V"}, &out) == 0;
  }

  Tmux() {
    static std::atomic<int> counter{0};
    std::string tag =
        std::to_string(getpid()) + "-" + std::to_string(++counter);
    socket_ = "ksw-e2e-" + tag;
    std::string templ =
        (std::filesystem::temp_directory_path() / "ksw-e2e-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    work_ = root_ / "work";
    std::filesystem::create_directory(work_);
    std::ofstream(root_ / "tmux.conf") << "set -g escape-time 0\n"
                                          "set -g history-limit 100\n";
  }

  ~Tmux() {
    Tmux_({"kill-server"});
    std::error_code ec;
    // Files a test made read-only must not stop the clean-up.
    std::filesystem::permissions(work_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The program's working directory (empty at first).
  const std::filesystem::path& dir() const { return work_; }

  // Starts the program in dir() inside a shell wrapper: the wrapper prints
  // "KSW-START" and records the terminal modes, runs the program, then
  // records its exit status and the modes again, prints "KSW-EXIT <status>"
  // and waits, so the pane stays for inspection. `window` names the tmux
  // window (several programs can run in one server). With `record`,
  // everything the pane is sent from its start on is also kept for Output().
  bool StartKsw(const std::string& window = "ksw", bool record = false) {
    const std::string tag = root_.string() + "/" + window;
    // A recorded start waits until tmux pipes the pane into the file.
    const std::string go = "ksw-go-" + socket_ + "-" + window;
    std::string script =
        (record ? "tmux -L " + ShellQuote(socket_) + " wait-for " + go + "; "
                : std::string()) +
        "stty -g > " + ShellQuote(tag + ".stty-before") + "; echo KSW-START; " +
        launch_before_ + Launcher() + ShellQuote(KswBinary()) + launch_after_ +
        "; s=$?; stty -g > " + ShellQuote(tag + ".stty-after") +
        "; echo $s > " + ShellQuote(tag + ".status") +
        "; echo KSW-EXIT $s; exec sleep 100000";
    std::vector<std::string> args;
    if (!started_) {
      args = {"-f",          (root_ / "tmux.conf").string(),
              "new-session", "-d",
              "-x",          "80",
              "-y",          "25",
              "-s",          "e2e",
              "-n",          window,
              "-c",          work_.string(),
              script};
      started_ = true;
    } else {
      args = {"new-window", "-d", "-t",           "e2e", "-n",
              window,       "-c", work_.string(), script};
    }
    if (Tmux_(args) != 0) return false;
    if (!record) return true;
    return Tmux_({"pipe-pane", "-t", Target(window),
                  "exec cat > " + ShellQuote(tag + ".output")}) == 0 &&
           Tmux_({"wait-for", "-S", go}) == 0;
  }

  // Resizes the window `window` to cols x rows.
  void Resize(int cols, int rows, const std::string& window = "ksw") {
    Tmux_({"resize-window", "-t", Target(window), "-x", std::to_string(cols),
           "-y", std::to_string(rows)});
  }

  // Shell text the next StartKsw puts before the binary (environment
  // settings such as "TERM=dumb ", "env -u TERM ") and after it (arguments
  // such as " -C sub"). Each must end, or start, with a blank.
  void SetLaunch(std::string before, std::string after) {
    launch_before_ = std::move(before);
    launch_after_ = std::move(after);
  }

  // After StartKsw(window, true): the bytes the pane was sent so far, from
  // before the program started: every frame the program drew, including
  // those a later one covered before a capture could see them.
  std::string Output(const std::string& window = "ksw") {
    std::ifstream in(root_ / (window + ".output"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Sends tmux key names ("Enter", "Escape", "Down", "a").
  void Keys(std::initializer_list<std::string_view> keys,
            const std::string& window = "ksw") {
    std::vector<std::string> args = {"send-keys", "-t", Target(window)};
    for (std::string_view k : keys) args.emplace_back(k);
    Tmux_(args);
  }

  // Sends raw bytes, e.g. Bytes("\x1b[13;5u") for a CSI form of Ctrl-Enter.
  void Bytes(std::string_view bytes, const std::string& window = "ksw") {
    std::vector<std::string> args = {"send-keys", "-t", Target(window), "-H"};
    char hex[3];
    for (unsigned char c : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", c);
      args.emplace_back(hex);
    }
    Tmux_(args);
  }

  // Sends raw bytes of any length (Bytes() is bound by the length of a
  // tmux command) as the pane's input, unchanged, through a paste buffer.
  void Paste(std::string_view bytes, const std::string& window = "ksw") {
    const std::string file = (root_ / "paste").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Tmux_({"load-buffer", "-b", "e2e-paste", file});
    Tmux_(
        {"paste-buffer", "-d", "-r", "-b", "e2e-paste", "-t", Target(window)});
  }

  // The pane as 25 lines of text; with `colours`, with SGR escapes.
  std::string Screen(bool colours = false, const std::string& window = "ksw") {
    std::vector<std::string> args = {"capture-pane", "-p", "-t",
                                     Target(window)};
    if (colours) args.push_back("-e");
    std::string out;
    Tmux_(args, &out);
    return out;
  }

  // The style of the cell at row, col (1-based) of the pane.
  Style StyleAt(int row, int col, const std::string& window = "ksw") {
    std::istringstream in(Screen(true, window));
    std::string line;
    Style carry;
    std::vector<Style> cells;
    for (int r = 1; r <= row && std::getline(in, line); ++r) {
      cells = ParseStyledLine(line, carry, &carry);
    }
    return col >= 1 && col <= static_cast<int>(cells.size()) ? cells[col - 1]
                                                             : Style();
  }

  // The style of the first character of `text` where it shows on the pane;
  // a default Style when it does not show.
  Style StyleOf(std::string_view text, const std::string& window = "ksw") {
    auto [row, col] = FindText(Screen(false, window), text);
    return row == 0 ? Style() : StyleAt(row, col, window);
  }

  // One line (1..25) of the pane, without trailing blanks.
  std::string Line(int row, const std::string& window = "ksw") {
    std::istringstream in(Screen(false, window));
    std::string line;
    for (int r = 1; r <= row && std::getline(in, line); ++r) {
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }

  // A tmux format of the pane, e.g. "#{alternate_on}".
  std::string Format(const std::string& format,
                     const std::string& window = "ksw") {
    std::string out;
    Tmux_({"display-message", "-p", "-t", Target(window), format}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Polls the pane until `pred` holds for its text; false after the timeout.
  bool WaitUntil(const std::function<bool(const std::string&)>& pred,
                 int timeout_ms = kDefaultTimeoutMs,
                 const std::string& window = "ksw") {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (pred(Screen(false, window))) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Polls until `text` shows on the pane.
  bool WaitFor(std::string_view text, int timeout_ms = kDefaultTimeoutMs,
               const std::string& window = "ksw") {
    return WaitUntil(
        [&](const std::string& s) { return s.find(text) != std::string::npos; },
        timeout_ms, window);
  }

  // Waits for the program started by StartKsw(window) to end; returns its
  // exit status, or -1 after the timeout.
  int WaitForExit(int timeout_ms = kDefaultTimeoutMs,
                  const std::string& window = "ksw") {
    if (!WaitFor("KSW-EXIT", timeout_ms, window)) return -1;
    std::ifstream in(root_ / (window + ".status"));
    int status = -1;
    in >> status;
    return status;
  }

  // The process id of the program started by StartKsw(window) while it runs
  // (the wrapper shell's child), or 0.
  int ProgramPid(const std::string& window = "ksw") {
    std::string shell = Format("#{pane_pid}", window);
    std::ifstream in("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    in >> pid;
    return pid;
  }

  // After WaitForExit: true when the terminal modes (stty) are as they were
  // before the program started.
  bool TerminalModesRestored(const std::string& window = "ksw") {
    auto read = [&](const char* suffix) {
      std::ifstream in(root_ / (window + suffix));
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    std::string before = read(".stty-before");
    return !before.empty() && before == read(".stty-after");
  }

 private:
  // Run as root, the program would open read-only files for writing anyway;
  // without the capability that overrides file modes it sees them as a user
  // does.
  static std::string Launcher() {
    static const bool can_drop =
        geteuid() == 0 && RunProgram({"setpriv", "--version"}) == 0;
    if (!can_drop) return "";
    return "setpriv --bounding-set -dac_override,-dac_read_search -- ";
  }

  std::string Target(const std::string& window) const {
    return "e2e:" + window;
  }

  int Tmux_(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, out);
  }

  std::string socket_;
  std::filesystem::path root_;
  std::filesystem::path work_;
  std::string launch_before_, launch_after_;
  bool started_ = false;
};

}  // namespace e2e

#endif  // KSW_TESTS_E2E_TMUX_H_
