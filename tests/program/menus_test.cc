// The information screen, the main menu and the report menu, worked through
// the whole program on the twins.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/keys.h"
#include "program/globals.h"
#include "tests/program/program_fixture.h"

namespace menus_test {
namespace {

namespace key = platform::key;
using platform::MakeAttr;

// Where the items show: the main menu's window lies at rows 2..25, columns
// 11..69; the report menu opened from its second item at columns 23..57.
struct ItemAt {
  // Row and column count from 1 and give the item's first character. Current reads the colour of
  // this one cell only, so the rest of the item is compared as text alone.
  int row, col;
  const char* text;
};
// Order matters: Current returns the index plus one, so the second entry is item 2, the one that
// opens the report menu.
constexpr ItemAt kMainItems[] = {{12, 28, "Accidents Entry and Review"},
                                 {15, 32, "Accident Reporting"}};
constexpr ItemAt kReportItems[] = {{9, 25, "Accidents by Employee Last Name"},
                                   {10, 28, "Accidents by Employee ID"},
                                   {11, 32, "Accidents by Date"},
                                   {13, 31, "Caregivers by Name"}};

// The helpers only queue steps; nothing is looked at or pressed before RunProgram. A test
// therefore queues the script of a run first, and its last key must make the program end, or the
// next wait finds no step left.
class MenusTest : public ProgramTest {
 protected:
  // The number (1-based) of the item shown in the current colour, 0 when none
  // or several are; every item must show at its place.
  template <size_t N>
  int Current(const ItemAt (&items)[N], platform::Attr current,
              platform::Attr normal) {
    int found = 0;
    for (size_t i = 0; i < N; ++i) {
      const ItemAt& it = items[i];
      std::string text = it.text;
      EXPECT_EQ(TextAt(it.row, it.col, static_cast<int>(text.size())), text);
      platform::Attr a = AttrAt(it.row, it.col);
      if (a == current) {
        // A second item in the current colour ends the search with 0 at once, so the items after
        // it are not checked.
        if (found != 0) return 0;
        found = static_cast<int>(i) + 1;
      } else {
        EXPECT_EQ(a, normal) << text;
      }
    }
    return found;
  }
  // MakeAttr takes the foreground, then the background. In both menus the current item has
  // foreground 14 with the third argument set, the others have 15 without it; the background is 1
  // here and 5 in the report menu.
  int MainCurrent() {
    return Current(kMainItems, MakeAttr(14, 1, true), MakeAttr(15, 1));
  }
  int ReportCurrent() {
    return Current(kReportItems, MakeAttr(14, 5, true), MakeAttr(15, 5));
  }
  bool OnInfoScreen() { return Shows("to continue"); }
  bool OnReportMenu() { return Shows("R E P O R T   M E N U"); }
  // The prompt alone does not decide it: the report menu's title must be absent too, so an open
  // report menu is not taken for the main menu.
  bool OnMainMenu() { return Shows("to Select Option") && !OnReportMenu(); }

