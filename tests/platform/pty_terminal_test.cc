// The terminal layer on a pseudo-terminal whose other end the test plays:
// protocol negotiation both ways, rendering when the program waits for keys,
// and what is undone on exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace platform {
namespace {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  // Reads what the program wrote until `marker` shows or 2 s pass.
  std::string ReadUntil(const std::string& marker) {
    for (int i = 0; i < 200 && seen_.find(marker) == std::string::npos; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) seen_.append(buf, n);
      }
    }
    return seen_;
  }
  void Send(const std::string& s) {
    ssize_t n = write(master_, s.data(), s.size());
    EXPECT_EQ(n, static_cast<ssize_t>(s.size()));
  }
  void Forget() { seen_.clear(); }

 private:
  int master_ = -1, slave_ = -1;
  std::string seen_;
};

// Opens the terminal while a thread answers the start-up queries.
struct Opened {
  Opened(Pty* pty, const std::string& answer) {
    std::thread answerer([&] {
      pty->ReadUntil("\x1b[c");
      pty->Send(answer);
    });
    terminal =
        std::make_unique<AnsiTerminal>(&display, pty->slave(), pty->slave());
    answerer.join();
    // On a loaded machine the answer may come after start-up has gone on;
    // it is then applied when it arrives.
    for (int i = 0; i < 200 && !terminal->decoder().replies().device_attributes;
         ++i) {
      terminal->Pump(10);
    }
  }
  Display display;
  std::unique_ptr<AnsiTerminal> terminal;
};

