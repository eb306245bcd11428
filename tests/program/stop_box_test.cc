// The stop box: its layout, what Enter restores, Esc ending the program, and
// how the message line is cut and centred.
#include "screen/stop_box.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/twins.h"

namespace {

namespace key = platform::key;

std::string TextAt(const platform::Display& d, int row, int col, int width) {
  return d.TextAt(row, col, width);
}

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
  for (int r = 1; r <= 25; ++r)
    dev.display.Write(r, 1, std::string(80, static_cast<char>('A' + r)),
                      platform::MakeAttr(r % 16, r % 8));
  dev.display.PlaceCursor(3, 4);
  const std::string before = dev.display.Text();
  const platform::SavedArea before_cells =
      dev.display.Save(platform::Rect{1, 1, 25, 80});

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
  dev.keyboard.Push({key::kCtrlEnter, key::kEsc});
  try {
    screen::STOP("Disk trouble");
    FAIL() << "STOP returned after Esc";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_NE(dev.display.RowText(13).find("'Disk trouble'"), std::string::npos);
}

// The record store's stop handler: the whole message, again and again.
TEST(StopBox, ForeverShowsTheWholeMessageAgainUntilEsc) {
  platform::TestDevices dev;
  int shown = 0;
  dev.keyboard.set_on_empty([&] {
    EXPECT_NE(
        dev.display.RowText(12).find("'ERROR IN NEXT: INCIDENT.DAT: record 50"),
        std::string::npos);
    EXPECT_NE(dev.display.RowText(13).find("damaged'"), std::string::npos);
    dev.keyboard.Push(++shown < 3 ? key::kEnter : key::kEsc);
  });
  EXPECT_THROW(
      screen::STOP_FOREVER("ERROR IN NEXT: INCIDENT.DAT: record 50 damaged"),
      platform::ProgramEnd);
  EXPECT_EQ(shown, 3);
}

// The messages of internal failures are shown whole, broken at blanks onto
// the free rows (and more rows above when they need them), never cut.
TEST(StopBox, WrappedMessageShowsEveryWord) {
  const std::string long_word(60, 'w');
  const std::string many_words = [] {
    std::string m;
    for (int i = 0; i < 40; ++i) m += "word" + std::to_string(i) + " ";
    return m + "end";
  }();
  const struct {
    std::string message;
    int top;         // the box's top row
    int first_line;  // the row of the message's first line
    std::vector<std::string> lines;
  } kCases[] = {
      {"ERROR IN PUT: disk", 10, 13, {"'ERROR IN PUT: disk'"}},
      {"ERROR IN NEXT: INCIDENT.DAT: record 50 damaged",
       10,
       12,
       {"'ERROR IN NEXT: INCIDENT.DAT: record 50", "damaged'"}},
      {"ERROR IN ADD: INCIDENT.DAT: No space left on device",
       10,
       12,
       {"'ERROR IN ADD: INCIDENT.DAT: No space left on", "device'"}},
      // A word longer than a line starts a line and is broken inside it.
      {"key " + long_word,
       10,
       11,
       {"'key", long_word.substr(0, 46), long_word.substr(46) + "'"}},
      // 40 words need 7 lines: the box grows three rows upward.
      {many_words, 7, 8, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    platform::TestDevices dev;
    dev.display.Write(9, 1, std::string(80, 'J'), platform::MakeAttr(7, 0));
    const std::string before = dev.display.Text();
    bool looked = false;
    dev.keyboard.set_on_empty([&] {
      const platform::Display& d = dev.display;
      looked = true;
      EXPECT_EQ(TextAt(d, c.top, 16, 1), "╔");
      EXPECT_NE(d.RowText(c.top).find("Program Stop"), std::string::npos);
      EXPECT_EQ(TextAt(d, 16, 16, 1), "╚");
      EXPECT_EQ(TextAt(d, 15, 19, 44),
                "Press Esc to quit program, Enter to continue");
      if (c.top == 10) {
        EXPECT_EQ(TextAt(d, 9, 16, 1), "J");
      }
      // Read back every message row: each fits the text columns, and
      // together they are the quoted message, every word of it.
      std::string joined;
      std::vector<std::string> shown;
      for (int row = c.top + 1; row <= 14; ++row) {
        std::string line = TextAt(d, row, 17, 48);
        ASSERT_EQ(line.front(), ' ');
        ASSERT_EQ(line.back(), ' ');
        const size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos) {
          EXPECT_TRUE(row < c.first_line ||
                      row >= c.first_line + static_cast<int>(shown.size()))
              << row;
          continue;
        }
        if (shown.empty()) {
          EXPECT_EQ(row, c.first_line);
        }
        line = line.substr(b, line.find_last_not_of(' ') - b + 1);
        shown.push_back(line);
        joined += (joined.empty() ? "" : " ") + line;
      }
      if (!c.lines.empty()) {
        EXPECT_EQ(shown, c.lines);
      }
      if (c.message.find(long_word) == std::string::npos) {
        EXPECT_EQ(joined, "'" + c.message + "'");
      }
      dev.keyboard.Push(key::kEnter);
    });
    screen::STOP_WRAPPED(c.message);
    EXPECT_TRUE(looked);
    EXPECT_EQ(dev.display.Text(), before);  // Enter restored the grown box too
  }
}

}  // namespace
