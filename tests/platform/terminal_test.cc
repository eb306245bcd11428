// The real terminal layer, run as the demo program inside tmux: drawing,
// keys through a real terminal, restoring the terminal on every way out, and
// the too-small message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cp437.h"

namespace {

namespace fs = std::filesystem;

// Drives the demo in private tmux servers and judges it from outside, by the captured pane text
// and by files the pane's shell command leaves in a scratch directory. A test hands a command line
// to a Pane, waits for text on the screen, sends keys or signals, then waits for the file written
// last. Test and demo are separate processes, so progress is polled with time limits. Shell
// returns standard output alone and drops the exit status, so a failed command looks like one that
// printed nothing.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private tmux server with one pane running a shell command in a scratch
// directory.
class Pane {
 public:
  Pane(const std::string& command, int cols = 80, int rows = 25) {
    static int count = 0;
    // The pid keeps test processes running at once apart, and the counter keeps panes of one
    // process apart: the second pane of process 1234 gets kswplat1234_2. The directory uses the
    // same name.
    socket_ =
        "kswplat" + std::to_string(getpid()) + "_" + std::to_string(++count);
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    // Starts detached, so the test itself needs no terminal. The trailing sleep keeps the pane
    // alive after the command ends; without it the session would close before the final screen
    // state could be queried.
    Tmux("new-session -d -x " + std::to_string(cols) + " -y " +
         std::to_string(rows) + " -c " + dir_.string() + " " +
         Quote(command + "; sleep 60"));
  }
  ~Pane() {
    // The server goes first, since its shell may still be writing into the directory removed next.
    Tmux("kill-server");
    fs::remove_all(dir_);
  }
  // The arguments go into a shell line as they are, so callers quote them where needed. The
  // private socket name keeps these commands away from the user's own tmux server.
  std::string Tmux(const std::string& args) {
    return Shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
  }
  std::string Screen() { return Tmux("capture-pane -p"); }
  void Keys(const std::string& keys) { Tmux("send-keys " + keys); }
  // The limit counts the sleeps alone: 10000 ms means 200 looks at the screen, and the time tmux
  // takes comes on top.
  bool WaitFor(const std::string& text, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForFile(const std::string& name, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 50) {
      // The shell creates a redirected file before the command has written to it, so existence
      // alone would let a test read it too early.
      if (fs::exists(dir_ / name) && !ReadFile(dir_ / name).empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string File(const std::string& name) { return ReadFile(dir_ / name); }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote character closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

 private:
  std::string socket_;
  fs::path dir_;
};

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Runs the demo between two snapshots of the terminal settings.
std::string DemoCommand(const std::string& args) {
  // The after file is written last, so once it has content, out and status are complete. Standard
  // output goes to out, so whatever the pane shows must have reached the terminal another way.
  return std::string("stty -g > before; echo $$ > pid; ") + KSW_PLATFORM_DEMO +
         " " + args + " > out; echo $? > status; stty -g > after";
}

TEST(Terminal, DemoDrawsTheScreenAndRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  Pane pane(DemoCommand(""));
  ASSERT_TRUE(pane.WaitFor("Press any key.")) << pane.Screen();
  std::string screen = pane.Screen();
  EXPECT_NE(screen.find("Hurtleyardvantoscope platform demo"),
            std::string::npos);
  EXPECT_NE(screen.find("☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼"), std::string::npos);
  EXPECT_NE(screen.find("↑ ↓ → ← ∟ ↔ ▲ ▼"), std::string::npos);
  EXPECT_NE(screen.find("╔═══╗"), std::string::npos);
  EXPECT_EQ(pane.Tmux("display -p '#{alternate_on}'"), "1\n");
  pane.Keys("C-j");  // the Ctrl-Enter fallback
  ASSERT_TRUE(pane.WaitForFile("after"));
  // The exact match also shows that none of the drawing went to standard output.
  EXPECT_EQ(pane.File("out"), "key: Ctrl-Enter\n");
  EXPECT_EQ(pane.File("status"), "0\n");
  EXPECT_EQ(pane.File("before"), pane.File("after"));
  EXPECT_EQ(pane.Tmux("display -p '#{alternate_on}'"), "0\n");
}

TEST(Terminal, KeysArriveThroughARealTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  Pane pane(DemoCommand("--keys"));
  ASSERT_TRUE(pane.WaitFor("Esc twice ends"));
  struct Case {
    const char* keys;  // tmux send-keys arguments
    const char* name;
  } cases[] = {
      {"F5", "F5"},
      {"C-Up", "Ctrl-Up"},
      {"PPage", "PgUp"},
      {"C-NPage", "Ctrl-PgDn"},
      {"BTab", "Shift-Tab"},
      {"Enter", "Enter"},
      {"C-]", "Ctrl-Esc"},
      {"C-Space", "Shift-Space"},
      {"é", "é"},
      {"M-x", "Alt-X"},
      {"Home", "Home"},
      {"Escape", "Esc"},
  };
  // Order matters: Escape is the last case because two in a row end the demo. It counts as the
  // first of the pair, so the single Escape after the loop is enough.
  for (const Case& c : cases) {
    pane.Keys(c.keys);
    // The name ends the line (capture-pane drops trailing blanks).
    std::string want = "beep      " + std::string(c.name) + "\n";
    EXPECT_TRUE(pane.WaitFor(want, 5000)) << c.keys << "\n" << pane.Screen();
  }
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForFile("after"));
  EXPECT_EQ(pane.File("before"), pane.File("after"));
}

TEST(Terminal, SigtermAndSighupRestoreTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  for (const char* sig : {"TERM", "HUP"}) {
    // exec: the pid written is the demo's own.
    Pane pane(std::string("stty -g > before; sh -c 'echo $$ > pid; exec ") +
              KSW_PLATFORM_DEMO + " --keys'; stty -g > after");
    ASSERT_TRUE(pane.WaitFor("Esc twice ends"));
    ASSERT_TRUE(pane.WaitForFile("pid"));
    Shell(std::string("kill -") + sig + " " + pane.File("pid"));
    ASSERT_TRUE(pane.WaitForFile("after")) << sig;
    EXPECT_EQ(pane.File("before"), pane.File("after")) << sig;
    EXPECT_EQ(pane.Tmux("display -p '#{alternate_on}'"), "0\n") << sig;
  }
}

TEST(Terminal, SuspendFromOutsideRestoresAndContinueRedraws) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  Pane pane(std::string("sh -c 'echo $$ > pid; exec ") + KSW_PLATFORM_DEMO +
            " --keys'; echo done > after");
  ASSERT_TRUE(pane.WaitFor("Esc twice ends"));
  ASSERT_TRUE(pane.WaitForFile("pid"));
  // The answer from tmux ends in a newline, so the wanted values below carry one too.
  auto alternate = [&] { return pane.Tmux("display -p '#{alternate_on}'"); };
  auto wait_alternate = [&](const std::string& want) {
    // Waits up to 200 times 25 ms, about five seconds, then asks once more for the result.
    for (int i = 0; i < 200 && alternate() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return alternate() == want;
  };
  // Unlike SIGSTOP, SIGTSTP can be caught, which gives the demo the chance to restore the terminal
  // before it stops.
  Shell("kill -TSTP " + pane.File("pid"));
  EXPECT_TRUE(wait_alternate("0\n"));
  Shell("kill -CONT " + pane.File("pid"));
  EXPECT_TRUE(wait_alternate("1\n"));
  pane.Keys("F7");  // the screen is drawn again at the next wait
  EXPECT_TRUE(pane.WaitFor("beep      F7\n")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("Esc twice ends"));
  pane.Keys("Escape Escape");
  EXPECT_TRUE(pane.WaitForFile("after"));
}

TEST(Terminal, SmallTerminalShowsAMessageUntilEnlarged) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  Pane pane(DemoCommand("--keys"), 70, 20);
  ASSERT_TRUE(
      pane.WaitFor("Please make the window larger, or press Esc to quit"))
      << pane.Screen();
  EXPECT_NE(pane.Screen().find("this one has 70 columns and 20 rows"),
            std::string::npos);
  pane.Keys("x");  // typed blind: thrown away
  pane.Tmux("resize-window -x 80 -y 25");
  ASSERT_TRUE(pane.WaitFor("Esc twice ends")) << pane.Screen();
  // Absence is checked only once the demo's own text has appeared; earlier, a missing beep line
  // would prove nothing.
  EXPECT_EQ(pane.Screen().find("larger"), std::string::npos);
  EXPECT_EQ(pane.Screen().find("beep      x"), std::string::npos);
  pane.Keys("Escape Escape");
  ASSERT_TRUE(pane.WaitForFile("after"));
}

}  // namespace