TEST(PtyTerminal, KittyTerminalGetsTheKittyFlagsPushedAndPopped) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  Opened t(&pty, "\x1b[?0u\x1b[?2026;2$y\x1b[?62;22c");
  EXPECT_TRUE(t.terminal->kitty());
  EXPECT_TRUE(t.terminal->render_options().synchronized);
  std::string setup = pty.ReadUntil("\x1b[>25u");
  EXPECT_NE(setup.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(setup.find("\x1b[>25u"), std::string::npos);
  // modifyOtherKeys only when the answer came late, and then undone first.
  size_t other = setup.find("\x1b[>4;2m");
  if (other != std::string::npos) {
    EXPECT_LT(setup.find("\x1b[>4m\x1b>", other), setup.find("\x1b[>25u"));
  }
  EXPECT_EQ(setup.find("\x1b[?1007l"), std::string::npos);  // not reported

  // Keys in the kitty form, and the display drawn before the wait.
  TerminalKeyboard kb(t.terminal.get());
  t.display.Write(3, 5, "Ready", MakeAttr(14, 1));
  pty.Send("\x1b[13;5u\x1b[57414u");
  EXPECT_EQ(kb.ReadKey(), key::kCtrlEnter);
  EXPECT_EQ(kb.PeekKey(), key::kEnter);
  EXPECT_EQ(kb.ReadKey(), key::kEnter);
  EXPECT_NE(pty.ReadUntil("Ready").find("Ready"), std::string::npos);

  pty.Forget();
  t.terminal->Restore();
  std::string restore = pty.ReadUntil("\x1b[?1049l");
  size_t pop = restore.find("\x1b[<u");
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(pop, restore.find("\x1b[?1049l"));  // popped on its own screen
  // A frame cut off by a signal leaves neither synchronized output nor a
  // scroll region behind.
  EXPECT_NE(restore.find("\x1b[?2026l"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[r"), std::string::npos);
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
}

TEST(PtyTerminal, OtherTerminalsGetModifyOtherKeysAndTheKeypad) {
  Pty pty;
  // Alternate scroll on: the wheel would send Up and Down keys.
  Opened t(&pty, "\x1b[?1007;1$y\x1b[?1;2c");
  EXPECT_FALSE(t.terminal->kitty());
  EXPECT_FALSE(t.terminal->render_options().synchronized);
  std::string setup = pty.ReadUntil("\x1b=");
  EXPECT_NE(setup.find("\x1b[>4;2m\x1b="), std::string::npos);
  EXPECT_NE(setup.find("\x1b[?1007l"), std::string::npos);

  TerminalKeyboard kb(t.terminal.get());
  // A lone Esc waits for the timeout; a waiting key is not taken by looking.
  pty.Send("\x1b");
  EXPECT_TRUE(kb.WaitForKey(100));
  EXPECT_EQ(kb.ReadKey(), key::kEsc);
  EXPECT_FALSE(kb.KeyWaiting());
  EXPECT_FALSE(kb.WaitForKey(2));  // nothing comes
  pty.Send("\x1b[27;5;13~\n");
  EXPECT_TRUE(kb.WaitForKey(100));
  EXPECT_TRUE(kb.KeyWaiting());
  EXPECT_EQ(kb.ReadKey(), key::kCtrlEnter);
  EXPECT_EQ(kb.ReadKey(), key::kCtrlEnter);

  pty.Forget();
  t.terminal->Restore();
  std::string restore = pty.ReadUntil("\x1b[?1049l");
  EXPECT_NE(restore.find("\x1b[>4m\x1b>"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?1007h"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?7h"), std::string::npos);
}

// A terminal that answers only after start-up has gone on: the program
// starts with modifyOtherKeys and switches to the kitty protocol when the
// answer comes, so the end undoes the kitty flags, not the other modes.
TEST(PtyTerminal, LateAnswerSwitchesTheModes) {
  Pty pty;
  Display display;
  AnsiTerminal terminal(&display, pty.slave(), pty.slave());
  EXPECT_FALSE(terminal.kitty());
  EXPECT_NE(pty.ReadUntil("\x1b[>4;2m\x1b=").find("\x1b[>4;2m\x1b="),
            std::string::npos);
  pty.Forget();
  TerminalKeyboard kb(&terminal);
  pty.Send("\x1b[?0u\x1b[?62;22c");
  for (int i = 0; i < 200 && !terminal.kitty(); ++i) kb.WaitForKey(1);
  EXPECT_TRUE(terminal.kitty());
  std::string switched = pty.ReadUntil("\x1b[>25u");
  size_t undo = switched.find("\x1b[>4m\x1b>");
  ASSERT_NE(undo, std::string::npos);
  EXPECT_LT(undo, switched.find("\x1b[>25u"));
  EXPECT_FALSE(kb.KeyWaiting());  // the replies are not keys

  // A key is seen by the rate-limited look as well, and not taken by it.
  pty.Send("\x1d");
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = kb.KeyWaitingSoon();
    if (!seen) usleep(1000);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(kb.KeyWaitingSoon());
  EXPECT_EQ(kb.ReadKey(), key::kCtrlEsc);

  pty.Forget();
  terminal.Restore();
  std::string restore = pty.ReadUntil("\x1b[?1049l");
  EXPECT_NE(restore.find("\x1b[<u"), std::string::npos);
  EXPECT_EQ(restore.find("\x1b[>4m"), std::string::npos);
}

// TERM tells the Linux console apart; its keypad minus is then not F4.
TEST(PtyTerminal, LinuxConsoleKeypadByTerm) {
  for (const char* term : {"linux", "xterm-256color"}) {
    const char* old = std::getenv("TERM");
    std::string saved = old != nullptr ? old : "";
    setenv("TERM", term, 1);
    Pty pty;
    Opened t(&pty, "\x1b[?6c");
    if (old != nullptr) {
      setenv("TERM", saved.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
    TerminalKeyboard kb(t.terminal.get());
    pty.Send("\x1bOS");
    EXPECT_EQ(kb.ReadKey(),
              std::string(term) == "linux" ? key::kKeypadMinus : key::kF1 + 3)
        << term;
    t.terminal->Restore();
  }
}

}  // namespace
}  // namespace platform
