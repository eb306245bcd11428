// The renderer, checked by parsing its output back into cells.
#include "platform/ansi_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "tests/platform/vt_screen.h"

namespace platform {
namespace {

// Random drawing of the kinds the program does: texts in every CP437 byte,
// blank windows, colour changes, scrolls (full-width and not), cursor moves.
void RandomChange(std::mt19937& rng, Display& d) {
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  Attr attr = static_cast<Attr>(pick(0, 255));
  Rect r{pick(1, 25), pick(1, 80), pick(1, 12), pick(1, 80)};
  switch (pick(0, 7)) {
    case 0:
    case 1: {
      std::string text;
      for (int n = pick(1, 40); n > 0; --n) {
        text +=
            static_cast<char>(pick(0, 3) == 0 ? pick(0, 255) : pick(32, 126));
      }
      d.Write(r.row, r.col, text, attr);
      break;
    }
    case 2:
      d.Fill(r, Cell{' ', attr});
      break;
    case 3:
      d.Paint(r, attr);
      break;
    case 4:
      if (pick(0, 1)) r.col = 1, r.width = 80;
      if (pick(0, 1)) {
        d.ScrollUp(r, pick(1, 3), Cell{' ', attr});
      } else {
        d.ScrollDown(r, pick(1, 3), Cell{' ', attr});
      }
      break;
    case 5:
      d.PlaceCursor(r.row, r.col);
      d.SetCursorShape(pick(0, 1) ? CursorShape::kInsert
                                  : CursorShape::kOverwrite);
      break;
    case 6:
      d.HideCursor();
      break;
    case 7:
      d.Beep();
      break;
  }
}

TEST(AnsiRenderer, TerminalShowsExactlyTheDisplayAfterEveryFrame) {
  for (RenderOptions opt :
       {RenderOptions{false, false, true}, RenderOptions{true, true, true},
        RenderOptions{false, false, false},
        RenderOptions{false, false, true, false}}) {
    std::mt19937 rng(opt.truecolor          ? 7
                     : !opt.erase_in_colour ? 11
                     : opt.exact_size       ? 3
                                            : 5);
    Display d;
    AnsiRenderer renderer(opt);
    VtScreen vt;
    int beeps = 0;
    for (int frame = 0; frame < 400; ++frame) {
      for (int n = std::uniform_int_distribution<int>(0, 6)(rng); n > 0; --n) {
        RandomChange(rng, d);
      }
      int pending = 0;
      {
        Display copy = d;
        pending = std::min(copy.TakeBeeps(), 3);
      }
      std::string out = renderer.Frame(d);
      vt.Feed(out);
      beeps += pending;
      ASSERT_EQ(vt.DiffFrom(d), "") << "frame " << frame;
      ASSERT_EQ(vt.bells(), beeps);
      if (!opt.exact_size) {
        // On a larger terminal nothing may colour what lies past the screen.
        ASSERT_EQ(out.find("\x1b[K"), std::string::npos);
        size_t clear = out.find("\x1b[2J");
        ASSERT_TRUE(clear == std::string::npos ||
                    out.compare(clear - 4, 4, "\x1b[0m") == 0);
      }
      if (!opt.erase_in_colour) {
        // Without bce an erase would leave blanks in the default colours:
        // none is written, and the clear is in the terminal's own colours.
        ASSERT_EQ(out.find("\x1b[K"), std::string::npos);
        ASSERT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9]*X")));
        size_t clear = out.find("\x1b[2J");
        ASSERT_TRUE(clear == std::string::npos ||
                    out.compare(clear - 4, 4, "\x1b[0m") == 0);
      }
      if (frame % 97 == 96) renderer.Invalidate();
    }
    EXPECT_TRUE(vt.unknown().empty()) << vt.unknown().front();
  }
}

TEST(AnsiRenderer, OnlyChangesAreWritten) {
  Display d;
  AnsiRenderer renderer;
  d.Fill(Rect{1, 1, 25, 80}, Cell{' ', MakeAttr(15, 1)});
  d.Write(5, 10, "Accidents Entry and Review", MakeAttr(14, 1));
  std::string first = renderer.Frame(d);
  EXPECT_LT(first.size(), 100u);                 // cleared blue, then one text
  EXPECT_EQ(renderer.Frame(d), "");              // nothing changed
  d.Write(5, 10, "Accidents", MakeAttr(14, 1));  // same cells again
  EXPECT_EQ(renderer.Frame(d), "");
  d.Write(5, 12, "X", MakeAttr(14, 1));
  std::string one = renderer.Frame(d);  // a move and the letter, no colour
  EXPECT_LE(one.size(), 8u) << one;
  EXPECT_EQ(one.back(), 'X');
  EXPECT_EQ(one.find('m'), std::string::npos);
  d.Write(5, 14, "Y", MakeAttr(14, 1));
  EXPECT_EQ(renderer.Frame(d), "\x1b[CY");  // short relative move
}

TEST(AnsiRenderer, PcColoursMapToAnsiAndVga) {
  struct Case {
    Attr attr;
    const char* sgr16;
    const char* sgr24;
  } cases[] = {
      {MakeAttr(1, 0), "34;40", "38;2;0;0;170;48;2;0;0;0"},
      {MakeAttr(6, 1), "33;44", "38;2;170;85;0;48;2;0;0;170"},  // brown
      {MakeAttr(12, 3), "91;46", "38;2;255;85;85;48;2;0;170;170"},
      {MakeAttr(14, 4, true), "93;41;5", "38;2;255;255;85;48;2;170;0;0;5"},
  };
  for (const Case& c : cases) {
    for (bool truecolor : {false, true}) {
      Display d;
      d.Fill(Rect{1, 1, 25, 80}, Cell{' ', c.attr});
      d.Write(1, 1, "x", c.attr);
      AnsiRenderer renderer(RenderOptions{truecolor, false});
      std::string out = renderer.Frame(d);
      std::string want = std::string("\x1b[0;") +
                         (truecolor ? c.sgr24 : c.sgr16) + "m\x1b[2Jx";
      EXPECT_NE(out.find(want), std::string::npos) << out;
    }
  }
}

TEST(AnsiRenderer, FullWidthScrollUsesTheTerminalScroll) {
  Display d;
  AnsiRenderer renderer;
  VtScreen vt;
  for (int r = 3; r <= 22; ++r) {
    d.Write(r, 1, "Row " + std::to_string(r) + std::string(70, '\xCD'), 0x1F);
  }
  vt.Feed(renderer.Frame(d));
  d.ScrollUp(Rect{3, 1, 20, 80}, 1, Cell{' ', 0x1F});
  d.Write(22, 1, "New row", 0x1F);
  std::string out = renderer.Frame(d);
  vt.Feed(out);
  EXPECT_EQ(vt.DiffFrom(d), "");
  EXPECT_NE(out.find("\x1b[3;22r"), std::string::npos);
  EXPECT_LT(out.size(), 40u);

  // A rectangle inside a window: the borders beside it are alike on every
  // row, so a whole-row terminal scroll still pays.
  for (int r = 3; r <= 22; ++r) {
    d.Write(r, 1, "\xBA", 0x1F);
    d.Write(r, 80, "\xBA", 0x1F);
  }
  vt.Feed(renderer.Frame(d));
  d.ScrollDown(Rect{3, 2, 20, 78}, 2, Cell{' ', 0x1F});
  d.Write(3, 2, "Top row", 0x1F);
  out = renderer.Frame(d);
  vt.Feed(out);
  EXPECT_EQ(vt.DiffFrom(d), "");
  EXPECT_NE(out.find("\x1b[3;22r"), std::string::npos);
  EXPECT_LT(out.size(), 60u);

  // Rows that differ beside the rectangle are rewritten correctly whichever
  // way is chosen.
  d.ScrollUp(Rect{3, 5, 20, 30}, 3, Cell{' ', 0x2E});
  vt.Feed(renderer.Frame(d));
  EXPECT_EQ(vt.DiffFrom(d), "");
}

// On a larger terminal a scroll of all 25 rows stays inside them: nothing is
// pushed below row 25 nor pulled in from there.
TEST(AnsiRenderer, ScrollOnALargerTerminalKeepsToTheScreenRows) {
  for (int rows : {1, -1}) {
    Display d;
    AnsiRenderer renderer(RenderOptions{false, false, false});
    for (int r = 1; r <= 25; ++r) {
      d.Write(r, 1, "\xBA" + std::string(78, 'a' + r % 26) + "\xBA", 0x1F);
    }
    renderer.Frame(d);
    if (rows > 0) {
      d.ScrollUp(Rect{1, 2, 25, 78}, 1, Cell{' ', 0x1F});
    } else {
      d.ScrollDown(Rect{1, 2, 25, 78}, 1, Cell{' ', 0x1F});
    }
    std::string out = renderer.Frame(d);
    size_t scroll = out.find(rows > 0 ? "\x1b[S" : "\x1b[T");
    ASSERT_NE(scroll, std::string::npos) << "the whole-row scroll pays here";
    EXPECT_LT(out.find("\x1b[1;25r"), scroll);
  }
}

TEST(AnsiRenderer, CursorBeepsAndSynchronizedFrames) {
  Display d;
  AnsiRenderer renderer(RenderOptions{false, true});
  VtScreen vt;
  vt.Feed(renderer.Frame(d));
  d.PlaceCursor(10, 20);
  d.SetCursorShape(CursorShape::kInsert);
  d.Beep();
  std::string out = renderer.Frame(d);
  vt.Feed(out);
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(vt.DiffFrom(d), "");
  EXPECT_EQ(vt.bells(), 1);
  EXPECT_EQ(vt.cursor_style(), 1);
  d.SetCursorShape(CursorShape::kOverwrite);
  vt.Feed(renderer.Frame(d));
  EXPECT_EQ(vt.cursor_style(), 3);
  d.HideCursor();
  vt.Feed(renderer.Frame(d));
  EXPECT_FALSE(vt.cursor_visible());
  EXPECT_EQ(renderer.Frame(d), "");  // nothing new: no empty sync pair

  // After a suspend the shell had the terminal and its restore reset the
  // cursor shape; the repaint that follows sets the shape again.
  d.PlaceCursor(10, 20);
  vt.Feed(renderer.Frame(d));
  vt.Feed("\x1b[0 q");
  renderer.Invalidate();
  vt.Feed(renderer.Frame(d));
  EXPECT_EQ(vt.cursor_style(), 3);
}

}  // namespace
}  // namespace platform
