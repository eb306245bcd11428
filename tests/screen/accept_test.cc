// ACCEPT: the order fields are worked in, backward moves, armed keys,
// complete mode and the editing keys of an entry field.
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

// Drives ACCEPT with keys queued on the test keyboard and checks which field returns, with which
// key, and what ends up in the variables. A test opens a screen, may choose a field with
// GOTO_FIELD, queues keys and calls ACCEPT. SHOW_FIELDS first copies the variables into the
// fields; a completed entry field writes its copy back. Declared positions count from 1, so row 2,
// column 3 of a window lies at open.row() + 1, open.col() + 2. The variables have static storage
// because the constexpr declarations refer to them, so their values outlast a single test.
data::FixedText<10> A, B;
data::FixedText<5> TIME;

// The trailing numbers are the field numbers that GOTO_FIELD and LAST_FIELD use, so inserting an
// element renumbers what the tests expect. A stands behind fields 2 and 5, and B behind 3 and 4;
// storing one field therefore changes the variable of its partner.
constexpr Element kForm[] = {
    Pass(1, 1),                             // 1
    Entry(2, 3, S10, A, On(kBlack, kCyan))  // 2
        .Selected(On(kWhite, kRed)),
    Entry(3, 3, S10, B, On(kBlack, kCyan)),      // 3
    Pass(4, 3, B),                               // 4
    Entry(5, 3, S10, A).BackTo(kPreviousField),  // 5
    KeyWait(6, 3),                               // 6
    Entry(7, 3, T1, TIME),                       // 7
};
constexpr ScreenDecl kFormScreen{10, 40, On(kWhite, kBlue), kForm};

class AcceptTest : public ScreenTest {
 protected:
  // Blanks the shared variables, since a previous test may have stored text in them.
  AcceptTest() {
    A = "";
    B = "";
    TIME = "";
  }
};

TEST_F(AcceptTest, PassThroughFieldOneReturnsAtOnceKeepingTheLastKey) {
  Keys({'q'});
  // Reading 'q' first gives LAST_KEY a known value, so the test can tell that field 1 left it
  // alone. This read is also the single one that keys_read() counts at the end.
  READ_KEY();
  OPEN_SCREEN open(kFormScreen);
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 1);
  EXPECT_EQ(LAST_KEY(), Key{'q'});
  EXPECT_EQ(NEXT_FIELD(), 2);
  EXPECT_EQ(dev_.keyboard.keys_read(), 1);
}

// The checks made during editing run in the on-empty callback, which is called once ACCEPT has
// used up "hi" and wants another key. Enter has to be queued there, or the field would never
// finish.
TEST_F(AcceptTest, EnterStoresTheTextAndReturnsWithTheNextFieldFollowing) {
  OPEN_SCREEN open(kFormScreen);
  GOTO_FIELD(2);
  dev_.keyboard.Type("hi");
  dev_.keyboard.set_on_empty([&] {
    // While editing: the selected colour, the cursor after "hi".
    EXPECT_EQ(AttrAt(open.row() + 1, open.col() + 2), MakeAttr(kWhite, kRed));
    EXPECT_TRUE(dev_.display.cursor_visible());
    // The field starts at open.col() + 2, and two typed characters move the cursor on to + 4.
    EXPECT_EQ(dev_.display.cursor_col(), open.col() + 4);
    Keys({key::kEnter});
  });
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(LAST_KEY(), key::kEnter);
  EXPECT_EQ(NEXT_FIELD(), 3);
  EXPECT_EQ(A.view(), "hi        ");
  // Once the field is done it goes back from its selected colour to its normal one, and the cursor
  // is hidden again.
  EXPECT_EQ(AttrAt(open.row() + 1, open.col() + 2), MakeAttr(kBlack, kCyan));
  EXPECT_FALSE(dev_.display.cursor_visible());
  EXPECT_EQ(ANCHOR().row, open.row() + 1);
  EXPECT_EQ(ANCHOR().width, 10);
}

