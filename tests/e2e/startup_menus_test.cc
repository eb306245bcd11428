// End-to-end: the real ksw binary in tmux — first start, the information
// screen, the main and report menus, key-file repair, fatal opening failures
// and the terminal left as it was found.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "platform/display.h"
#include "tests/e2e/store_dir.h"
#include "tests/e2e/tmux.h"
#include "tests/platform/vt_screen.h"

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"PEOPLE.DAT", "INCIDENT.DAT", "TREATOR.DAT",
                                  "DEPT.DAT"};
const char* const kKeyFiles[] = {"PEOPLE.K01",   "PEOPLE.K02",   "INCIDENT.K01",
                                 "INCIDENT.K02", "INCIDENT.K03", "TREATOR.K01",
                                 "DEPT.K01"};

// Byte forms of Ctrl-Esc and Ctrl-Enter that a terminal sends in its
// extended keyboard modes.
constexpr char kCtrlEscKitty[] = "\x1b[27;5u";
constexpr char kCtrlEscModifyOther[] = "\x1b[27;5;27~";
constexpr char kCtrlEnterKitty[] = "\x1b[13;5u";

class KswE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts ksw and waits for the information screen.
  void StartToInfoScreen(const std::string& window = "ksw") {
    ASSERT_TRUE(t_.StartKsw(window));
    ASSERT_TRUE(t_.WaitFor("to continue", e2e::Tmux::kDefaultTimeoutMs, window))
        << t_.Screen(false, window);
  }

  void StartToMainMenu() {
    StartToInfoScreen();
    t_.Keys({"Enter"});
    ASSERT_TRUE(t_.WaitFor("to Select Option")) << t_.Screen();
  }

  // The program has ended with `status` and left the terminal as it was:
  // normal screen, cursor shown, keypad and tty modes back, the shell's line
  // before the start still there.
  void ExpectEndedCleanly(int status) {
    EXPECT_EQ(t_.WaitForExit(), status) << t_.Screen();
    EXPECT_EQ(t_.Format("#{alternate_on}"), "0");
    EXPECT_EQ(t_.Format("#{cursor_flag}"), "1");
    EXPECT_EQ(t_.Format("#{keypad_cursor_flag}#{keypad_flag}"), "00");
    EXPECT_TRUE(t_.TerminalModesRestored());
    std::string screen = t_.Screen();
    EXPECT_NE(screen.find("KSW-START"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Hurtleyardvantoscope"), std::string::npos) << screen;
  }

  // The menu item `text` is the current one: it blinks.
  bool IsCurrent(const std::string& text) { return t_.StyleOf(text).blink; }

  bool WaitCurrent(const std::string& text) {
    return t_.WaitUntil([&](const std::string& screen) {
      return screen.find(text) != std::string::npos && IsCurrent(text);
    });
  }

  e2e::Tmux t_;
};

std::string TodayD4() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  static const char* const kMonths[] = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday) +
         ", " + std::to_string(tm.tm_year + 1900);
}

TEST_F(KswE2e, FirstStartCreatesTheDatabaseAndReachesTheMainMenu) {
  StartToInfoScreen();
  for (const char* f : kDataFiles) EXPECT_TRUE(fs::exists(t_.dir() / f)) << f;
  for (const char* f : kKeyFiles) EXPECT_TRUE(fs::exists(t_.dir() / f)) << f;

  // The information screen: full-screen frame, title, the paragraph, and the
  // cursor waiting in the invisible entry field under "to continue".
  EXPECT_EQ(t_.Line(1).substr(0, 3), "┌");
  EXPECT_EQ(e2e::FindText(t_.Screen(), "Hurtleyardvantoscope"),
            std::make_pair(2, 31));
  EXPECT_NE(t_.Line(6).find("Hurtleyardvantoscope is a complete working"),
            std::string::npos);
  EXPECT_TRUE(t_.StyleOf("ENTER").blink);
  EXPECT_EQ(t_.Format("#{cursor_flag} #{cursor_y} #{cursor_x}"), "1 21 67");

  t_.Keys({"Enter"});
  ASSERT_TRUE(t_.WaitFor("to Select Option")) << t_.Screen();
  std::string screen = t_.Screen();
  EXPECT_NE(screen.find("Accident Reporting"), std::string::npos);
  EXPECT_NE(screen.find(TodayD4()), std::string::npos) << screen;
  // The window lies at rows 2..25, columns 11..69; item 1 at row 12 col 28.
  EXPECT_EQ(e2e::FindText(screen, "Accidents Entry and Review"),
            std::make_pair(12, 28));
  EXPECT_EQ(t_.Format("#{cursor_flag}"), "0");
  EXPECT_TRUE(IsCurrent("Accidents Entry and Review"));
  EXPECT_FALSE(IsCurrent("Accident Reporting"));

  t_.Keys({"Escape"});
  ExpectEndedCleanly(0);
}

