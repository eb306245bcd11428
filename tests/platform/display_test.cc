// The cell display: clipping, save/restore, scrolling, damage, CP437 text.
#include "platform/display.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr Attr kBlue = MakeAttr(15, 1);
// The third argument sets the blink bit, so the byte is 0x80 + 4 * 16 + 14 = 0xCE, the value
// AttrRuns prints below.
constexpr Attr kRed = MakeAttr(14, 4, true);

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  // Byte 0 is left out because it cannot round-trip: its glyph is a space, which converts back to
  // 0x20.
  for (int b = 1; b < 256; ++b) {
    std::string utf8(Cp437ToUtf8(static_cast<uint8_t>(b)));
    EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, static_cast<char>(b)))
        << "byte " << b << " glyph " << utf8;
  }
}

TEST(Cp437, GlyphsOfControlCodesAndKnownBytes) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0x01, "☺"}, {0x10, "►"}, {0x18, "↑"}, {0x19, "↓"}, {0x1F, "▼"},
      {0x7F, "⌂"}, {0x82, "é"}, {0xB3, "│"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xE1, "ß"}, {0xFA, "·"}, {0xFE, "■"}, {0x00, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.byte), c.glyph) << int(c.byte);
  }
  EXPECT_EQ(Utf8ToCp437("Ab€☃é∈"), "Ab??\x82\xEE");
  // 0xC3 opens a two-byte sequence; with no second byte it still yields one '?' rather than
  // vanishing.
  EXPECT_EQ(Utf8ToCp437("x\xC3"), "x?");  // cut-off sequence
}

TEST(Display, WritesAreClippedToTheScreen) {
  Display d;
  d.Write(1, 78, "abcdef", kBlue);
  // Clipping on the left drops characters instead of shifting the text: x falls on column -1, y on
  // 0 and z on 1.
  d.Write(2, -1, "xyz", kBlue);
  d.Write(26, 1, "lost", kBlue);
  // Only rows 24-25 and columns 79-80 of this 5 by 5 rectangle are on the screen.
  d.Fill(Rect{24, 79, 5, 5}, Cell{'#', kRed});
  EXPECT_EQ(d.RowText(1).substr(77), "abc");
  EXPECT_EQ(d.At(2, 1).ch, 'z');
  EXPECT_EQ(d.At(25, 80), (Cell{'#', kRed}));
  EXPECT_EQ(d.At(23, 80).ch, ' ');
  EXPECT_EQ(d.AttrRuns(24), "1-78:07 79-80:CE");
}

TEST(Display, SaveAndRestorePutBackWhatAWindowCovered) {
  Display d;
  // Rows 1 to 25 get the letters b to z, all different, so a row restored to the wrong place would
  // show.
  for (int r = 1; r <= 25; ++r) d.Write(r, 1, std::string(80, 'a' + r % 26), 7);
  std::string before = d.Snapshot();
  SavedArea saved = d.Save(Rect{5, 10, 6, 30});
  d.Fill(Rect{5, 10, 6, 30}, Cell{' ', kBlue});
  d.Write(6, 11, "window", kRed);
  EXPECT_NE(d.Snapshot(), before);
  d.Restore(saved);
  EXPECT_EQ(d.Snapshot(), before);

  // A rectangle partly off screen saves and restores its visible part.
  SavedArea edge = d.Save(Rect{24, 70, 5, 20});
  // Rows 24-25 by columns 70-80: the saved cells are those left after clipping.
  EXPECT_EQ(edge.cells.size(), 2u * 11u);
  d.Fill(Rect{1, 1, 25, 80}, Cell{});
  d.Restore(edge);
  EXPECT_EQ(d.At(25, 80).ch, 'a' + 25 % 26);
  EXPECT_EQ(d.At(23, 80).ch, ' ');
}

TEST(Display, ScrollMovesOnlyTheRectangle) {
  Display d;
  for (int r = 1; r <= 6; ++r) d.Write(r, 1, std::string(10, '0' + r), 7);
  const Cell fill{'.', kBlue};
  d.ScrollUp(Rect{2, 3, 4, 5}, 1, fill);  // rows 2-5, cols 3-7
  EXPECT_EQ(d.RowText(1).substr(0, 10), "1111111111");
  EXPECT_EQ(d.RowText(2).substr(0, 10), "2233333222");
  EXPECT_EQ(d.RowText(4).substr(0, 10), "4455555444");
  EXPECT_EQ(d.RowText(5).substr(0, 10), "55.....555");
  EXPECT_EQ(d.At(5, 3).attr, kBlue);
  // This starts from the scrolled state, where rows 2-5 of the rectangle hold 3, 4, 5 and dots.
  // Moving down by 2 puts 3 and 4 in rows 4 and 5, and the 5s are lost.
  d.ScrollDown(Rect{2, 3, 4, 5}, 2, fill);
  EXPECT_EQ(d.RowText(2).substr(0, 10), "22.....222");
  EXPECT_EQ(d.RowText(3).substr(0, 10), "33.....333");
  EXPECT_EQ(d.RowText(4).substr(0, 10), "4433333444");
  EXPECT_EQ(d.RowText(5).substr(0, 10), "5544444555");
  // More rows than the rectangle has blanks it entirely.
  d.ScrollUp(Rect{2, 3, 4, 5}, 9, Cell{});
  EXPECT_EQ(d.RowText(4).substr(0, 10), "44     444");
  EXPECT_EQ(d.RowText(6).substr(0, 10), "6666666666");
}

TEST(Display, DamageMarksOnlyRowsThatReallyChanged) {
  Display d;
  // Taking the damage also clears it, so the checks below see only what follows.
  d.TakeDamage();
  int changes = 0;
  d.set_on_change([](void* n) { ++*static_cast<int*>(n); }, &changes);
  d.Write(3, 1, "   ", 7);  // already blank grey: no change
  EXPECT_FALSE(d.RowDamaged(3));
  EXPECT_EQ(changes, 0);
  d.Write(3, 1, "x", 7);
  d.Paint(Rect{7, 1, 2, 3}, kBlue);
  std::vector<bool> dmg = d.TakeDamage();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(dmg[r - 1], r == 3 || r == 7 || r == 8) << r;
  }
  EXPECT_FALSE(d.RowDamaged(3));
  // One notification per call that changed something: Paint touched two rows but counts once.
  EXPECT_EQ(changes, 2);
  d.PlaceCursor(4, 5);
  d.SetCursorShape(CursorShape::kInsert);
  d.Beep();
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(d.TakeBeeps(), 1);
  EXPECT_EQ(d.TakeBeeps(), 0);
  // TakeBeeps hands over the pending beeps once, while beeps() keeps the running total.
  EXPECT_EQ(d.beeps(), 1);
}

}  // namespace
}  // namespace platform