// The first Esc undoes the typing and stays in the field; a second one, with nothing left to undo,
// moves backward. The callback runs once before each Esc, so step ends at 2.
TEST_F(AcceptTest, EscRestoresTheTextThenMovesBackward) {
  OPEN_SCREEN open(kFormScreen);
  A = "old";
  // Gives field 2 its copy of "old", the text that Esc brings back.
  SHOW_FIELDS();
  GOTO_FIELD(2);
  dev_.keyboard.Type("new");
  int step = 0;
  dev_.keyboard.set_on_empty([&] {
    // The increment happens on every call: the first call sees 0 and leaves 1, the second sees 1,
    // leaves 2 and goes on to the checks below.
    if (step++ == 0) {
      Keys({key::kEsc});
      return;
    }
    // Still in the field, the old text back, the cursor on its first cell.
    EXPECT_EQ(Row(open.row() + 1, open.col() + 2, 3), "old");
    EXPECT_EQ(dev_.display.cursor_col(), open.col() + 2);
    if (step == 2) Keys({key::kEsc});
  });
  ACCEPT();
  // No earlier field carries a worked mark: field 1 (pass-through) returns.
  EXPECT_EQ(LAST_FIELD(), 1);
  EXPECT_EQ(LAST_KEY(), key::kEsc);
  EXPECT_EQ(A.view(), "old       ");
  EXPECT_EQ(step, 2);
}

TEST_F(AcceptTest, BackwardMovesFollowWorkedMarksAndBackToFields) {
  OPEN_SCREEN open(kFormScreen);
  // Up from the first entry after pass-through field 1 returns field 1.
  GOTO_FIELD(2);
  Keys({key::kUp});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 1);
  EXPECT_EQ(LAST_KEY(), key::kUp);

  // Work 2 and 3, then Up from 3 goes to 2 (worked), typed text dropped.
  GOTO_FIELD(2);
  // Enter completes field 2 and gives it the worked mark that the next backward move looks for.
  Keys({'x', key::kEnter});
  ACCEPT();
  // One ACCEPT uses all three keys: 'y' goes into field 3, Up drops it and moves to field 2, and
  // Enter completes that field. Hence LAST_FIELD is 2 and B stays blank.
  Keys({'y', key::kUp, key::kEnter});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(B.view(), std::string(10, ' '));

  // Field 5's back-to field is the pass-through field 4, which returns.
  GOTO_FIELD(5);
  Keys({key::kUp});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 4);
  EXPECT_EQ(LAST_KEY(), key::kUp);

  // A forward GOTO_FIELD clears the marks it jumps over: from 1 to 6, Esc
  // in the key-wait field passes over 2 and 3 to field 1.
  GOTO_FIELD(1);
  ACCEPT();
  GOTO_FIELD(6);
  Keys({key::kEsc});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 1);
  // Each backward move in this test found a field to go to, so none was refused with a beep.
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(AcceptTest, BackwardFromFieldOneBeeps) {
  constexpr static Element kOne[] = {Entry(1, 1, S10, A), Pass(2, 1)};
  constexpr static ScreenDecl kOneScreen{3, 20, On(kWhite, kBlue), kOne};
  OPEN_SCREEN open(kOneScreen);
  // Up has nowhere to go and is refused, but the same ACCEPT carries on in the field and takes 'z'
  // and Enter.
  Keys({key::kUp, 'z', key::kEnter});
  ACCEPT();
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(LAST_FIELD(), 1);
  EXPECT_EQ(A.view(), "z         ");
}

TEST_F(AcceptTest, ArmedKeyStoresTheTypedTextAndReturnsWithThatKey) {
  OPEN_SCREEN open(kFormScreen);
  // Without an argument ARM_KEY empties the list, so the calls that follow start from nothing.
  ARM_KEY();
  ARM_KEY(key::kCtrlEnter);
  // Two arguments arm a range: F3 is never named, yet it ends field 3 below.
  ARM_KEY(key::F(2), key::F(4));
  GOTO_FIELD(2);
  Keys({'a', 'b', key::kCtrlEnter});
  ACCEPT();
  EXPECT_EQ(LAST_KEY(), key::kCtrlEnter);
  EXPECT_EQ(A.view(), "ab        ");
  // No GOTO_FIELD is needed here, as field 2 has returned and ACCEPT goes on to field 3.
  Keys({'c', key::F(3)});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(LAST_KEY(), key::F(3));
  EXPECT_EQ(B.view(), "c         ");
}

