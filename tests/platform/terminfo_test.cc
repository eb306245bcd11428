// Reading cursor addressing from compiled terminfo entries: entries with and
// without cup in both number formats, damaged and missing entries, names
// that must not become paths.
#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/temp_work_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

void Put16(std::string& b, int v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

// A compiled entry named `names` with `strings` string offsets of which only
// `present` (an index, or -1 for none) points at a string.
std::string Entry(int magic, const std::string& names, int strings,
                  int present) {
  const std::string table = std::string("\x1b[%i%p1%d;%p2%dH") + '\0';
  const int bools = 1, nums = 1;
  std::string b;
  Put16(b, magic);
  Put16(b, static_cast<int>(names.size()) + 1);
  Put16(b, bools);
  Put16(b, nums);
  Put16(b, strings);
  Put16(b, present >= 0 ? static_cast<int>(table.size()) : 0);
  b += names;
  b += '\0';
  b += '\1';  // the one boolean
  if (b.size() % 2) b += '\0';
  b += std::string(magic == 01036 ? 4 : 2, '\x50');  // the one number
  for (int i = 0; i < strings; ++i) Put16(b, i == present ? 0 : -1);
  if (present >= 0) b += table;
  return b;
}

class TerminfoTest : public ::testing::Test {
 protected:
  void Add(const std::string& sub, const std::string& name,
           const std::string& bytes) {
    fs::create_directories(fs::path("db") / sub);
    std::ofstream(fs::path("db") / sub / name, std::ios::binary) << bytes;
  }
  CursorAddressing Look(const std::string& term) {
    return LookUpCursorAddressing(term, {"missing-dir", (dir_.path() / "db")});
  }
  ksw_test::TempWorkDir dir_{"ksw-terminfo-"};
};

TEST_F(TerminfoTest, CursorAddressingOfEachKindOfEntry) {
  Add("a", "addr", Entry(0432, "addr|addressable", 20, 10));
  Add("w", "wide", Entry(01036, "wide|32-bit numbers", 20, 10));
  Add("6e", "nocup", Entry(0432, "nocup|hex folder, no cup", 20, 5));
  Add("s", "short", Entry(0432, "short|too few strings for cup", 8, 5));
  Add("c", "cut", Entry(0432, "cut|truncated", 20, 10).substr(0, 40));
  Add("t", "text", "not a terminfo entry at all");
  struct Case {
    const char* term;
    CursorAddressing want;
  } cases[] = {
      {"addr", CursorAddressing::kYes},
      {"wide", CursorAddressing::kYes},
      {"nocup", CursorAddressing::kNo},
      {"short", CursorAddressing::kNo},
      {"cut", CursorAddressing::kUnknown},
      {"text", CursorAddressing::kUnknown},
      {"absent", CursorAddressing::kUnknown},
      {"", CursorAddressing::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(Look(c.term), c.want);
  }
}

TEST_F(TerminfoTest, NamesThatAreNotPlainNamesAreNotLookedUp) {
  // An entry without cup outside the database, which these names would
  // reach as paths: never read.
  fs::create_directories("x");
  fs::create_directories("db/x/x");
  std::ofstream("x/nocup", std::ios::binary) << Entry(0432, "nocup", 20, -1);
  for (const char* term : {"../x/nocup", "x/../../../x/nocup"}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(Look(term), CursorAddressing::kUnknown);
  }
}

TEST(Terminfo, SystemDumbEntryHasNoCursorAddressing) {
  for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!fs::exists(fs::path(dir) / "d" / "dumb")) continue;
    EXPECT_EQ(LookUpCursorAddressing("dumb", {dir}), CursorAddressing::kNo);
    if (fs::exists(fs::path(dir) / "x" / "xterm")) {
      EXPECT_EQ(LookUpCursorAddressing("xterm", {dir}), CursorAddressing::kYes);
    }
    return;
  }
  GTEST_SKIP() << "no terminfo database";
}

}  // namespace
}  // namespace platform