  // At the next wait: expect the screen `where` with item `current` (and a
  // beep since the last step when `beeped`), then press `k`.
  void ExpectThenPress(const char* where, int current, platform::Key k,
                       bool beeped = false) {
    // The step runs later, inside RunProgram, so the arguments are captured by copy. Of `where`
    // only the pointer is copied, which is enough for string literals.
    At([=, this] {
      SCOPED_TRACE(std::string(where) + " before " + platform::KeyName(k));
      // Any name but "main" is checked as the report menu.
      if (std::string(where) == "main") {
        EXPECT_TRUE(OnMainMenu()) << dev_.display.Text();
        EXPECT_EQ(MainCurrent(), current);
      } else {
        EXPECT_TRUE(OnReportMenu()) << dev_.display.Text();
        EXPECT_EQ(ReportCurrent(), current);
      }
      // Taking the beeps must also clear them: in MainMenuMovesAndSearches the beep of 'z' is
      // expected at the next wait and no longer at the one after.
      EXPECT_EQ(dev_.display.TakeBeeps() > 0, beeped);
      dev_.keyboard.Push(k);
    });
  }
};

TEST_F(MenusTest, InformationScreenShowsAndWaitsInItsInvisibleField) {
  At([this] {
    EXPECT_EQ(TextAt(1, 1, 2), "┌─");
    EXPECT_EQ(TextAt(25, 79, 2), "─┘");
    EXPECT_EQ(TextAt(2, 31, 20), "Hurtleyardvantoscope");
    EXPECT_EQ(TextAt(6, 3, 32), "Hurtleyardvantoscope is a comple");
    EXPECT_EQ(AttrAt(6, 3), MakeAttr(14, 3));
    EXPECT_EQ(AttrAt(6, 24), MakeAttr(15, 3));
    EXPECT_EQ(TextAt(20, 66, 5), "ENTER");
    EXPECT_EQ(AttrAt(20, 66), MakeAttr(14, 3, true));
    // Foreground and background are both 3, so text typed here cannot be seen; the cursor, checked
    // below at the same cell, still marks the field.
    EXPECT_EQ(AttrAt(22, 68), MakeAttr(3, 3));
    EXPECT_TRUE(dev_.display.cursor_visible());
    EXPECT_EQ(dev_.display.cursor_row(), 22);
    EXPECT_EQ(dev_.display.cursor_col(), 68);
    dev_.keyboard.Push(key::kEsc);
  });
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, InformationScreenKeys) {
  const struct {
    const char* name;
    std::vector<platform::Key> keys;
    bool reaches_menu;
  } kCases[] = {
      {"Esc", {key::kEsc}, false},
      {"Ctrl-Esc", {key::kCtrlEsc}, false},
      {"Enter", {key::kEnter}, true},
      {"a character, then Enter", {'x', key::kEnter}, true},
      {"Ctrl-Enter", {key::kCtrlEnter}, true},
      {"Ctrl-Enter after a character", {'q', key::kCtrlEnter}, true},
      {"Esc after a character, twice", {'q', key::kEsc, key::kEsc}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fixture's constructor resets the state once per test, but this loop runs the whole
    // program seven times. Files left open by the last run are closed because the next run opens
    // them itself.
    screen::ResetProgramWideState();
    CloseAll();
    // A marker to show whether the program sets the code: cases that reach the menu find kNone
    // there, the others still find 7 after the run.
    ACTION_CODE = data::Action{7};
    At([&] {
      EXPECT_TRUE(OnInfoScreen());
      for (platform::Key k : c.keys) dev_.keyboard.Push(k);
    });
    // Queued only when a second wait will come, since RunProgram requires that every queued step
    // has run.
    if (c.reaches_menu) {
      At([this] {
        EXPECT_EQ(ACTION_CODE, data::Action::kNone);
        EXPECT_TRUE(OnMainMenu()) << dev_.display.Text();
        EXPECT_FALSE(dev_.display.cursor_visible());
        EXPECT_EQ(MainCurrent(), 1);
        dev_.keyboard.Push(key::kEsc);
      });
    }
    EXPECT_EQ(RunProgram(), 0);
    if (!c.reaches_menu) {
      EXPECT_EQ(ACTION_CODE, data::Action{7});
    }
  }
}

TEST_F(MenusTest, UpOnTheInformationScreenKeepsItWaiting) {
  Then({key::kUp});
  At([this] {
    EXPECT_TRUE(OnInfoScreen());
    dev_.keyboard.Push(key::kEnter);
  });
  ExpectThenPress("main", 1, key::kEsc);
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, MainMenuScreen) {
  dev_.clock.SetDate({1991, 5, 5});
  Then({key::kEnter});
  At([this] {
    EXPECT_EQ(TextAt(2, 11, 3), "╔══");
    EXPECT_EQ(TextAt(25, 67, 3), "══╝");
    EXPECT_EQ(TextAt(4, 11, 2), "╟─");
    EXPECT_EQ(TextAt(3, 31, 20), "Hurtleyardvantoscope");
    EXPECT_EQ(AttrAt(3, 31), MakeAttr(14, 1));
    // The date takes 11 cells, the day without a leading zero, and blanks fill the field to 21.
    EXPECT_EQ(TextAt(7, 30, 21), "May 5, 1991          ");
    EXPECT_EQ(AttrAt(7, 30), MakeAttr(11, 1));
    std::string blocks;
    // The block takes several bytes in UTF-8, so the string is built by appending; TextAt counts
    // cells, here 37.
    for (int i = 0; i < 37; ++i) blocks += "█";
    EXPECT_EQ(TextAt(10, 23, 37), blocks);
    EXPECT_EQ(TextAt(18, 23, 37), blocks);
    EXPECT_EQ(TextAt(11, 23, 3), "██ ");
    // The box covers columns 23..59. Its black shadow fills columns 60 and 61 beside it and, on
    // row 19 below it, columns 25..61: two to the right and one down.
    EXPECT_EQ(TextAt(11, 60, 2), "██");
    EXPECT_EQ(AttrAt(11, 60), MakeAttr(0, 1));
    EXPECT_EQ(TextAt(19, 25, 37), blocks);
    EXPECT_EQ(AttrAt(19, 25), MakeAttr(0, 1));
    EXPECT_EQ(TextAt(21, 30, 23), "Use ↑↓ to Select Option");
    // TextAt gives the arrows as UTF-8, while the cells themselves hold the one-byte codes 24 and
    // 25.
    EXPECT_EQ(dev_.display.At(21, 34).ch, 24);
    EXPECT_EQ(dev_.display.At(21, 35).ch, 25);
    EXPECT_EQ(TextAt(22, 30, 22), "Press ENTER to Process");
    EXPECT_EQ(TextAt(24, 35, 11), "ESC to Exit");
    EXPECT_EQ(AttrAt(24, 35), MakeAttr(14, 1));
    EXPECT_EQ(MainCurrent(), 1);
    dev_.keyboard.Push(key::kCtrlEsc);
  });
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, MainMenuMovesAndSearches) {
  // With two items, Down from 2 wraps to 1 and Up from 1 wraps to 2. Both texts begin with A, so
  // 'a' or 'A' moves on to the other item; 'z' matches neither, so item 2 stays current and a beep
  // sounds.
  const struct {
    platform::Key k;
    int current_after;
    bool beeps;
  } kSteps[] = {
      {key::kDown, 2, false}, {key::kDown, 1, false},  {key::kUp, 2, false},
      {key::kLeft, 1, false}, {key::kRight, 2, false}, {'a', 1, false},
      {'A', 2, false},        {'z', 2, true},          {key::kHome, 1, false},
      {key::kEnd, 2, false},  {key::kTab, 1, false},
  };
  Then({key::kEnter});
  int current = 1;
  bool beeped = false;
  // The effect of a key shows only at the next wait, so each pass checks the outcome of the key
  // before it; the call after the loop checks the last one.
  for (const auto& s : kSteps) {
    ExpectThenPress("main", current, s.k, beeped);
    current = s.current_after;
    beeped = s.beeps;
  }
  ExpectThenPress("main", current, key::kEsc, beeped);
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, ReportMenuIsLeftBackToTheMainMenu) {
  Then({key::kEnter});
  ExpectThenPress("main", 1, key::kDown);
  ExpectThenPress("main", 2, key::kEnter);
  At([this] {
    EXPECT_EQ(TextAt(1, 23, 2), "╔═");
    EXPECT_EQ(TextAt(25, 56, 2), "═╝");
    EXPECT_EQ(TextAt(2, 30, 20), "Hurtleyardvantoscope");
    EXPECT_EQ(TextAt(5, 27, 26), "│  R E P O R T   M E N U │");
    EXPECT_EQ(TextAt(24, 31, 20), "ESC to Previous Menu");
    EXPECT_EQ(AttrAt(24, 31), MakeAttr(11, 5));
    EXPECT_EQ(ReportCurrent(), 1);
    dev_.keyboard.Push(key::kEsc);  // Esc returns to the main menu...
  });
  ExpectThenPress("main", 2, key::kCtrlEnter);  // ...Ctrl-Enter chooses...
  ExpectThenPress("report", 1, key::kCtrlEsc);  // ...Ctrl-Esc returns too
  ExpectThenPress("main", 2, key::kEsc);
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_FALSE(OnReportMenu());
}

TEST_F(MenusTest, AccidentTableIsLeftBackToTheMainMenu) {
  CreateAll();
  data::OPEN(data::INCIDENT);
  data::CLEAR(data::INCIDENT);
  INC::LNAME = "SMITHERS";
  data::ADD(data::INCIDENT);
  ASSERT_EQ(data::ERRORCODE(), 0);
  // The program opens the files itself, and opening a file that is already open gives an error.
  CloseAll();

  Then({key::kEnter});
  ExpectThenPress("main", 1, key::kEnter);
  At([this] {
    EXPECT_TRUE(Shows("SMITHERS")) << dev_.display.Text();
    dev_.keyboard.Push(key::kEsc);  // leaves the table, not the program
  });
  ExpectThenPress("main", 1, key::kEsc);
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, ReportMenuMovesWrapsAndSearches) {
  // From 3, 'c' finds item 4; then 'a' goes 1, 2, 3 and back to 1, passing over item 4. Left is
  // not simply the previous item: it gives 2 from 3 and also from 4.
  const struct {
    platform::Key k;
    int current_after;
  } kSteps[] = {
      {key::kUp, 4},  {key::kDown, 1},  {key::kDown, 2},  {key::kDown, 3},
      {'c', 4},       {'a', 1},         {'A', 2},         {'a', 3},
      {'a', 1},       {key::kRight, 2}, {key::kRight, 3}, {key::kLeft, 2},
      {key::kEnd, 4}, {key::kLeft, 2},  {key::kHome, 1},
  };
  Then({key::kEnter});
  ExpectThenPress("main", 1, key::kDown);
  ExpectThenPress("main", 2, key::kEnter);
  int current = 1;
  for (const auto& s : kSteps) {
    // `beeped` keeps its default, so each of these keys, wrapping ones included, must be silent.
    ExpectThenPress("report", current, s.k);
    current = s.current_after;
  }
  ExpectThenPress("report", current, key::kEsc);
  ExpectThenPress("main", 2, key::kEsc);
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, AReportPrintsAndItsItemStaysCurrent) {
  Then({key::kEnter});
  ExpectThenPress("main", 1, key::kDown);
  ExpectThenPress("main", 2, key::kEnter);
  ExpectThenPress("report", 1, key::kEnd);
  ExpectThenPress("report", 4, key::kEnter);
  // This step runs once the report is done and the menu waits again. No records were added, yet
  // something must be printed, and each take of the printer must be matched by a release.
  At([this] {
    EXPECT_GT(dev_.printer.bytes().size(), 0u);
    EXPECT_GE(dev_.printer.takes(), 1);
    EXPECT_EQ(dev_.printer.releases(), dev_.printer.takes());
    EXPECT_TRUE(OnReportMenu());
    EXPECT_EQ(ReportCurrent(), 4);
    dev_.keyboard.Push(key::kEsc);
  });
  ExpectThenPress("main", 2, key::kEsc);
  EXPECT_EQ(RunProgram(), 0);
}

TEST_F(MenusTest, DateIsShownAnewOnEveryPass) {
  dev_.clock.SetDate({1991, 12, 31});
  Then({key::kEnter});
  At([this] {
    EXPECT_EQ(TextAt(7, 30, 21), "December 31, 1991    ");
    // Both keys are pushed at once, so the main menu reads Enter without a wait in between and the
    // next step already finds the report menu.
    dev_.keyboard.Push({key::kDown, key::kEnter});
  });
  At([this] {
    EXPECT_TRUE(OnReportMenu());
    dev_.clock.SetDate({1992, 1, 1});
    dev_.keyboard.Push(key::kEsc);
  });
  At([this] {
    // The new date is two characters shorter than the old one, so the blanks also prove that
    // nothing of the old text is left.
    EXPECT_EQ(TextAt(7, 30, 21), "January 1, 1992      ");
    dev_.keyboard.Push(key::kEsc);
  });
  EXPECT_EQ(RunProgram(), 0);
}

}  // namespace
}  // namespace menus_test
