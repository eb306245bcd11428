// Menu fields (neighbours, letter search, choice) and bar fields over repeat
// groups, and a golden snapshot of the main-menu screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/text.h"
#include "tests/screen/fixture.h"

namespace screen {
namespace {

namespace key = platform::key;
using platform::Key;
using platform::MakeAttr;

// Drives menu and bar fields with queued keys and checks the item they end on, the key they hand
// back and the colours shown meanwhile. Both kinds start from a program variable: a menu finds its
// current item by the text in MENU_VAR, a bar by the number in BAR_INDEX. Choosing an item writes
// that variable, so successive calls of Work build on each other unless a test sets it again. The
// variable is shared by both menus and has room for the longest item text, 31 characters.
data::FixedText<32> MENU_VAR;

// In the golden picture these two appear as 1F and, with the blink bit, 9E.
constexpr Colour kItem = On(kWhite, kBlue);
constexpr Colour kCurrent = On(kYellow, kBlue).Blink();

// The groups save repeated lines: "SIDES" draws 22 rows from row 2, "BOX" 7 and "SHADOW" 8 from
// row 10. The dots in the texts are transparent cells, so the frame does not paint over its
// inside. The line at row 3 crosses "SIDES" and has to come out on top of it. Two pass-through
// fields come first, which makes the menu field 3.
constexpr Element kMainMenu[] = {
    Text(1, 1, "╔═{57}╗", On(kYellow, kBlue)),
    Repeat("SIDES", 2, 1, 22, 1),
    Text(2, 1, "║·{57}║", On(kYellow, kBlue)).In("SIDES"),
    Text(3, 1, "╟─{57}╢", On(kYellow, kBlue)),
    Text(24, 1, "╚═{57}╝", On(kYellow, kBlue)),
    Text(2, 21, "Hurtleyardvantoscope", On(kYellow, kBlue)),
    Display("DATE", 6, 20, D4, On(kLightCyan, kBlue)),
    Text(9, 13, "█{37}", On(kYellow, kBlue)),
    Text(17, 13, "█{37}", On(kYellow, kBlue)),
    Repeat("BOX", 10, 13, 7, 1),
    Text(10, 13, "██·{33}██", On(kYellow, kBlue)).In("BOX"),
    Repeat("SHADOW", 10, 50, 8, 1),
    Text(10, 50, "██", On(kBlack, kBlue)).In("SHADOW"),
    Text(18, 15, "█{37}", On(kBlack, kBlue)),
    Text(20, 20, "Use", On(kWhite, kBlue)),
    Text(20, 24, "↑↓", On(kYellow, kBlue)),
    Text(20, 27, "to Select Option", On(kWhite, kBlue)),
    Text(21, 20, "Press", On(kWhite, kBlue)),
    Text(21, 26, "ENTER", On(kYellow, kBlue)),
    Text(21, 32, "to Process", On(kWhite, kBlue)),
    Text(23, 25, "ESC", On(kYellow, kBlue)),
    Text(23, 29, "to Exit", On(kWhite, kBlue)),
    Pass(6, 41),
    Pass(6, 41),
    Menu(6, 41, MENU_VAR),
    Item(11, 18, "Accidents Entry and Review", kItem).Selected(kCurrent),
    Item(14, 22, "Accident Reporting", kItem).Selected(kCurrent),
};
// 24 rows by 59 columns; after the start-up blanking it opens at row 2, column 11, which the
// golden picture depends on.
constexpr ScreenDecl kMainMenuScreen{24, 59, On(kWhite, kBlue), kMainMenu};

// The items are staggered in rows and columns, which gives Left and Right different targets from
// those of Up and Down. The menu is field 3 here as well, so Work serves both screens.
constexpr Element kReportMenu[] = {
    Pass(24, 29),
    Pass(24, 29),
    Menu(24, 29, MENU_VAR),
    Item(9, 3, "Accidents by Employee Last Name", kItem).Selected(kCurrent),
    Item(10, 6, "Accidents by Employee ID", kItem).Selected(kCurrent),
    Item(11, 10, "Accidents by Date", kItem).Selected(kCurrent),
    Item(13, 9, "Caregivers by Name", kItem).Selected(kCurrent),
};
constexpr ScreenDecl kReportMenuScreen{25, 35, On(kWhite, kMagenta),
                                       kReportMenu};

// Must match the item texts above in wording and order, since a test makes item n current by
// assigning the text at n - 1.
constexpr const char* kMainItems[] = {"Accidents Entry and Review",
                                      "Accident Reporting"};
constexpr const char* kReportItems[] = {
    "Accidents by Employee Last Name", "Accidents by Employee ID",
    "Accidents by Date", "Caregivers by Name"};

class MenuTest : public ScreenTest {
 protected:
  // A blank variable names no item, so the menu starts on item 1.
  MenuTest() { MENU_VAR = ""; }
  // Works the menu (field 3) once with `keys`; returns the chosen item.
  int Work(std::vector<Key> keys) {
    // Queued before ACCEPT runs. With an empty list the keys have to come from an on-empty
    // callback.
    for (Key k : keys) dev_.keyboard.Push(k);
    // Going to the field again makes each call start from the item that MENU_VAR names at that
    // moment.
    GOTO_FIELD(3);
    ACCEPT();
    // CHOICE is 0 when the field ended without a choice, for example by Esc or an armed key.
    return CHOICE();
  }
};

TEST_F(MenuTest, MainMenuSnapshot) {
  BLANK_AREA({1, 1, 25, 80});  // the start-up blanking: the anchor row 1
  OPEN_SCREEN open(kMainMenuScreen);
  // Display fields open as blanks, so the date must be put in before the picture is taken.
  DISPLAY("DATE", platform::Date{1991, 5, 5});
  GOTO_FIELD(3);
  // The picture is taken while the menu waits, as the current item has its blinking colour only
  // then; Enter afterwards lets ACCEPT return.
  dev_.keyboard.set_on_empty([&] {
    // Each line holds the row number, the 80 cells and then runs of columns with their colour in
    // hexadecimal. In row 12, 28-53:9E is the current item, and 60-61:10 the shadow beside the
    // box.
    const char* kGolden =
        R"(01|                                                                                | 1-80:07
02|          ╔═════════════════════════════════════════════════════════╗           | 1-10:07 11-69:1E 70-80:07
03|          ║                   Hurtleyardvantoscope                  ║           | 1-10:07 11:1E 12-30:1F 31-50:1E 51-68:1F 69:1E 70-80:07
04|          ╟─────────────────────────────────────────────────────────╢           | 1-10:07 11-69:1E 70-80:07
05|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
06|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
07|          ║                  May 5, 1991                            ║           | 1-10:07 11:1E 12-29:1F 30-50:1B 51-68:1F 69:1E 70-80:07
08|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
09|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
10|          ║           █████████████████████████████████████         ║           | 1-10:07 11:1E 12-22:1F 23-59:1E 60-68:1F 69:1E 70-80:07
11|          ║           ██                                 ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
12|          ║           ██   Accidents Entry and Review    ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-27:1F 28-53:9E 54-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
13|          ║           ██                                 ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
14|          ║           ██                                 ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
15|          ║           ██       Accident Reporting        ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
16|          ║           ██                                 ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
17|          ║           ██                                 ████       ║           | 1-10:07 11:1E 12-22:1F 23-24:1E 25-57:1F 58-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
18|          ║           ███████████████████████████████████████       ║           | 1-10:07 11:1E 12-22:1F 23-59:1E 60-61:10 62-68:1F 69:1E 70-80:07
19|          ║             █████████████████████████████████████       ║           | 1-10:07 11:1E 12-24:1F 25-61:10 62-68:1F 69:1E 70-80:07
20|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
21|          ║                  Use ↑↓ to Select Option                ║           | 1-10:07 11:1E 12-33:1F 34-35:1E 36-68:1F 69:1E 70-80:07
22|          ║                  Press ENTER to Process                 ║           | 1-10:07 11:1E 12-35:1F 36-40:1E 41-68:1F 69:1E 70-80:07
23|          ║                                                         ║           | 1-10:07 11:1E 12-68:1F 69:1E 70-80:07
24|          ║                       ESC to Exit                       ║           | 1-10:07 11:1E 12-34:1F 35-37:1E 38-68:1F 69:1E 70-80:07
25|          ╚═════════════════════════════════════════════════════════╝           | 1-10:07 11-69:1E 70-80:07
cursor hidden
)";
    EXPECT_EQ(dev_.display.Snapshot(), kGolden);
    Keys({key::kEnter});
  });
  ACCEPT();
  EXPECT_EQ(CHOICE(), 1);
  // The anchor is the chosen item: declared at row 11, column 18 in a window at row 2, column 11,
  // it lies at 11 + 1 = 12 and 18 + 10 = 28, and its text is 26 characters long.
  EXPECT_EQ(ANCHOR().row, 12);
  EXPECT_EQ(ANCHOR().col, 28);
  EXPECT_EQ(ANCHOR().width, 26);
}

TEST_F(MenuTest, NeighboursOfBothMenus) {
  // The last four numbers are the items reached by one key. From item 4 of the report menu, in
  // column 9, Left reaches item 2 in column 6 and Right item 3 in column 10. With two items, as in
  // the main menu, every direction leads to the other one.
  struct Case {
    const ScreenDecl* screen;
    const char* const* items;
    int item;
    int up, down, left, right;
  } cases[] = {
      {&kMainMenuScreen, kMainItems, 1, 2, 2, 2, 2},
      {&kMainMenuScreen, kMainItems, 2, 1, 1, 1, 1},
      {&kReportMenuScreen, kReportItems, 1, 4, 2, 2, 2},
      {&kReportMenuScreen, kReportItems, 2, 1, 3, 1, 3},
      {&kReportMenuScreen, kReportItems, 3, 2, 4, 2, 2},
      {&kReportMenuScreen, kReportItems, 4, 3, 1, 2, 3},
  };
  for (const Case& c : cases) {
    OPEN_SCREEN open(*c.screen);
    // Has to stay in the same order as `want` below, since one index walks both.
    const Key dirs[] = {key::kUp, key::kDown, key::kLeft, key::kRight};
    const int want[] = {c.up, c.down, c.left, c.right};
    for (int d = 0; d < 4; ++d) {
      // Set anew for each direction, because the Enter of the previous round stored its own choice
      // here.
      MENU_VAR = c.items[c.item - 1];
      EXPECT_EQ(Work({dirs[d], key::kEnter}), want[d])
          << "item " << c.item << " " << platform::KeyName(dirs[d]);
    }
  }
}

TEST_F(MenuTest, LetterSearchStartsAfterTheCurrentItem) {
  {
    OPEN_SCREEN open(kMainMenuScreen);
    // The blank variable makes item 1 current. Both items start with A, and the search begins
    // after the current one, so it finds item 2.
    EXPECT_EQ(Work({'a', key::kEnter}), 2);
    // From item 2 the search wraps round to item 1, and upper or lower case makes no difference.
    EXPECT_EQ(Work({'A', key::kEnter}), 1);  // the variable holds item 2
    EXPECT_EQ(Work({'a', 'a', key::kEnter}), 1);
    int beeps = Beeps();
    // No item starts with x: the key beeps, the current item stays, and Enter chooses it.
    EXPECT_EQ(Work({'x', key::kEnter}), 1);
    EXPECT_EQ(Beeps() - beeps, 1);
  }
  OPEN_SCREEN open(kReportMenuScreen);
  // MENU_VAR still holds a main-menu text that matches no item here, so the search starts from
  // item 1 and reaches "Caregivers by Name".
  EXPECT_EQ(Work({'c', key::kEnter}), 4);
  EXPECT_EQ(Work({'a', key::kEnter}), 1);
  // The second letter goes on from where the first one stopped: 1 to 2, then 2 to 3.
  EXPECT_EQ(Work({'a', 'a', key::kEnter}), 3);
}

TEST_F(MenuTest, TheVariableNamesTheCurrentItemAndReceivesTheChoice) {
  OPEN_SCREEN open(kReportMenuScreen);
  MENU_VAR = "Accidents by Date";
  dev_.keyboard.set_on_empty([&] {
    // Item 3 current: selected colour; the others normal.
    EXPECT_EQ(AttrAt(open.row() + 10, open.col() + 9),
              MakeAttr(kYellow, kBlue, true));
    // Item 1, declared at row 9, column 3.
    EXPECT_EQ(AttrAt(open.row() + 8, open.col() + 2), MakeAttr(kWhite, kBlue));
    Keys({key::kEnter});
  });
  EXPECT_EQ(Work({}), 3);
  // Removes the callback; the calls below bring their own keys.
  dev_.keyboard.set_on_empty(nullptr);
  EXPECT_EQ(MENU_VAR.trimmed(), "Accidents by Date");
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(NEXT_FIELD(), 4);
  // Home goes to item 1, Tab to 2, Shift-Tab back to 1, and the second Shift-Tab wraps round to 4.
  EXPECT_EQ(Work({key::kHome, key::kTab, key::kShiftTab, key::kShiftTab,
                  key::kEnter}),
            4);
  // End goes to item 4, from where Tab wraps round to 1.
  EXPECT_EQ(Work({key::kEnd, key::kTab, key::kEnter}), 1);
}

TEST_F(MenuTest, EscArmedKeysAndCompleteMode) {
  OPEN_SCREEN open(kMainMenuScreen);
  // Esc: backward without a choice; no earlier field was worked: field 1.
  EXPECT_EQ(Work({key::kDown, key::kEsc}), 0);
  EXPECT_EQ(LAST_FIELD(), 1);
  EXPECT_EQ(LAST_KEY(), key::kEsc);
  // With an argument CHOICE asks about a particular field, here the menu that Esc has left.
  EXPECT_EQ(CHOICE(3), 0);
  // An armed key ends the field without a choice; the variable is kept,
  // and STORE_FIELDS then complete mode choose the item that was current.
  ARM_KEY();
  ARM_KEY(key::kCtrlEnter);
  // The variable is still blank, so Down leads from item 1 to item 2. The armed key then ends the
  // field there without storing that text.
  EXPECT_EQ(Work({key::kDown, key::kCtrlEnter}), 0);
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(LAST_KEY(), key::kCtrlEnter);
  EXPECT_TRUE(MENU_VAR.blank());
  // Writes the menu's own copy, which names item 2, into the variable.
  STORE_FIELDS();
  // Must come before complete mode is started, because going to the field that returned last would
  // end it again.
  GOTO_FIELD(kThisField);
  GOTO_FIELD();
  ACCEPT();
  EXPECT_EQ(CHOICE(), 2);
  EXPECT_EQ(dev_.keyboard.pending(), 0u);
  // Other keys beep.
  int beeps = Beeps();
  EXPECT_EQ(Work({key::kPgDn, key::kEnter}), 2);
  EXPECT_EQ(Beeps() - beeps, 1);
}

// ------------------------------------------------------------ bar fields

uint8_t BAR_INDEX = 1;

// Items start at rows 3, 5, 7 and 9, and BAR_INDEX says which of them the bar and "NAME" refer to.
// The bar covers two rows of ten columns and encloses the name. Its back-to field is the
// pass-through field 2.
constexpr Element kTable[] = {
    Pass(1, 1),  // EXIT_GATE
    Pass(1, 1),  // BAR_GATE
    Repeat("ITEMS", 3, 2, 4, 2).Index(BAR_INDEX),
    Bar(3, 2, 2, 10).In("ITEMS").BackTo(kPreviousField),
    Display("NAME", 3, 3, 8, On(kBlue, kLightGrey)).In("ITEMS"),
};
constexpr ScreenDecl kTableScreen{12, 20, On(kBlue, kLightGrey), kTable};

class BarTest : public ScreenTest {
 protected:
  // The index is a global that DISPLAY and the bar both use, so each test starts from item 1.
  BarTest() { BAR_INDEX = 1; }
  // Fills the first `n` of the four items.
  void Fill(int n) {
    // DISPLAY writes to the item the index names, so the loop moves the index through the page.
    // Items after the first `n` are written blank, which makes the bar pass over them.
    for (int k = 1; k <= 4; ++k) {
      BAR_INDEX = static_cast<uint8_t>(k);
      DISPLAY("NAME", k <= n ? "name " + std::to_string(k) : "");
    }
    // Leaves the index on item 1; a test that wants another start has to set it after Fill.
    BAR_INDEX = 1;
  }
  // Works the bar with `keys`; returns the index afterwards.
  int Work(std::vector<Key> keys) {
    for (Key k : keys) dev_.keyboard.Push(k);
    GOTO_FIELD(3);
    ACCEPT();
    // The bar stores its position here when it returns with a key, but not after a backward move.
    return BAR_INDEX;
  }
};

TEST_F(BarTest, MovesWithinThePageAndHandsKeysBack) {
  OPEN_SCREEN open(kTableScreen);
  Fill(4);
  // Keys that move inside the page are used up by the bar, while others end it and come back in
  // LAST_KEY. So Down on item 3 would move to 4, but Down on item 4 is handed back with the index
  // still 4, which lets a caller turn the page.
  struct Case {
    int start;
    std::vector<Key> keys;
    Key returned;
    int index;
  } cases[] = {
      {1, {key::kDown, key::kDown, key::kEnter}, key::kEnter, 3},
      {4, {key::kDown}, key::kDown, 4},
      {1, {key::kUp}, key::kUp, 1},
      {3, {key::kUp, key::kPgDn}, key::kPgDn, 2},
      {4, {key::kTab}, key::kTab, 4},
      {2, {key::kShiftTab, 'x'}, 'x', 1},
      {3, {key::kHome, key::kIns}, key::kIns, 1},
      {1, {key::kEnd, key::kDel}, key::kDel, 4},
      {2,
       {key::kRight, key::kLeft, key::kLeft, key::kRight, key::kCtrlPgUp},
       key::kCtrlPgUp,
       2},
      {0, {key::kBackspace}, key::kBackspace, 1},  // 0: start on item 1
      {9, {key::kCtrlPgDn}, key::kCtrlPgDn, 1},
  };
  for (const Case& c : cases) {
    // Start values outside 1 to 4, such as 0 and 9, make the bar begin on item 1.
    BAR_INDEX = static_cast<uint8_t>(c.start);
    EXPECT_EQ(Work(c.keys), c.index) << c.start;
    EXPECT_EQ(LAST_KEY(), c.returned) << c.start;
    EXPECT_EQ(LAST_FIELD(), 3);
  }
}

TEST_F(BarTest, BarShowsSelectedColourAndIsTheAnchor) {
  OPEN_SCREEN open(kTableScreen);
  Fill(2);
  BAR_INDEX = 2;
  const int row2 = open.row() + 4;  // item 2: window row 5
  dev_.keyboard.set_on_empty([&] {
    // The reverse of the colour beneath the bar's first cell, over 2 x 10.
    EXPECT_EQ(AttrAt(row2, open.col() + 1), MakeAttr(kLightGrey, kBlue));
    EXPECT_EQ(AttrAt(row2 + 1, open.col() + 10), MakeAttr(kLightGrey, kBlue));
    // One column to the right of the bar, where the window keeps its colours.
    EXPECT_EQ(AttrAt(row2, open.col() + 11), MakeAttr(kBlue, kLightGrey));
    EXPECT_EQ(ANCHOR().row, row2);
    EXPECT_EQ(ANCHOR().col, open.col() + 1);
    EXPECT_EQ(ANCHOR().width, 10);
    Keys({key::kEnter});
  });
  Work({});
  // After the return the colours beneath the bar are back, and the name was never overwritten.
  EXPECT_EQ(AttrAt(row2, open.col() + 1), MakeAttr(kBlue, kLightGrey));
  EXPECT_EQ(Row(row2, open.col() + 2, 6), "name 2");
}

TEST_F(BarTest, BlankItemsArePassedOver) {
  OPEN_SCREEN open(kTableScreen);
  Fill(2);
  // Down on the last filled item passes over the blanks and returns with
  // Down at the last item, a blank one...
  BAR_INDEX = 2;
  // Items 3 and 4 are blank, so Down finds nothing to stop on and is handed back with the index at
  // 4.
  EXPECT_EQ(Work({key::kDown}), 4);
  EXPECT_EQ(LAST_KEY(), key::kDown);
  // ...and the next time the bar starts on item 1.
  EXPECT_EQ(Work({key::kEnter}), 1);
  BAR_INDEX = 2;
  EXPECT_EQ(Work({key::kTab}), 4);
  EXPECT_EQ(LAST_KEY(), key::kTab);
  // The index still names blank item 4, so the bar starts on item 1; End then stops at the last
  // filled item, not at the last position.
  EXPECT_EQ(Work({key::kEnd, key::kEnter}), 2);
  // A blank item in the middle is passed over in both directions.
  BAR_INDEX = 3;
  // Blanks item 3 and, with the next two lines, fills item 4, leaving a single gap between items 2
  // and 4.
  DISPLAY("NAME", "");
  BAR_INDEX = 4;
  DISPLAY("NAME", "last");
  BAR_INDEX = 2;
  EXPECT_EQ(Work({key::kDown, key::kEnter}), 4);
  EXPECT_EQ(Work({key::kUp, key::kEnter}), 2);
}

TEST_F(BarTest, EmptyPageReturnsWithoutReadingAKey) {
  OPEN_SCREEN open(kTableScreen);
  Fill(0);
  Keys({'q'});
  // Gives LAST_KEY a known value. On an empty page the bar returns at once, so both 'q' and the
  // index 2 must come through unchanged.
  READ_KEY();
  BAR_INDEX = 2;
  EXPECT_EQ(Work({}), 2);
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(LAST_KEY(), Key{'q'});
}

TEST_F(BarTest, BackwardMovesLeaveTheIndexAlone) {
  OPEN_SCREEN open(kTableScreen);
  Fill(4);
  BAR_INDEX = 3;
  // Up moves the bar to item 2, but Esc gives that move up: the index keeps the 3 it had on entry.
  EXPECT_EQ(Work({key::kUp, key::kEsc}), 3);
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(LAST_KEY(), key::kEsc);
  BAR_INDEX = 2;
  // The first Shift-Tab moves from item 2 to item 1. The second has no item before it and becomes
  // a backward move to field 2, whereas Up on item 1 is handed back by the bar itself.
  EXPECT_EQ(Work({key::kShiftTab, key::kShiftTab}), 2);
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(LAST_KEY(), key::kShiftTab);
  int beeps = Beeps();
  // F5 is not armed, so it is refused with a beep and the bar waits for the next key.
  EXPECT_EQ(Work({key::F(5), key::kEnter}), 2);
  EXPECT_EQ(Beeps() - beeps, 1);
}

TEST_F(BarTest, CompleteModeReturnsAsEnterWithoutAKey) {
  OPEN_SCREEN open(kTableScreen);
  Fill(3);
  BAR_INDEX = 3;
  // The field is chosen first and complete mode started second. The bar then returns on item 3,
  // which is filled, and reports kNone because no key was read.
  GOTO_FIELD(3);
  GOTO_FIELD();
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(LAST_KEY(), key::kNone);
  EXPECT_EQ(BAR_INDEX, 3);
  EXPECT_EQ(dev_.keyboard.keys_read(), 0);
}

TEST_F(BarTest, ScrollAreaKeepsColoursOfUncoveredRows) {
  OPEN_SCREEN open(kTableScreen);
  Fill(4);
  // The rectangle of the bar on item 1, two rows high. Raising it to 8 makes it cover all four
  // items.
  platform::Rect area = FIELD_RECT(3);
  EXPECT_EQ(area.height, 2);
  area.height = 8;
  // A positive count moves the contents up: "name 2" goes from the third row to the first, and the
  // last two rows become blank but keep their colour.
  SCROLL_AREA(area, 2);
  EXPECT_EQ(Row(area.row, area.col + 1, 6), "name 2");
  EXPECT_EQ(Row(area.row + 6, area.col + 1, 6), "      ");
  EXPECT_EQ(AttrAt(area.row + 6, area.col + 1), MakeAttr(kBlue, kLightGrey));
  // A negative count moves them down again. "name 1" was pushed out by the first scroll, so the
  // top rows are now blank.
  SCROLL_AREA(area, -2);
  EXPECT_EQ(Row(area.row + 2, area.col + 1, 6), "name 2");
  EXPECT_EQ(Row(area.row, area.col + 1, 6), "      ");
}

}  // namespace
}  // namespace screen