TEST_F(KswE2e, InformationScreenEscAndCtrlEscEndTheProgram) {
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"Esc", "\x1b"},
                {"Ctrl-Esc (CSI u)", kCtrlEscKitty},
                {"Ctrl-Esc (CSI 27;5;27~)", kCtrlEscModifyOther},
                {"Ctrl-Esc (fallback Ctrl-])", "\x1d"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    e2e::Tmux t;
    ASSERT_TRUE(t.StartKsw());
    ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
    t.Bytes(c.bytes);
    EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
    EXPECT_EQ(t.Format("#{alternate_on}"), "0");
    EXPECT_TRUE(t.TerminalModesRestored());
  }
}

TEST_F(KswE2e, CtrlEnterOnTheInformationScreenLeadsToTheMainMenu) {
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"CSI u", kCtrlEnterKitty},
                {"CSI 27;5;13~", "\x1b[27;5;13~"},
                {"fallback Ctrl-J", "\x0a"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    e2e::Tmux t;
    ASSERT_TRUE(t.StartKsw());
    ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
    t.Bytes(c.bytes);
    ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
    EXPECT_TRUE(t.StyleOf("Accidents Entry and Review").blink);
    t.Bytes(kCtrlEscKitty);
    EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
  }
}

TEST_F(KswE2e, RebuildsADeletedKeyFile) {
  const std::vector<std::string> names = {"WALSH", "ADAMS", "MILLER", "BROWN"};
  ASSERT_NO_FATAL_FAILURE(e2e::AddAccidents(t_.dir(), names, true));
  ASSERT_TRUE(fs::remove(t_.dir() / "INCIDENT.K02"));

  StartToInfoScreen();
  EXPECT_TRUE(fs::exists(t_.dir() / "INCIDENT.K02"));
  t_.Keys({"Escape"});
  ExpectEndedCleanly(0);

  // The rebuilt keys are sound and give every record in last-name order.
  fs::path old = fs::current_path();
  fs::current_path(t_.dir());
  data::OPEN(data::INCIDENT);
  ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  EXPECT_EQ(data::CheckFile(data::INCIDENT), "");
  std::vector<std::string> read;
  data::SET(INC::LNAME_KEY);
  while (!data::IS_EOF(data::INCIDENT)) {
    data::NEXT(data::INCIDENT);
    if (data::ERRORCODE() != 0) break;
    read.emplace_back(INC::LNAME.trimmed());
  }
  data::CLOSE(data::INCIDENT);
  fs::current_path(old);
  EXPECT_EQ(read,
            (std::vector<std::string>{"ADAMS", "BROWN", "MILLER", "WALSH"}));
}

// Row 25 as text without trailing blanks, and the colour of its first cell.
using Row25 = std::pair<std::string, platform::Attr>;

