// Program start: progress lines, creation of missing files, rebuilding of
// missing key files, and fatal opening failures ending in the stop box.
#include "program/startup.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/io.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "platform/keys.h"
#include "screen/stop_box.h"
#include "tests/program/program_fixture.h"

namespace menus_test {
namespace {

namespace key = platform::key;

constexpr platform::Attr kGreyOnBlue = platform::MakeAttr(7, 1);
constexpr platform::Attr kGreyOnBlack = platform::MakeAttr(7, 0);
constexpr platform::Attr kBlackOnGrey = platform::MakeAttr(0, 7);

// Four data files and their seven key files. The names are relative, so they lie in the test's
// temporary directory.
const char* const kAllFiles[] = {"PEOPLE.DAT",   "PEOPLE.K01",   "PEOPLE.K02",
                                 "INCIDENT.DAT", "INCIDENT.K01", "INCIDENT.K02",
                                 "INCIDENT.K03", "TREATOR.DAT",  "TREATOR.K01",
                                 "DEPT.DAT",     "DEPT.K01"};

using Line = std::pair<std::string, platform::Attr>;

// Records every state row 25 goes through (its text and the attribute of its
// first cell) until the main menu draws its frame there.
class Row25Recorder {
 public:
  // The state at construction is only the baseline for comparison and is not recorded itself;
  // lines() holds the changes after it.
  explicit Row25Recorder(platform::Display& d) : d_(d) {
    last_ = Now();
    d_.set_on_change(&Row25Recorder::Changed, this);
  }
  // The display outlives the recorder, so the callback must be taken off before its pointer to
  // this object goes stale.
  ~Row25Recorder() { d_.set_on_change(nullptr, nullptr); }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  // Trailing blanks are cut so that the text compares equal to what Status builds; a blank row
  // becomes an empty text and is told apart by its attribute alone.
  Line Now() const {
    std::string text = d_.RowText(25);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return {text, d_.At(25, 1).attr};
  }
  // The display takes a plain function and a pointer, so this is static and gets the recorder back
  // from `self`, the `this` passed in the constructor.
  static void Changed(void* self) {
    auto* r = static_cast<Row25Recorder*>(self);
    if (r->done_) return;
    Line now = r->Now();
    if (now.first.find("╚") != std::string::npos) {
      r->done_ = true;
      return;
    }
    // A change that leaves row 25 as it was adds nothing, but a state that comes back later is
    // recorded again, as the blank row before and after the opening lines is.
    if (now != r->last_) r->lines_.push_back(now);
    r->last_ = now;
  }
  platform::Display& d_;
  Line last_;
  std::vector<Line> lines_;
  bool done_ = false;
};

// Row 25 showing `text` centred, as the recorder sees it.
Line Status(const std::string& text, platform::Attr a) {
  // "OPENING FILE: TREATOR.DAT" has 25 characters, which leaves 55 blanks: 27 go left and 28
  // right, so the text starts in column 28. The text needs a non-blank character, where the
  // stripping stops.
  std::string row = data::Centred(text, 80, data::OddBlank::kRight);
  while (row.back() == ' ') row.pop_back();
  return {row, a};
}

Line Opening(const std::string& name, platform::Attr a) {
  return Status("OPENING FILE: " + name, a);
}

// True when `want` appears in `got` in order (other states may lie between,
// such as a line being written cell by cell).
bool InOrder(const std::vector<Line>& got, const std::vector<Line>& want) {
  // `i` is the next wanted state. Each recorded state can satisfy one wanted state at most, so a
  // blank row wanted twice must have been recorded twice.
  size_t i = 0;
  for (const Line& g : got)
    if (i < want.size() && g == want[i]) ++i;
  return i == want.size();
}

std::string Describe(const std::vector<Line>& lines) {
  std::string s;
  for (const Line& l : lines) {
    s += '[';
    s += std::to_string(l.second);
    s += "] '";
    s += l.first;
    s += "'\n";
  }
  return s;
}

// Two characters in five leave three blanks, split 1 and 2 or 2 and 1. With an even rest the side
// makes no difference, and a text that is too long loses its end.
TEST(Centred, PutsTheOddSpareBlankOnTheSideAsked) {
  EXPECT_EQ(data::Centred("ab", 5, data::OddBlank::kRight), " ab  ");
  EXPECT_EQ(data::Centred("ab", 5, data::OddBlank::kLeft), "  ab ");
  EXPECT_EQ(data::Centred("abc", 5, data::OddBlank::kRight), " abc ");
  EXPECT_EQ(data::Centred("abcdef", 5, data::OddBlank::kRight), "abcde");
}

TEST_F(ProgramTest, StartOpensCreatesAndRebuildsWithTheirStatusLines) {
  const Line blank_blue{"", kGreyOnBlue}, blank_black{"", kGreyOnBlack};
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::vector<Line> row25;
  } kCases[] = {
      {"empty directory",
       [] {},
       {blank_blue, Opening("PEOPLE.DAT", kGreyOnBlue),
        Opening("INCIDENT.DAT", kGreyOnBlue),
        Opening("TREATOR.DAT", kGreyOnBlue), Opening("DEPT.DAT", kGreyOnBlue),
        blank_blue}},
      {"all files sound",
       [] { CreateAll(); },
       {blank_blue, Opening("PEOPLE.DAT", kGreyOnBlue),
        Opening("INCIDENT.DAT", kGreyOnBlue),
        Opening("TREATOR.DAT", kGreyOnBlue), Opening("DEPT.DAT", kGreyOnBlue),
        blank_blue}},
      {"only DEPT.DAT missing",
       [] {
         CreateAll();
         // DEPT.K01 stays behind, so the start has to create the data file beside a leftover key
         // file.
         fs::remove("DEPT.DAT");
       },
       {Opening("TREATOR.DAT", kGreyOnBlue), Opening("DEPT.DAT", kGreyOnBlue),
        blank_blue}},
      {"INCIDENT.K02 missing",
       [] {
         CreateAll();
         // The data file is kept, so its keys can be rebuilt from it. After the rebuilding line
         // the row is grey on black, no longer on blue, for the files that follow.
         fs::remove("INCIDENT.K02");
       },
       {Opening("INCIDENT.DAT", kGreyOnBlue),
        Status("REBUILDING KEY FILES FOR INCIDENT.DAT", kBlackOnGrey),
        blank_black, Opening("TREATOR.DAT", kGreyOnBlack),
        Opening("DEPT.DAT", kGreyOnBlack), blank_black}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CloseAll();
    for (const char* f : kAllFiles) fs::remove(f);
    screen::ResetProgramWideState();
    // All cases share one display. Without this the row left by the case before would be the
    // recorder's baseline, and a first state equal to it would go unrecorded.
    dev_.display.Fill(platform::Rect{1, 1, 25, 80}, platform::Cell{});
    c.prepare();

    std::vector<Line> seen;
    {
      // The inner block ends the recording before the checks; the lines are copied to `seen` while
      // the recorder still exists.
      Row25Recorder recorder(dev_.display);
      At([&] {
        for (const char* f : kAllFiles) EXPECT_TRUE(fs::exists(f)) << f;
        EXPECT_TRUE(Shows("to continue"));
        dev_.keyboard.Push(key::kEsc);
      });
      EXPECT_EQ(RunProgram(), 0);
      seen = recorder.lines();
    }
    EXPECT_TRUE(InOrder(seen, c.row25)) << Describe(seen);
    for (data::File* f : kFiles) EXPECT_EQ(data::CheckFile(*f), "");
  }
}

TEST_F(ProgramTest, FailureOnTheThirdFileStopsBeforeTheMenu) {
  CreateAll();
  // The file exists but holds no valid content, so it is opened and not created anew. The
  // temporary stream closes at the end of this statement, before the program runs.
  std::ofstream("TREATOR.DAT", std::ios::binary | std::ios::trunc)
      << std::string(4096, 'x');
  const std::string kPrefix = "'Cannot Open TREATOR.DAT - Error: ";
  int shown = 0;
  // `reply` is copied because the parameter is gone when the step runs; the locals taken by
  // reference live until RunProgram has returned.
  auto look = [&](platform::Key reply) {
    At([&, reply] {
      ++shown;
      EXPECT_NE(dev_.display.RowText(13).find(kPrefix), std::string::npos)
          << dev_.display.Text();
      EXPECT_FALSE(Shows("Hurtleyardvantoscope"));
      dev_.keyboard.Push(reply);
    });
  };
  look(key::kEnter);  // Enter shows the same box again...
  look(key::kEnter);
  look(key::kEsc);  // ...and only Esc leaves.
  EXPECT_EQ(RunProgram(), 1);
  EXPECT_EQ(shown, 3);

  // The first two files were opened and stay open; DEPT.DAT never was.
  data::OPEN(data::PEOPLE);
  // OPEN serves as a probe here: this error shows that the program had left the file open, while 0
  // for DEPT shows that it was closed.
  EXPECT_EQ(data::ERRORCODE(), data::kFileAlreadyOpen);
  data::OPEN(data::INCIDENT);
  EXPECT_EQ(data::ERRORCODE(), data::kFileAlreadyOpen);
  data::OPEN(data::DEPT);
  EXPECT_EQ(data::ERRORCODE(), 0);
}

TEST_F(ProgramTest, StoreFailureDuringTheRebuildEndsInTheStopBox) {
  CreateAll();
  fs::remove("INCIDENT.K02");
  // The hook returns the error number an operation is to fail with, or 0 to let it pass. It is set
  // after CreateAll, so only the program's own writes to INCIDENT.K02 fail; the fixture's
  // destructor removes it.
  data::io::SetFaultHook([](data::io::Op op, const std::string& path) {
    bool k02 = path.find("INCIDENT.K02") != std::string::npos;
    return op == data::io::Op::kWrite && k02 ? EIO : 0;
  });
  std::string first;
  At([&] {
    // A long message is broken over both rows, so they are read together; the next step compares
    // the same two rows after Enter.
    first = dev_.display.RowText(12) + dev_.display.RowText(13);
    // The record store's own message, naming the operation and the file,
    // whole: it ends in its apostrophe.
    EXPECT_NE(first.find("'ERROR IN BUILD: INCIDENT.K02"), std::string::npos)
        << first;
    EXPECT_NE(first.find("error'"), std::string::npos) << first;
    EXPECT_NE(dev_.display.RowText(15).find("Press Esc to quit program"),
              std::string::npos);
    dev_.keyboard.Push(key::kEnter);
  });
  At([&] {
    EXPECT_EQ(dev_.display.RowText(12) + dev_.display.RowText(13), first);
    EXPECT_FALSE(Shows("Hurtleyardvantoscope"));
    dev_.keyboard.Push(key::kEsc);
  });
  EXPECT_EQ(RunProgram(), 1);
}

}  // namespace
}  // namespace menus_test
