// End-to-end: the real program in tmux over a prepared data directory; the
// accident table from the main menu lists, scrolls and locates accidents.
#include <filesystem>
#include <string>

#include "data/files.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "tests/e2e/tmux.h"

namespace {

// Writes the four data files into `dir` with a few accidents.
void PrepareData(const std::filesystem::path& dir) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  data::File* files[] = {&data::PEOPLE, &data::INCIDENT, &data::TREATOR,
                         &data::DEPT};
  for (data::File* f : files) data::CREATE(*f);
  for (const char* name : {"WALKER", "adams", "COOK", "BAKER", "SMITH"}) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = name;
    INC::ID = std::string("ID-") + name;
    INC::ACCIDENT = std::string("accident of ") + name;
    data::ADD(data::INCIDENT);
  }
  for (data::File* f : files) data::CLOSE(*f);
  std::filesystem::current_path(old);
}

TEST(BrowseE2e, AccidentTableListsScrollsAndLocates) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  PrepareData(t.dir());
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("A C C I D E N T")) << t.Screen();

  // The first two accidents in last-name order, letter case ignored.
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(10).find("adams") != std::string::npos &&
           t.Line(15).find("BAKER") != std::string::npos;
  })) << t.Screen();

  // Colours as the terminal shows them (ANSI numbers: 3 is the PC's brown,
  // 4 blue, 7 light grey, 11 yellow, 14 light cyan, 15 white). The bar is
  // its item's colour reversed; the cursor waits at the locator's start.
  struct Cell {
    int row, col;
    const char *fg, *bg;
    bool blink;
  } const cells[] = {
      {10, 4, "7", "3", false},    // item 1 under the bar
      {15, 4, "4", "7", false},    // item 2 in its field colour
      {2, 30, "11", "7", false},   // the title
      {22, 3, "14", "7", true},    // INS
      {24, 13, "14", "4", false},  // Select
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    const e2e::Style s = t.StyleAt(c.row, c.col);
    EXPECT_EQ(s.fg, c.fg);
    EXPECT_EQ(s.bg, c.bg);
    EXPECT_EQ(s.blink, c.blink);
  }
  EXPECT_EQ(t.Format("#{cursor_flag} #{cursor_y} #{cursor_x}"), "1 2 56");

  // Down twice: the page scrolls by one accident.
  t.Keys({"Down", "Down"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(10).find("BAKER") != std::string::npos &&
           t.Line(15).find("COOK") != std::string::npos &&
           t.Line(16).find("accident of COOK") != std::string::npos;
  })) << t.Screen();
  EXPECT_EQ(t.StyleAt(15, 4).bg, "3");  // the bar on item 2
  EXPECT_EQ(t.StyleAt(10, 4).bg, "7");

  // Typing locates: the page starts at the first name at or after "sm".
  t.Keys({"s", "m"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(3).find("sm") != std::string::npos &&
           t.Line(10).find("SMITH") != std::string::npos &&
           t.Line(15).find("WALKER") != std::string::npos;
  })) << t.Screen();
  // The typed text in white on blue, the cursor after it.
  EXPECT_EQ(t.StyleAt(3, 57).fg, "15");
  EXPECT_EQ(t.StyleAt(3, 57).bg, "4");
  EXPECT_EQ(t.Format("#{cursor_flag} #{cursor_y} #{cursor_x}"), "1 2 58");

  // Esc goes back to the main menu; Esc there ends the program.
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string& s) {
    return s.find("to Select Option") != std::string::npos &&
           s.find("A C C I D E N T") == std::string::npos;
  })) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

// A control sequence of 6 KiB (a CSI with 3,000 parameters, more than the
// program reads at once) is thrown away whole: none of it reaches the
// locator, and what is typed next locates as usual.
TEST(BrowseE2e, OverLongEscapeSequenceDoesNotReachTheLocator) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  PrepareData(t.dir());
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("A C C I D E N T")) << t.Screen();
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(10).find("adams") != std::string::npos;
  })) << t.Screen();

  std::string seq = "\x1b[";
  for (int i = 0; i < 3000; ++i) seq += "1;";
  seq += "1m";
  t.Paste(seq);
  t.Keys({"s", "m"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(3).find("sm") != std::string::npos &&
           t.Line(10).find("SMITH") != std::string::npos;
  })) << t.Screen();
  EXPECT_EQ(t.Line(3).find('1'), std::string::npos) << t.Line(3);
  EXPECT_EQ(t.Line(3).find(';'), std::string::npos) << t.Line(3);
  EXPECT_EQ(t.Format("#{cursor_y} #{cursor_x}"), "2 58");
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

}  // namespace
