// The stop box: its layout, what Enter restores, Esc ending the program, and
// how the message line is cut and centred.
#include "screen/stop_box.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/twins.h"

namespace {

namespace key = platform::key;

// The width counts screen cells, not bytes: "╔" is one cell here but three bytes of UTF-8.
std::string TextAt(const platform::Display& d, int row, int col, int width) {
  return d.TextAt(row, col, width);
}

// In the last case the cut keeps 40 x and 5 of the 9 blanks; with those blanks stripped the line
// is 41 characters long, and no closing apostrophe is put back.
TEST(StopLine, QuotesCutsAndStrips) {
  const struct {
    std::string message, line;
  } kCases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"  inner blanks stay  ", "'  inner blanks stay  '"},
      // 45 characters of message fit with the opening apostrophe only.
      {"Cannot Open PEOPLE.DAT - Error: FILE OPENED READ-ONLY",
       "'Cannot Open PEOPLE.DAT - Error: FILE OPENED R"},
      // The cut lands on blanks: they are stripped.
      {std::string(40, 'x') + "         tail", "'" + std::string(40, 'x')},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(screen::StopLine(c.message), c.line) << c.message;
  }
}

TEST(StopBox, DrawsTheBoxAndEnterRestoresTheScreen) {
  platform::TestDevices dev;
  // Rows 1 to 25 hold the letters B to Z in differing attributes, so a row restored in the wrong
  // place or colours is noticed. Row 9 is all J and row 10 all K.
  for (int r = 1; r <= 25; ++r)
    dev.display.Write(r, 1, std::string(80, static_cast<char>('A' + r)),
                      platform::MakeAttr(r % 16, r % 8));
  dev.display.PlaceCursor(3, 4);
  const std::string before = dev.display.Text();
  // The text says nothing about attributes, so the cells are saved and compared as well.
  const platform::SavedArea before_cells =
      dev.display.Save(platform::Rect{1, 1, 25, 80});

  // The checks on the drawn box sit in the callback; without this flag the test would pass them by
  // unnoticed if the callback never ran.
  bool looked = false;
  dev.keyboard.set_on_empty([&] {
    const platform::Display& d = dev.display;
    looked = true;
    EXPECT_EQ(TextAt(d, 10, 16, 1), "╔");
    EXPECT_EQ(TextAt(d, 10, 65, 1), "╗");
    EXPECT_EQ(TextAt(d, 16, 16, 1), "╚");
    EXPECT_EQ(TextAt(d, 16, 65, 1), "╝");
    EXPECT_EQ(TextAt(d, 9, 16, 1), "J");   // just outside stays
    EXPECT_EQ(TextAt(d, 10, 66, 1), "K");  //
    EXPECT_NE(d.RowText(10).find("Program Stop  " +
                                 std::string(screen::kVersionText)),
              std::string::npos);
    // Centred in columns 18..63, the odd spare column to the left.
    EXPECT_EQ(TextAt(d, 13, 17, 48),
              std::string(22, ' ') + "'abc'" + std::string(21, ' '));
    EXPECT_EQ(TextAt(d, 15, 19, 44),
              "Press Esc to quit program, Enter to continue");
    EXPECT_FALSE(d.cursor_visible());
    // The first three keys must leave the box up. Had one of them closed it, keys_read() would be
    // below 4.
    dev.keyboard.Push({'x', key::kUp, key::kCtrlEsc, key::kEnter});
  });
  screen::STOP("abc");

  EXPECT_TRUE(looked);
  EXPECT_EQ(dev.keyboard.keys_read(), 4);
  EXPECT_EQ(dev.display.Text(), before);
  const platform::SavedArea after_cells =
      dev.display.Save(platform::Rect{1, 1, 25, 80});
  EXPECT_TRUE(after_cells.cells == before_cells.cells);
  EXPECT_TRUE(dev.display.cursor_visible());
  EXPECT_EQ(dev.display.cursor_row(), 3);
  EXPECT_EQ(dev.display.cursor_col(), 4);
}

TEST(StopBox, EscEndsTheProgramWithAFailureStatus) {
  platform::TestDevices dev;
  // Ctrl-Enter must not count as Enter: if it did, STOP would return and reach FAIL.
  dev.keyboard.Push({key::kCtrlEnter, key::kEsc});
  try {
    screen::STOP("Disk trouble");
    FAIL() << "STOP returned after Esc";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_NE(dev.display.RowText(13).find("'Disk trouble'"), std::string::npos);
}

TEST(StopBox, ForeverShowsTheBoxAgainUntilEsc) {
  platform::TestDevices dev;
  int shown = 0;
  dev.keyboard.set_on_empty([&] {
    EXPECT_NE(dev.display.RowText(13).find("'ERROR IN PUT: disk'"),
              std::string::npos);
    // The callback runs once for each box shown: shown becomes 1 and 2 with Enter as the answer,
    // then 3 with Esc, which ends the loop by the exception.
    dev.keyboard.Push(++shown < 3 ? key::kEnter : key::kEsc);
  });
  EXPECT_THROW(screen::STOP_FOREVER("ERROR IN PUT: disk"),
               platform::ProgramEnd);
  EXPECT_EQ(shown, 3);
}

}  // namespace
