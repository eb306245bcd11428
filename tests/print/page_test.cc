// The line-printer model: how control bytes move the carriage and the paper,
// where each character lands and when a sheet is given out.
#include "print/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace print {
namespace {

// A sheet as text: one string per line, '*' after a character struck more
// than once, trailing blank lines dropped.
std::vector<std::string> Text(const Page& p) {
  std::vector<std::string> out;
  for (const std::vector<Cell>& line : p.lines) {
    std::string s;
    for (const Cell& c : line) {
      s += c.strikes == 0 ? ' ' : static_cast<char>(c.ch);
      if (c.bold()) s += '*';
    }
    out.push_back(s);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Feeds the bytes in pieces of `piece` bytes, one at a time by default, and gathers the text of
// each sheet as the reader gives it out.
std::vector<std::vector<std::string>> Sheets(const std::string& bytes,
                                             size_t piece = 1) {
  std::vector<std::vector<std::string>> sheets;
  PageReader r([&](const Page& p) {
    // Checked before the push, so the first sheet has to carry number 1 and none may be skipped.
    EXPECT_EQ(p.number, static_cast<int>(sheets.size()) + 1);
    sheets.push_back(Text(p));
  });
  for (size_t i = 0; i < bytes.size(); i += piece)
    r.Feed(std::string_view(bytes).substr(i, piece));
  // The last sheet may have no form feed after it, as with "one\r\n\ftwo\r\n"; it has to be given
  // out here.
  r.Finish();
  EXPECT_EQ(r.pages(), static_cast<int>(sheets.size()));
  return sheets;
}

TEST(PageReader, ControlBytesMoveCarriageAndPaper) {
  using Sheet = std::vector<std::string>;
  // In "ab\bB\tc" the backspace puts B over b in column 2, which makes it bold. The tab then goes
  // from column 3 to column 9, so six blanks stand before c.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Sheet> sheets;
  } kCases[] = {
      {"CR returns to column 1; a second strike is bold, the last one shows",
       "ABC\rA_C\r\n",
       {{"A*_*C*"}}},
      {"LF keeps the column", "AB\nCD\r\n", {{"AB", "  CD"}}},
      {"blanks do not erase", "XYZ\r   \r\n", {{"XYZ"}}},
      {"BS steps back, HT to the next stop of 8",
       "ab\bB\tc\r\n",
       {{"aB*      c"}}},
      {"other control bytes print nothing",
       "a\x01\x1b\x7f"
       "b\r\n",
       {{"ab"}}},
      {"FF gives out the sheet", "one\r\n\ftwo\r\n", {{"one"}, {"two"}}},
      {"FF on a sheet nothing reached yet gives out no blank one",
       "\f\fone\r\n\f\f",
       {{"one"}}},
      {"a lone CR prints nothing", "\r", {}},
      {"line feeds alone still make a sheet", "\n\n", {{}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sheets(c.bytes), c.sheets);
    EXPECT_EQ(Sheets(c.bytes, 3), c.sheets);  // pieces of any size
  }
}

TEST(PageReader, SixtySixLinesMakeASheetWithoutFormFeed) {
  std::string bytes;
  // 140 lines fill two sheets of 66 and leave 8 lines, L133 to L140, for the third.
  for (int i = 1; i <= 140; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  const auto sheets = Sheets(bytes);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].size(), 66u);
  EXPECT_EQ(sheets[0].back(), "L66");
  EXPECT_EQ(sheets[1].front(), "L67");
  EXPECT_EQ(sheets[2],
            (std::vector<std::string>{"L133", "L134", "L135", "L136", "L137",
                                      "L138", "L139", "L140"}));
  // A form feed right after the 66th line adds no blank sheet.
  std::string full;
  for (int i = 1; i <= 66; ++i) full += "x\r\n";
  EXPECT_EQ(Sheets(full + "\f").size(), 1u);
}

TEST(WidthMeter, CountsTheRightmostPrintedColumn) {
  // The width is the furthest column reached by a printed character, not where the carriage ends:
  // "long\rab" stays at 4, and "\tx" gives 9 because the tab stops at column 9. Trailing blanks do
  // not count.
  const struct {
    std::string bytes;
    int width;
  } kCases[] = {{"", 0},          {"abc   \r\n", 3},
                {"\tx", 9},       {"long\rab\r\n", 4},
                {"ab\b\bxyz", 3}, {"  \r\n \r\n", 0}};
  for (const auto& c : kCases) {
    // A fresh meter for each row, since a width carried over from the row before would hide a
    // smaller one.
    WidthMeter m;
    m.Feed(c.bytes);
    EXPECT_EQ(m.width(), c.width) << c.bytes;
  }
  WidthMeter wide;
  // Fifty characters past the limit must not push the width beyond kMaxColumns.
  wide.Feed(std::string(kMaxColumns + 50, 'x'));
  EXPECT_EQ(wide.width(), kMaxColumns);
}

}  // namespace
}  // namespace print