// Every state row 25 of the terminal went through while `output` (what the
// program sent to it) was drawn, up to the first frame of the information
// screen.
std::vector<Row25> Row25States(const std::string& output) {
  platform::VtScreen vt;
  std::vector<Row25> states;
  const size_t end = output.find("to continue");
  for (size_t i = 0; i < output.size() && i < end; ++i) {
    vt.Feed(std::string_view(output).substr(i, 1));
    std::string text;
    for (int c = 1; c <= 80; ++c)
      text += platform::Cp437ToUtf8(vt.At(25, c).ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Row25 now{text, vt.At(25, 1).attr};
    if (states.empty() || states.back() != now) states.push_back(now);
  }
  return states;
}

// `text` centred in 80 columns (an odd spare blank to the right), without
// the trailing blanks.
Row25 Centred(const std::string& text, platform::Attr attr) {
  std::string row = std::string((80 - text.size()) / 2, ' ') + text;
  return {row, attr};
}

TEST_F(KswE2e, ProgressAndRebuildLinesReachTheTerminal) {
  constexpr platform::Attr kGreyOnBlue = platform::MakeAttr(7, 1);
  constexpr platform::Attr kGreyOnBlack = platform::MakeAttr(7, 0);
  constexpr platform::Attr kBlackOnGrey = platform::MakeAttr(0, 7);
  const struct {
    const char* name;
    bool seed;
    std::vector<Row25> row25;
  } kCases[] = {
      {"empty directory",
       false,
       {Centred("OPENING FILE: PEOPLE.DAT", kGreyOnBlue),
        Centred("OPENING FILE: INCIDENT.DAT", kGreyOnBlue),
        Centred("OPENING FILE: TREATOR.DAT", kGreyOnBlue),
        Centred("OPENING FILE: DEPT.DAT", kGreyOnBlue)}},
      {"INCIDENT.K02 deleted",
       true,
       {Centred("OPENING FILE: PEOPLE.DAT", kGreyOnBlue),
        Centred("OPENING FILE: INCIDENT.DAT", kGreyOnBlue),
        Centred("REBUILDING KEY FILES FOR INCIDENT.DAT", kBlackOnGrey),
        Centred("OPENING FILE: TREATOR.DAT", kGreyOnBlack),
        Centred("OPENING FILE: DEPT.DAT", kGreyOnBlack)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    e2e::Tmux t;
    if (c.seed) {
      ASSERT_NO_FATAL_FAILURE(
          e2e::AddAccidents(t.dir(), {"WALSH", "ADAMS"}, true));
      ASSERT_TRUE(fs::remove(t.dir() / "INCIDENT.K02"));
    }
    ASSERT_TRUE(t.StartKsw("ksw", true));
    ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
    ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
      return t.Output().find("to continue") != std::string::npos;
    }));
    const std::vector<Row25> seen = Row25States(t.Output());
    size_t next = 0;
    for (const Row25& s : seen) {
      if (next < c.row25.size() && s == c.row25[next]) ++next;
    }
    std::string got;
    for (const Row25& s : seen) {
      got += '[';
      got += std::to_string(s.second);
      got += "] '";
      got += s.first;
      got += "'\n";
    }
    EXPECT_EQ(next, c.row25.size()) << got;
    t.Keys({"Escape"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
  }
}

TEST_F(KswE2e, ReadOnlyPeopleFileStopsInTheStopBox) {
  StartToInfoScreen();
  t_.Keys({"Escape"});
  ASSERT_EQ(t_.WaitForExit(), 0);
  fs::permissions(t_.dir() / "PEOPLE.DAT", fs::perms::owner_read |
                                               fs::perms::group_read |
                                               fs::perms::others_read);

  ASSERT_TRUE(t_.StartKsw("second"));
  const std::string kLine = "'Cannot Open PEOPLE.DAT - Error: FILE OPENED R";
  ASSERT_TRUE(t_.WaitFor(kLine, e2e::Tmux::kDefaultTimeoutMs, "second"))
      << t_.Screen(false, "second");
  // Row 13, centred in columns 18..63; the title on the box's top row.
  EXPECT_EQ(e2e::FindText(t_.Screen(false, "second"), kLine),
            std::make_pair(13, 18));
  EXPECT_NE(t_.Line(10, "second").find("Program Stop  "), std::string::npos);
  EXPECT_NE(t_.Line(15, "second")
                .find("Press Esc to quit program, Enter to continue"),
            std::string::npos);

  // Enter only shows the box again; Esc ends with a failure status.
  t_.Keys({"Enter"}, "second");
  ASSERT_TRUE(t_.WaitFor(kLine, e2e::Tmux::kDefaultTimeoutMs, "second"));
  EXPECT_EQ(t_.Screen(false, "second").find("to Select Option"),
            std::string::npos);
  t_.Keys({"Escape"}, "second");
  int status = t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "second");
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_EQ(t_.Format("#{alternate_on}", "second"), "0");
  EXPECT_TRUE(t_.TerminalModesRestored("second"));
}

// The bytes of every data and key file in `dir`.
std::vector<std::string> FileContents(const fs::path& dir) {
  std::vector<std::string> contents;
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    contents.push_back(s.str());
  };
  for (const char* f : kDataFiles) read(f);
  for (const char* f : kKeyFiles) read(f);
  return contents;
}

TEST_F(KswE2e, SecondInstanceIsRefusedAndTheFirstGoesOn) {
  StartToInfoScreen("one");
  const std::vector<std::string> before = FileContents(t_.dir());
  ASSERT_TRUE(t_.StartKsw("two"));
  ASSERT_TRUE(t_.WaitFor("ACCESS DENIED", e2e::Tmux::kDefaultTimeoutMs, "two"))
      << t_.Screen(false, "two");
  EXPECT_NE(t_.Screen(false, "two").find("'Cannot Open PEOPLE.DAT - Error: "),
            std::string::npos);
  t_.Keys({"Escape"}, "two");
  EXPECT_GT(t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "two"), 0);
  EXPECT_TRUE(FileContents(t_.dir()) == before);

  t_.Keys({"Enter"}, "one");
  ASSERT_TRUE(
      t_.WaitFor("to Select Option", e2e::Tmux::kDefaultTimeoutMs, "one"));
  t_.Keys({"Escape"}, "one");
  EXPECT_EQ(t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "one"), 0);
}

