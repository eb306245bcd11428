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

  // Down twice: the page scrolls by one accident.
  t.Keys({"Down", "Down"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(10).find("BAKER") != std::string::npos &&
           t.Line(15).find("COOK") != std::string::npos &&
           t.Line(16).find("accident of COOK") != std::string::npos;
  })) << t.Screen();

  // Typing locates: the page starts at the first name at or after "sm".
  t.Keys({"s", "m"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
    return t.Line(3).find("sm") != std::string::npos &&
           t.Line(10).find("SMITH") != std::string::npos &&
           t.Line(15).find("WALKER") != std::string::npos;
  })) << t.Screen();

  // Esc goes back to the main menu; Esc there ends the program.
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitUntil([&](const std::string& s) {
    return s.find("to Select Option") != std::string::npos &&
           s.find("A C C I D E N T") == std::string::npos;
  })) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

}  // namespace
