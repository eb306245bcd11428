// Shared set-up for the table tests: real data files in a temporary
// directory, the platform twins, a small test table over PEOPLE.DAT and a
// test form procedure that adds, changes or deletes through the record store.
#ifndef KSW_TESTS_BROWSE_FIXTURE_H_
#define KSW_TESTS_BROWSE_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "browse/table.h"
#include "data/files.h"
#include "data/store.h"
#include "platform/twins.h"
#include "program/globals.h"
#include "screen/screen.h"
#include "tests/store_under_test.h"
#include "tests/temp_work_dir.h"

namespace browse_test {

namespace key = platform::key;

// The test form: what it does when the table calls it, and what it saw.
struct FormCall {
  data::Action action;  // ACTION_CODE on entry
  uint32_t current;     // POINTER on entry
  std::string record;   // the record buffer on entry
  int32_t time;         // the clock's time of day on entry
};
inline std::function<void()> g_form_action;
inline std::vector<FormCall> g_form_calls;

inline void TEST_FRM() {
  g_form_calls.push_back({ACTION_CODE, data::POINTER(data::PEOPLE),
                          std::string(data::PEOPLE.record()),
                          platform::clock().TimeOfDay()});
  if (g_form_action) g_form_action();
}

// Form actions.
inline std::function<void()> AddsPerson(std::string id, std::string lname) {
  return [id, lname] {
    PEO::ID = id;
    PEO::LNAME = lname;
    data::ADD(data::PEOPLE);
    if (data::ERRORCODE() == 0) ACTION_CODE = data::Action::kNone;
  };
}
inline std::function<void()> RenamesPerson(std::string lname) {
  return [lname] {
    PEO::LNAME = lname;
    data::PUT(data::PEOPLE);
    if (data::ERRORCODE() == 0) ACTION_CODE = data::Action::kNone;
  };
}
inline std::function<void()> DeletesPerson() {
  return [] {
    data::DELETE(data::PEOPLE);
    if (data::ERRORCODE() == 0) ACTION_CODE = data::Action::kNone;
  };
}
inline std::function<void()> Abandons() {
  return [] {};
}

// The test table: three one-row items at rows 5 to 7 of a full screen, the
// bar 1 x 40 at column 2, ID at column 3 and LNAME at column 14; with or
// without a locator of 20 characters at row 2, column 50.
inline constexpr int kFirstItemRow = 5;
inline constexpr int kItems = 3;
inline constexpr int kBarCol = 2;
inline constexpr int kIdCol = 3;
inline constexpr int kLocatorRow = 2;
inline constexpr int kLocatorCol = 50;
inline uint8_t BAR_INDEX = 1;

using namespace screen;  // NOLINT: declarations read as tables
inline constexpr Colour kWindow = On(kWhite, kBlue);
inline constexpr Element kElements[] = {
    Text(1, 1, "Test table"),
    Display("LOCATOR", kLocatorRow, kLocatorCol, 20, On(kWhite, kRed)),
    Repeat("ITEM", kFirstItemRow, kBarCol, kItems, 1).Index(BAR_INDEX),
    Display("ID", kFirstItemRow, kIdCol, 10).In("ITEM"),
    Display("LNAME", kFirstItemRow, 14, 20).In("ITEM"),
    Pass(1, 79),
    Pass(1, 79),
    Bar(kFirstItemRow, kBarCol, 1, 40).In("ITEM").BackTo(kPreviousField),
};
inline constexpr ScreenDecl kScreen{25, 80, kWindow, kElements};
inline constexpr browse::EntryField kFields[] = {{&PEO::ID, "ID"},
                                                 {&PEO::LNAME, "LNAME"}};
inline constexpr browse::Locator kLocator =
    browse::LocatorOf(kScreen, "LOCATOR");
inline constexpr browse::TableDecl kTable{
    .file = &data::PEOPLE,
    .key = &PEO::LNAME_KEY,
    .key_field = &PEO::LNAME,
    .form = &TEST_FRM,
    .shape = browse::PageShapeOf(kScreen),
    .fields = kFields,
    .locator = nullptr,
    .cache_fraction = 0.25,
    .screen = &kScreen,
    .bar_index = &BAR_INDEX,
    .action_code = &ACTION_CODE,
};
static_assert(browse::FitsItsScreen(kTable));
inline constexpr browse::TableDecl WithLocator() {
  browse::TableDecl t = kTable;
  t.locator = &kLocator;
  return t;
}
inline constexpr browse::TableDecl kLocatorTable = WithLocator();

// Fixture: PEOPLE.DAT created empty in a fresh directory, twins installed.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ksw_test::InstallStore(ksw_test::NewStoreUnderTest());
    data::CREATE(data::PEOPLE);
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    screen::ResetProgramWideState();
    ACTION_CODE = data::Action::kNone;
    BAR_INDEX = 1;
    g_form_action = nullptr;
    g_form_calls.clear();
    data::CLEAR(data::PEOPLE);
  }
  void TearDown() override { data::CLOSE(data::PEOPLE); }

  // Adds an employee; returns its record number.
  uint32_t Add(std::string_view id, std::string_view lname) {
    data::CLEAR(data::PEOPLE);
    PEO::ID = id;
    PEO::LNAME = lname;
    data::ADD(data::PEOPLE);
    EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    return data::POINTER(data::PEOPLE);
  }

  // Every employee's ID in LNAME_KEY order: folded last name, then record
  // number; worked out here from a plain scan in record order.
  std::vector<std::string> IdsInKeyOrder() {
    std::vector<std::pair<std::pair<std::string, uint32_t>, std::string>> all;
    data::SET(data::PEOPLE);
    while (!data::IS_EOF(data::PEOPLE)) {
      data::NEXT(data::PEOPLE);
      if (data::ERRORCODE() != 0) break;
      std::string folded(PEO::LNAME.view());
      for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      all.push_back({{folded, data::POINTER(data::PEOPLE)},
                     std::string(PEO::ID.trimmed())});
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> ids;
    for (auto& a : all) ids.push_back(a.second);
    data::CLEAR(data::PEOPLE);
    return ids;
  }

  // Runs `t`. Each time the table waits for a key and none is queued, the
  // next step runs (it looks at the screen and queues keys); once the steps
  // are used up (or a step queues nothing), Ctrl-Esc leaves the table.
  void Run(const browse::TableDecl& t,
           std::vector<std::function<void()>> steps) {
    screen::ResetProgramWideState();  // no last key left from a run before
    size_t next = 0;
    bool left = false;
    dev_.keyboard.set_on_empty([&] {
      if (next < steps.size()) steps[next++]();
      if (dev_.keyboard.pending() == 0 && !left) {
        left = true;
        dev_.keyboard.Push(key::kCtrlEsc);
      }
    });
    browse::RunTable(t);
    dev_.keyboard.set_on_empty(nullptr);
    EXPECT_EQ(next, steps.size()) << "the table returned before every step";
  }

  // Text of the screen at (row, col), `width` cells, trailing blanks cut.
  std::string At(int row, int col, int width) const {
    std::string s;
    for (int c = col; c < col + width; ++c) {
      s += static_cast<char>(dev_.display.At(row, c).ch);
    }
    return std::string(data::RightTrimmed(s));
  }
  // The ID each item shows ("" for a blank item).
  std::vector<std::string> Items() const {
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) {
      ids.push_back(At(kFirstItemRow + i, kIdCol, 10));
    }
    return ids;
  }
  // The item the bar is shown on (its cells reversed), 0 when none.
  int Bar() const {
    const platform::Attr reversed =
        screen::kReverse.Resolve(kWindow.Resolve(0));
    int found = 0;
    for (int i = 0; i < kItems; ++i) {
      if (dev_.display.At(kFirstItemRow + i, kBarCol + 5).attr == reversed) {
        EXPECT_EQ(found, 0) << "the bar is on two items";
        found = i + 1;
      }
    }
    return found;
  }
  std::string Locator() const { return At(kLocatorRow, kLocatorCol, 20); }

  platform::TestDevices dev_;
  ksw_test::TempWorkDir dir_{"ksw_browse_"};
};

using Ids = std::vector<std::string>;

}  // namespace browse_test

#endif  // KSW_TESTS_BROWSE_FIXTURE_H_