TEST_F(KswE2e, ReportMenuMovesWrapsSearchesAndReturns) {
  StartToMainMenu();
  t_.Keys({"Down"});
  ASSERT_TRUE(WaitCurrent("Accident Reporting"));
  t_.Keys({"Enter"});
  ASSERT_TRUE(t_.WaitFor("R E P O R T   M E N U")) << t_.Screen();
  // Opened from item 2 the window lies at columns 23..57.
  EXPECT_EQ(e2e::FindText(t_.Screen(), "Accidents by Employee Last Name"),
            std::make_pair(9, 25));
  EXPECT_TRUE(WaitCurrent("Accidents by Employee Last Name"));

  const struct {
    const char* key;
    const char* current;
  } kSteps[] = {
      {"Up", "Caregivers by Name"},  // wraps from the first to the last
      {"Down", "Accidents by Employee Last Name"},  // and back
      {"Down", "Accidents by Employee ID"},
      {"Down", "Accidents by Date"},
      {"c", "Caregivers by Name"},
      {"a", "Accidents by Employee Last Name"},  // search wraps past the end
      {"a", "Accidents by Employee ID"},
      {"End", "Caregivers by Name"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.key);
    t_.Keys({s.key});
    EXPECT_TRUE(WaitCurrent(s.current)) << t_.Screen();
  }

  t_.Keys({"Escape"});
  ASSERT_TRUE(t_.WaitUntil([](const std::string& s) {
    return s.find("R E P O R T") == std::string::npos;
  }));
  EXPECT_TRUE(WaitCurrent("Accident Reporting"));
  EXPECT_FALSE(IsCurrent("Accidents Entry and Review"));
  t_.Keys({"Escape"});
  ExpectEndedCleanly(0);
}

// SIGTERM and SIGHUP (a closed terminal window, a web page's tab) end the
// program by the signal with the terminal restored and the files closed
// cleanly: the next start trusts their key files instead of rebuilding.
TEST_F(KswE2e, TerminationSignalsRestoreTheTerminalAndCloseTheFiles) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    e2e::Tmux t;
    ASSERT_TRUE(t.StartKsw());
    ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
    int pid = t.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(t.WaitForExit(), 128 + sig) << t.Screen();
    EXPECT_EQ(t.Format("#{alternate_on}"), "0");
    EXPECT_EQ(t.Format("#{cursor_flag}"), "1");
    EXPECT_TRUE(t.TerminalModesRestored());

    e2e::ExpectFilesOpenCleanly(t.dir());
  }
}

// On a terminal too small for the screen, the message says how to leave, and
// Esc there ends the program normally: status 0, the terminal restored, the
// files closed cleanly (their key files trusted at the next start), and the
// form being filled in not saved.
TEST_F(KswE2e, EscOnTheTooSmallMessageEndsTheProgramNormally) {
  StartToMainMenu();
  t_.Keys({"Enter"});  // the empty accident table: the employee form at once
  ASSERT_TRUE(t_.WaitFor("Record will be Added")) << t_.Screen();
  t_.Keys({"E100", "Enter", "Mary"});
  ASSERT_TRUE(t_.WaitFor("Mary")) << t_.Screen();
  t_.Resize(60, 20);
  ASSERT_TRUE(t_.WaitFor("or press Esc to quit")) << t_.Screen();
  EXPECT_NE(t_.Screen().find("this one has 60 columns and 20 rows"),
            std::string::npos);
  t_.Keys({"Escape"});
  ExpectEndedCleanly(0);

  e2e::ExpectFilesOpenCleanly(t_.dir(), [] {
    data::SET(data::PEOPLE);
    data::NEXT(data::PEOPLE);
    EXPECT_TRUE(data::IS_EOF(data::PEOPLE));  // nothing was added
  });
}

// Without a terminal the program does not start: a message, status 2, and
// no file made.
TEST(KswWithoutTerminal, RefusesToStart) {
  e2e::Tmux t;  // only for its empty directory
  std::string out;
  int status = e2e::RunProgram(
      {"sh", "-c",
       "cd " + e2e::ShellQuote(t.dir().string()) + " && exec " +
           e2e::ShellQuote(e2e::KswBinary()) + " </dev/null 2>&1"},
      &out);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("not a terminal"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(t.dir()));
}

}  // namespace