TEST_F(AcceptTest, ArmedKeyListHoldsSixteenEntries) {
  ARM_KEY();
  // Arms Alt-A to Alt-P, since 'A' + 15 is 'P'. That fills the list, and the seventeenth key is
  // left out without disturbing the sixteen before it.
  for (int i = 0; i < 16; ++i) ARM_KEY(key::Alt('A' + i));
  ARM_KEY(key::kCtrlEsc);
  EXPECT_TRUE(IS_ARMED(key::Alt('P')));
  EXPECT_FALSE(IS_ARMED(key::kCtrlEsc));
  ARM_KEY();
  EXPECT_FALSE(IS_ARMED(key::Alt('A')));
}

TEST_F(AcceptTest, CompleteModeWorksEveryFieldWithoutKeys) {
  OPEN_SCREEN open(kFormScreen);
  A = "alpha";
  B = "beta";
  TIME = " 9:30";
  SHOW_FIELDS();
  A = "changed";  // the fields complete with what they show
  GOTO_FIELD(1);
  // GOTO_FIELD without an argument starts complete mode, in which ACCEPT finishes fields with the
  // text they already show.
  GOTO_FIELD();
  EXPECT_EQ(LAST_KEY(), key::kNone);
  std::vector<int> returned;
  // One ACCEPT returns per field, even for entry and key-wait fields that would otherwise wait for
  // a key.
  for (int i = 0; i < 7; ++i) {
    ACCEPT();
    returned.push_back(LAST_FIELD());
    EXPECT_EQ(LAST_KEY(), key::kNone);
  }
  EXPECT_EQ(returned, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // Fields 2 and 5 both showed "alpha", so each of them stores it over "changed".
  EXPECT_EQ(A.view(), "alpha     ");
  EXPECT_EQ(TIME.view(), " 9:30");
  EXPECT_EQ(dev_.keyboard.keys_read(), 0);
  // It ended after the last field: the next ACCEPT waits for keys again,
  // in the last field since the next field lies beyond it.
  Keys({key::kEnter});
  ACCEPT();
  EXPECT_EQ(dev_.keyboard.keys_read(), 1);
  EXPECT_EQ(LAST_FIELD(), 7);
}

TEST_F(AcceptTest, GotoTheLastReturnedFieldEndsCompleteMode) {
  OPEN_SCREEN open(kFormScreen);
  GOTO_FIELD(1);
  ACCEPT();
  GOTO_FIELD();
  // Field 1 was the last to return, so going to it again ends complete mode. Were the mode still
  // on, field 2 would complete by itself and keys_read() would stay 0.
  GOTO_FIELD(kThisField);
  Keys({key::kEnter});
  ACCEPT();  // field 1 is pass-through: returns
  ACCEPT();  // field 2 waits for Enter
  EXPECT_EQ(dev_.keyboard.keys_read(), 1);
}

TEST_F(AcceptTest, RequiredBlankFieldFlashesAndEndsCompleteMode) {
  constexpr static Element kReq[] = {
      Pass(1, 1), Entry(2, 1, S10, A).Attributes(kRequired), Pass(3, 1)};
  constexpr static ScreenDecl kReqScreen{4, 20, On(kWhite, kBlue), kReq};
  OPEN_SCREEN open(kReqScreen);
  SHOW_FIELDS();
  GOTO_FIELD();
  // Returns the pass-through field 1; the required field 2 is only reached by the next ACCEPT.
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 1);
  bool flashed_then_waited = false;
  // Complete mode reads no keys, so this callback can only run if the blank field has stopped to
  // wait for input.
  dev_.keyboard.set_on_empty([&] {
    flashed_then_waited = true;
    Keys({'k', key::kEnter});
  });
  ACCEPT();
  EXPECT_TRUE(flashed_then_waited);
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(A.view(), "k         ");
  // This Enter is bait: it must still be pending after field 3 returns.
  Keys({key::kEnter});
  ACCEPT();  // complete mode is over: field 3 returns, no key read
  EXPECT_EQ(LAST_FIELD(), 3);
  EXPECT_EQ(dev_.keyboard.pending(), 1u);
}

