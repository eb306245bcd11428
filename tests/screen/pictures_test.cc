// Pictures: display forms of dates, times and numbers; the time entry rules.
#include "screen/pictures.h"

#include <gtest/gtest.h>

namespace screen {
namespace {

// D1 blanks a leading zero of the month but keeps that of the day, so May 7 is " 5/07/91"; D3
// blanks it in the day. D4 writes the day unpadded and fills up with blanks to 21 cells.
TEST(PicturesTest, Dates) {
  struct Case {
    Picture p;
    platform::Date d;
    const char* shown;
  } cases[] = {
      {D1, {1991, 12, 21}, "12/21/91"},
      {D1, {1991, 5, 7}, " 5/07/91"},
      {D1, {2005, 1, 1}, " 1/01/05"},
      {D3, {1991, 5, 7}, "MAY  7,1991"},
      {D3, {1992, 12, 25}, "DEC 25,1992"},
      {D4, {1991, 5, 5}, "May 5, 1991          "},
      {D4, {2026, 9, 30}, "September 30, 2026   "},
      {D1, {}, "        "},  // no date
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.p, c.d), c.shown) << c.shown;
  }
}

TEST(PicturesTest, TimesDropSecondsAndBlankTheHourTens) {
  EXPECT_EQ(FormatTime(T1, {0}), " 0:00");
  // This is 9:05:59.99 in hundredths of a second, 3275999; the minute is cut off, not rounded up
  // to 9:06.
  EXPECT_EQ(FormatTime(T1, {(9 * 3600 + 5 * 60 + 59) * 100 + 99}), " 9:05");
  EXPECT_EQ(FormatTime(T1, {8639999}), "23:59");
}

TEST(PicturesTest, NumbersAndTexts) {
  EXPECT_EQ(FormatNumber(N3, 1), "  1");
  EXPECT_EQ(FormatNumber(N3, 0), "  0");
  EXPECT_EQ(FormatNumber(N3, 999), "999");
  // A number too wide for the picture shows as asterisks; a minus sign takes one of the three
  // cells.
  EXPECT_EQ(FormatNumber(N3, 1000), "***");
  EXPECT_EQ(FormatNumber(N3, -12), "-12");
  EXPECT_EQ(FormatText(N3, " 42"), " 42");
  EXPECT_EQ(FormatText(S10, "a text longer than ten"), "a text lon");
  EXPECT_EQ(FormatText(S10, "abc"), "abc       ");
  EXPECT_EQ(FormatText(D1, " 5/07/91"), " 5/07/91");
}

// The separator may be a colon, point or blank, or be left out of four digits; "12:5" fails for
// its single minute digit.
TEST(PicturesTest, TimeEntry) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"     ", "     "}, {" 9:05", " 9:05"}, {"09:05", " 9:05"},
      {"9:05 ", " 9:05"}, {"23.59", "23:59"}, {"0 00", " 0:00"},
      {"1430", "14:30"},  {"24:00", nullptr}, {"12:60", nullptr},
      {"12:5", nullptr},  {"ab:cd", nullptr}, {"12", nullptr},
      {":30", nullptr},   {"123:0", nullptr}, {"1:2:3", nullptr},
  };
  for (const Case& c : cases) {
    auto got = ParseTimeEntry(c.typed);
    if (c.stored == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.typed;
    } else {
      // A refusal must stop the test here, as the next line dereferences got.
      ASSERT_TRUE(got.has_value()) << c.typed;
      EXPECT_EQ(*got, c.stored) << c.typed;
    }
  }
}

}  // namespace
}  // namespace screen
