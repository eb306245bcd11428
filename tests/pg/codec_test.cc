// Field text between code page 437 and UTF-8: every byte survives the way
// there and back, and column values read as plain text.
#include <gtest/gtest.h>

#include <string>

#include "pgstore/cp437_text.h"

namespace {

TEST(Cp437TextTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  all += "   ";  // trailing blanks are dropped on the way there
  const std::string utf8 = pgstore::FieldToUtf8(all);
  std::string back(all.size(), '#');
  EXPECT_TRUE(pgstore::Utf8ToField(utf8, back.data(), back.size()));
  EXPECT_EQ(back, all);
}

TEST(Cp437TextTest, ColumnValuesArePlainTrimmedText) {
  struct Case {
    std::string field, utf8;
  } cases[] = {
      {"Smith     ", "Smith"},
      {"          ", ""},
      {"  indented", "  indented"},
      {"M\x81ller ",
       "M\xC3\xBC"
       "ller"},
      {std::string("a\0b", 3),
       "a\xE2\x90\x80"
       "b"},
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box corners
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pgstore::FieldToUtf8(c.field), c.utf8) << c.field;
  }
}

TEST(Cp437TextTest, ForeignTextIsCutPaddedAndMarked) {
  char f[6];
  EXPECT_TRUE(pgstore::Utf8ToField("ab", f, 6));
  EXPECT_EQ(std::string(f, 6), "ab    ");
  EXPECT_TRUE(pgstore::Utf8ToField("abcdefgh", f, 6));
  EXPECT_EQ(std::string(f, 6), "abcdef");
  // A character a glyph also stands for is taken as that glyph (Greek mu
  // as the micro sign); one code page 437 has no glyph for (the euro sign,
  // a CJK character), and broken UTF-8, are not.
  EXPECT_TRUE(pgstore::Utf8ToField("a\xCE\xBCz", f, 6));
  EXPECT_EQ(std::string(f, 6), "a\xE6z   ");
  for (const char* foreign : {"a\xE2\x82\xACz", "a\xE6\x97\xA5z"}) {
    EXPECT_FALSE(pgstore::Utf8ToField(foreign, f, 6));
    EXPECT_EQ(std::string(f, 6), "a?z   ");
  }
  EXPECT_FALSE(pgstore::Utf8ToField("a\xFFz", f, 6));
  EXPECT_EQ(std::string(f, 6), "a?z   ");
}

}  // namespace