TEST_F(AcceptTest, InvalidTimeIsRefusedAndEditingGoesOn) {
  OPEN_SCREEN open(kFormScreen);
  GOTO_FIELD(7);
  dev_.keyboard.Type("25:00");
  // The first Enter is refused with a beep because hour 25 does not exist. Home then takes the
  // cursor back so that "09" overwrites "25", giving "09:00", which is stored and shown as "
  // 9:00".
  Keys({key::kEnter, key::kHome});
  dev_.keyboard.Type("09");
  Keys({key::kEnter});
  ACCEPT();
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(LAST_FIELD(), 7);
  EXPECT_EQ(TIME.view(), " 9:00");
  EXPECT_EQ(Row(open.row() + 6, open.col() + 2, 5), " 9:00");
}

TEST_F(AcceptTest, KeyWaitReturnsAnyOtherKeyAndRestoresItsPrompt) {
  constexpr static Element kWait[] = {Pass(1, 1),
                                      KeyWait(2, 2, "?>", On(kYellow, kRed))};
  constexpr static ScreenDecl kWaitScreen{3, 20, On(kWhite, kBlue), kWait};
  OPEN_SCREEN open(kWaitScreen);
  GOTO_FIELD(2);
  dev_.keyboard.set_on_empty([&] {
    // The prompt is only on the screen while the field waits, so it is checked here; after ACCEPT
    // the two cells are blank again.
    EXPECT_EQ(Row(open.row() + 1, open.col() + 1, 2), "?>");
    Keys({key::kPgDn});
  });
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(LAST_KEY(), key::kPgDn);
  EXPECT_EQ(Row(open.row() + 1, open.col() + 1, 2), "  ");
  // The next field is simply one more than the last, even though this screen has only two.
  EXPECT_EQ(NEXT_FIELD(), 3);
}

