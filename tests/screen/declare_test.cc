// Opening screens: placement, colour resolution, texts with runs and
// transparent cells, repeat groups, field numbering, display fields, close.
#include <gtest/gtest.h>

#include "data/text.h"
#include "tests/screen/fixture.h"

namespace screen {
namespace {

using platform::MakeAttr;

TEST(PlacementTest, WindowsOpenNextToTheAnchor) {
  struct Case {
    platform::Rect anchor;
    int rows, cols, row, col;
  } cases[] = {
      {{8, 15, 1, 12}, 14, 36, 9, 27},   // fits below and to the right
      {{14, 15, 1, 12}, 14, 36, 6, 27},  // fits neither below nor above
      {{20, 15, 1, 12}, 14, 36, 6, 27},  // above: 20 - 14
      {{1, 1, 1, 80}, 24, 59, 2, 11},    // main menu after start-up
      {{1, 1, 1, 0}, 24, 40, 2, 1},      // program start
      {{10, 3, 1, 77}, 25, 75, 1, 3},    // accident form from the bar
      {{15, 32, 1, 18}, 25, 35, 1, 23},  // report menu from its item
      {{5, 70, 1, 10}, 6, 20, 6, 51},    // left of the anchor's end
  };
  for (const Case& c : cases) {
    int row = 0, col = 0;
    PlaceWindow(c.anchor, c.rows, c.cols, &row, &col);
    EXPECT_EQ(row, c.row) << c.anchor.row << "," << c.anchor.col;
    EXPECT_EQ(col, c.col) << c.anchor.row << "," << c.anchor.col;
  }
}

data::FixedText<10> kVar;
uint8_t kIndex = 1;

constexpr Element kLayout[] = {
    Area(2, 2, 2, 4, On(kYellow, kRed)),
    Text(1, 1, "╔═{8}╗", On(kWhite, kBlue)),
    // First cell inside the area: every character takes the area colour.
    Text(2, 3, "ab·d{3}xy"),
    Repeat("ROWS", 10, 1, 15, 1).Index(kIndex),
    Text(10, 1, "|").In("ROWS"),
    Display("WIDE", 4, 1, 30, On(kLightCyan, kBlue).Blink()),
    Display("ITEM", 10, 3, 5, On(kGreen, kBlack)).In("ROWS"),
    Pass(5, 1),
    Entry(6, 1, S10, kVar, On(kRed, kLightGrey)),
};
constexpr ScreenDecl kLayoutScreen{25, 80, On(kWhite, kBlue), kLayout};

class DeclareTest : public ScreenTest {};

TEST_F(DeclareTest, TextsRunsTransparencyAndColours) {
  OPEN_SCREEN open(kLayoutScreen);
  EXPECT_EQ(Row(1, 1, 10), "╔════════╗");
  EXPECT_EQ(AttrAt(1, 1), MakeAttr(kWhite, kBlue));
  // "ab·d{3}xy" at column 3: the transparent cell at column 5 shows the
  // area's blank and colour; d repeats 3 times.
  EXPECT_EQ(Row(2, 1, 11), "  ab dddxy ");
  const platform::Attr area = MakeAttr(kYellow, kRed);
  EXPECT_EQ(AttrAt(2, 2), area);
  EXPECT_EQ(AttrAt(2, 5), area);
  EXPECT_EQ(At(2, 5).ch, ' ');
  // Outside the area (columns 6..10) the text keeps the area colour...
  EXPECT_EQ(AttrAt(2, 10), area);
  // ...while the window around it has the base colour.
  EXPECT_EQ(AttrAt(2, 11), MakeAttr(kWhite, kBlue));
  EXPECT_EQ(AttrAt(3, 2), area);
}

TEST_F(DeclareTest, RepeatGroupOfFifteenCoversRowsTenToTwentyFour) {
  OPEN_SCREEN open(kLayoutScreen);
  for (int row = 10; row <= 24; ++row) EXPECT_EQ(Row(row, 1, 1), "|") << row;
  EXPECT_EQ(Row(25, 1, 1), " ");
  EXPECT_EQ(Row(9, 1, 1), " ");
  // A display field of the group shows at the item its index names, in the
  // colour resolved once at item 1.
  kIndex = 7;
  DISPLAY("ITEM", "seven");
  EXPECT_EQ(Row(16, 3, 5), "seven");
  EXPECT_EQ(AttrAt(16, 3), MakeAttr(kGreen, kBlack));
  EXPECT_EQ(DISPLAYED("ITEM"), "seven");
  kIndex = 1;
  EXPECT_EQ(DISPLAYED("ITEM"), "     ");
  EXPECT_EQ(FIELD_RECT(2).row, 6);
}

TEST_F(DeclareTest, DisplayFieldsCutAndFormatValues) {
  OPEN_SCREEN open(kLayoutScreen);
  // Drawn as blanks of their colour when the screen opens.
  EXPECT_EQ(AttrAt(4, 30), MakeAttr(kLightCyan, kBlue, true));
  DISPLAY("WIDE", "0123456789012345678901234567890123456789");
  EXPECT_EQ(Row(4, 1, 31), "012345678901234567890123456789 ");
  EXPECT_EQ(DISPLAYED("WIDE").size(), 30u);
  DISPLAY("WIDE", int64_t{42});
  EXPECT_EQ(DISPLAYED("WIDE"), "42" + std::string(28, ' '));
}

TEST_F(DeclareTest, FieldsAreNumberedAmongFieldsOnly) {
  OPEN_SCREEN open(kLayoutScreen);
  kVar = "typed";
  SHOW_FIELDS();
  Keys({platform::key::kEnter});
  ACCEPT();  // field 1 is the pass-through field despite 7 elements before
  EXPECT_EQ(LAST_FIELD(), 1);
  ACCEPT();
  EXPECT_EQ(LAST_FIELD(), 2);
  EXPECT_EQ(Row(6, 1, 10), "typed     ");
}

TEST_F(DeclareTest, CloseRestoresWhatTheWindowCovered) {
  dev_.display.Write(12, 30, "underneath", 0x1E);
  SHOW_AT(10, 25, "x");  // anchor row 10, column 25, width 1
  std::string before = dev_.display.Snapshot();
  {
    constexpr static Element kBox[] = {Text(1, 1, "box")};
    constexpr static ScreenDecl kSmall{5, 10, On(kBlack, kCyan), kBox};
    OPEN_SCREEN open(kSmall);
    EXPECT_EQ(open.row(), 11);
    EXPECT_EQ(open.col(), 26);
    EXPECT_EQ(Row(11, 26, 3), "box");
    EXPECT_EQ(LAST_FIELD(), 0);
    ACCEPT();  // no fields: returns at once
    EXPECT_EQ(LAST_FIELD(), 0);
  }
  EXPECT_EQ(dev_.display.Snapshot(), before);
}

TEST_F(DeclareTest, DefaultColoursApplyToBlankingAndShowAt) {
  dev_.display.Fill({1, 1, 25, 80}, platform::Cell{'x', 0x4F});
  SET_DEFAULT_COLOURS(7, 9);  // light grey on blue (9 mod 8)
  BLANK_AREA({1, 1, 25, 80});
  EXPECT_EQ(At(25, 80), (platform::Cell{' ', MakeAttr(7, 1)}));
  SHOW_AT(25, 1, "OPENING");
  EXPECT_EQ(AttrAt(25, 1), MakeAttr(7, 1));
  EXPECT_EQ(ANCHOR().row, 25);
  EXPECT_EQ(ANCHOR().width, 7);
  SET_DEFAULT_COLOURS(16 + 14, 0);  // blinking yellow
  SHOW_AT(1, 1, "Y", 0x07);
  EXPECT_EQ(AttrAt(1, 1), MakeAttr(14, 0, true));
  SET_DEFAULT_COLOURS();
  SHOW_AT(2, 1, "Z", 0x2E);
  EXPECT_EQ(AttrAt(2, 1), 0x2E);
  BLANK_AREA({2, 1, 1, 1});  // keeps the cell's colour
  EXPECT_EQ(At(2, 1), (platform::Cell{' ', 0x2E}));
  EXPECT_EQ(ANCHOR().row, 2);
}

}  // namespace
}  // namespace screen