// The editing keys, each case from a field of width 10 holding `start`, in
// overwrite mode unless `insert`.
TEST_F(AcceptTest, EditingKeys) {
  // For example, "one two three" is cut to "one two th" by the width of 10. Ctrl-Right and 'T'
  // give "one Two th", Ctrl-Right and 'H' give "one Two Hh", and Ctrl-Left returns to that word
  // for 'W': "one Two Wh". Tab goes from the first cell to the ninth and then past the tenth,
  // where a typed character is refused with a beep.
  struct Case {
    const char* name;
    const char* start;
    std::vector<Key> keys;
    // Expected text without trailing blanks, as the comparison trims the variable.
    const char* stored;
    int beeps;
    // Comes before `insert`, so an insert case without attributes has to spell out a 0 here.
    uint8_t attrs = 0;
    bool insert = false;
  } cases[] = {
      {"overwrite", "abcdef", {'X', 'Y'}, "XYcdef", 0},
      {"insert", "abcdef", {'X'}, "Xabcdef", 0, 0, true},
      {"insert into full field", "abcdefghij", {'X'}, "abcdefghij", 1, 0, true},
      {"past the end", "abc", {key::kEnd, key::kTab, key::kTab, 'Z'}, "abc", 1},
      {"eleventh character",
       "",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '!'},
       "1234567890",
       1},
      {"backspace overwrite",
       "abcdef",
       {key::kRight, key::kRight, key::kBackspace},
       "a cdef",
       0},
      {"backspace insert",
       "abcdef",
       {key::kRight, key::kRight, key::kBackspace},
       "acdef",
       0,
       0,
       true},
      {"backspace at first position", "abc", {key::kBackspace}, "abc", 0},
      {"del", "abcdef", {key::kRight, key::kDel}, "acdef", 0},
      {"left refused at start", "abc", {key::kLeft, 'z'}, "zbc", 1},
      {"home and end", "ab cd", {key::kEnd, 'X', key::kHome, 'Y'}, "Yb cdX", 0},
      {"end on a full field", "abcdefghij", {key::kEnd, 'X'}, "abcdefghiX", 0},
      {"tab stops at multiples of 8", "", {key::kTab, 'T'}, "        T", 0},
      {"tab past the end goes to the end",
       "",
       {key::kTab, key::kTab, 'T'},
       "",
       1},
      {"shift-tab", "", {key::kTab, 'a', key::kShiftTab, 'b'}, "        b", 0},
      {"shift-tab refused at start", "x", {key::kShiftTab}, "x", 1},
      {"ctrl-right and ctrl-left",
       "one two three",
       {key::kCtrlRight, 'T', key::kCtrlRight, 'H', key::kCtrlLeft, 'W'},
       "one Two Wh",
       0},
      {"ctrl-home", "abc", {key::kRight, key::kCtrlHome, 'z'}, "z", 0},
      {"ctrl-end",
       "abcdef",
       {key::kRight, key::kRight, key::kCtrlEnd},
       "ab",
       0},
      {"ctrl-backslash",
       "aBc",
       {key::kCtrlBackslash, key::kCtrlBackslash},
       "Abc",
       0},
      {"ctrl-backslash in upper-case field",
       "abc",
       {key::kCtrlBackslash},
       "abc",
       1,
       kUpperCase},
      {"upper case", "", {'a', 'b', '1'}, "AB1", 0, kUpperCase},
      {"keypad and shift-space",
       "abcd",
       {key::kKeypadPlus, key::kKeypadMinus, key::kShiftSpace},
       "+- d",
       0},
      {"keypad star inserts a blank",
       "abc",
       {key::kRight, key::kKeypadStar},
       "a bc",
       0},
      {"keypad star on a full field",
       "abcdefghij",
       {key::kKeypadStar},
       "abcdefghij",
       1},
      {"left-justify",
       "",
       {key::kRight, key::kRight, 'x'},
       "x",
       0,
       kLeftJustify},
      {"refused keys",
       "abc",
       {key::F(1), key::kShiftF1, key::Alt('X')},
       "abc",
       3},
  };
  // A plain screen, used only to press Ins before an insert case.
  constexpr static Element kOne[] = {Pass(1, 1), Entry(2, 1, S10, A)};
  constexpr static ScreenDecl kOneScreen{3, 20, On(kWhite, kBlue), kOne};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case because the field attributes come from the table.
    Element decl[] = {Pass(1, 1), Entry(2, 1, S10, A).Attributes(c.attrs)};
    ScreenDecl screen_decl{3, 20, On(kWhite, kBlue), decl};
    // Insert mode is program-wide and would otherwise leak from one case into the next.
    ResetProgramWideState();
    // The device goes on counting beeps through the whole loop, so each case is judged by the
    // difference.
    int beeps = Beeps();
    if (c.insert) {
      OPEN_SCREEN open(kOneScreen);
      GOTO_FIELD(2);
      // Ins switches the mode on and Enter leaves the field; the mode survives the closing of this
      // screen. This must come before A is set, since Enter stores the field.
      Keys({key::kIns, key::kEnter});
      ACCEPT();
    }
    OPEN_SCREEN open(screen_decl);
    A = c.start;
    // Loads the starting text into the field, where the keys then edit it.
    SHOW_FIELDS();
    GOTO_FIELD(2);
    for (Key k : c.keys) dev_.keyboard.Push(k);
    Keys({key::kEnter});
    ACCEPT();
    EXPECT_EQ(data::RightTrimmed(A.view()), c.stored);
    EXPECT_EQ(Beeps() - beeps, c.beeps);
  }
}

TEST_F(AcceptTest, LeaveWhenFullCompletesOnTheLastPositionAndOnTab) {
  data::FixedText<3> code;
  Element decl[] = {Entry(1, 1, Picture{PictureKind::kText, 3}, code)
                        .Attributes(kLeaveWhenFull),
                    Entry(2, 1, S10, A).Attributes(kLeaveWhenFull)};
  ScreenDecl screen_decl{3, 20, On(kWhite, kBlue), decl};
  OPEN_SCREEN open(screen_decl);
  // No Enter is queued: 'c' fills the third and last position, which completes the field, and so
  // it is also the key reported.
  Keys({'a', 'b', 'c'});
  ACCEPT();
  EXPECT_EQ(code.view(), "abc");
  EXPECT_EQ(LAST_KEY(), Key{'c'});
  // The first Tab goes to the ninth cell and the second past the end, which completes a field with
  // this attribute. The same two Tabs in an ordinary field only park the cursor there.
  Keys({'x', key::kTab, key::kTab});
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(A.view(), "x         ");
}

TEST_F(AcceptTest, InsertModeIsProgramWideAndShownByTheCursor) {
  constexpr static Element kTwo[] = {Entry(1, 1, S10, A), Entry(2, 1, S10, B)};
  constexpr static ScreenDecl kTwoScreen{3, 20, On(kWhite, kBlue), kTwo};
  A = "bc";
  B = "yz";
  {
    OPEN_SCREEN open(kTwoScreen);
    SHOW_FIELDS();
    Keys({key::kIns});
    // Runs after Ins has been handled but before any typing, the moment at which the cursor shape
    // shows the new mode.
    dev_.keyboard.set_on_empty([&] {
      EXPECT_EQ(dev_.display.cursor_shape(), platform::CursorShape::kInsert);
      Keys({'a', key::kEnter});
      dev_.keyboard.set_on_empty(nullptr);
    });
    ACCEPT();
  }
  OPEN_SCREEN again(kTwoScreen);  // another screen, same mode
  SHOW_FIELDS();
  GOTO_FIELD(2);
  // 'x' goes in front of "yz" although Ins was pressed only in the first screen.
  Keys({'x', key::kEnter});
  ACCEPT();
  EXPECT_EQ(A.view(), "abc       ");
  EXPECT_EQ(B.view(), "xyz       ");
}

TEST_F(AcceptTest, ModeAttributeOverridesTheProgramWideMode) {
  Element decl[] = {Entry(1, 1, S10, A).Attributes(kInsertMode),
                    Entry(2, 1, S10, B)};
  ScreenDecl screen_decl{3, 20, On(kWhite, kBlue), decl};
  A = "bc";
  B = "yz";
  OPEN_SCREEN open(screen_decl);
  SHOW_FIELDS();
  // Both ACCEPT calls draw on this queue, two keys each. No Ins is pressed: field 1 inserts
  // because of its attribute, while in field 2 'x' replaces 'y'.
  Keys({'a', key::kEnter, 'x', key::kEnter});
  ACCEPT();
  ACCEPT();
  EXPECT_EQ(A.view(), "abc       ");
  EXPECT_EQ(B.view(), "xz        ");  // overwrite: the program-wide mode
}

TEST_F(AcceptTest, StoreFieldsWritesTheCopiesOfARange) {
  OPEN_SCREEN open(kFormScreen);
  A = "one";
  B = "two";
  SHOW_FIELDS(2, 2);
  // Changes the variables after showing, so that "one" can only come back from the field's copy.
  A = "xxx";
  B = "yyy";
  STORE_FIELDS(2, 3);  // field 3 was never shown: its copy is blank
  EXPECT_EQ(A.view(), "one       ");
  EXPECT_EQ(B.view(), std::string(10, ' '));
  B = "via pass";
  // A pass-through field with a variable keeps a copy too, and STORE_FIELDS writes it back like
  // that of an entry field.
  SHOW_FIELDS(4, 4);
  B = "";
  STORE_FIELDS(4, 4);
  EXPECT_EQ(B.view(), "via pass  ");
}

}  // namespace
}  // namespace screen
