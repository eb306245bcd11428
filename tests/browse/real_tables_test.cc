// The four real tables: the accident table's screen and items, and the
// reference tables' windows placed beside the field that called them.
#include "program/tables.h"
#include "tests/browse/fixture.h"

namespace browse_test {
namespace {

using platform::MakeAttr;

class RealTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (data::File* f : kFiles) {
      data::CREATE(*f);
      ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
      data::CLEAR(*f);
    }
    screen::ResetProgramWideState();
    ACTION_CODE = data::Action::kNone;
  }
  void TearDown() override {
    for (data::File* f : kFiles) data::CLOSE(*f);
  }

  static void AddAccident(std::string_view id, std::string_view lname) {
    data::CLEAR(data::INCIDENT);
    INC::ID = id;
    INC::LNAME = lname;
    INC::FNAME = "JOHN";
    INC::TREATOR = "NURSE RATCHET";
    INC::DEPT = "SHIPPING";
    INC::ACCIDENT = "CUT FINGER";
    INC::TREATMENT = "BANDAGE";
    INC::DATE = " 5/07/91";
    INC::ORAL = "ASPIRIN";
    INC::TIME = " 9:05";
    INC::GENCOMM = "RETURNED TO WORK";
    data::ADD(data::INCIDENT);
    ASSERT_EQ(data::ERRORCODE(), 0);
  }

  // Runs `table` with the steps as TableTest::Run does.
  void Run(void (*table)(), std::vector<std::function<void()>> steps) {
    size_t next = 0;
    dev_.keyboard.set_on_empty([&] {
      if (next < steps.size()) steps[next++]();
      if (dev_.keyboard.pending() == 0) dev_.keyboard.Push(key::kCtrlEsc);
    });
    table();
    dev_.keyboard.set_on_empty(nullptr);
    EXPECT_EQ(next, steps.size());
  }

  std::string At(int row, int col, int width) const {
    std::string s;
    for (int c = col; c < col + width; ++c) {
      s += static_cast<char>(dev_.display.At(row, c).ch);
    }
    return s;
  }

  static constexpr data::File* kFiles[] = {&data::PEOPLE, &data::INCIDENT,
                                           &data::TREATOR, &data::DEPT};
  platform::TestDevices dev_;
  ksw_test::TempWorkDir dir_{"ksw_tables_"};
};

TEST_F(RealTablesTest, AccidentTableShowsTwoAccidentsAndScrollsByOne) {
  AddAccident("E1", "ADAMS");
  AddAccident("E2", "BAKER");
  AddAccident("E3", "COOK");
  const platform::Attr field = MakeAttr(screen::kBlue, screen::kLightGrey);
  // Where each of an item's fields shows at item 1; item 2 is 5 rows down.
  struct Shown {
    int row, col;
    std::string item1, item2;
  } const shown[] = {
      {10, 4, "E1        ", "E2        "},
      {10, 15, "ADAMS ", "BAKER "},
      {10, 36, "JOHN      ", "JOHN      "},
      {10, 56, "NURSE RATCHET ", "NURSE RATCHET "},
      {11, 4, "SHIPPING  ", "SHIPPING  "},
      {11, 16, "CUT FINGER ", "CUT FINGER "},
      {12, 17, "BANDAGE ", "BANDAGE "},
      {13, 4, " 5/07/91", " 5/07/91"},
      {13, 18, "ASPIRIN ", "ASPIRIN "},
      {14, 5, " 9:05", " 9:05"},
      {14, 19, "RETURNED TO WORK ", "RETURNED TO WORK "},
  };
  auto on_bar = [&](int row, int col) {
    return dev_.display.At(row, col).attr == dev_.display.At(row, 3).attr &&
           dev_.display.At(row, col).attr != field &&
           dev_.display.At(row, col).attr !=
               MakeAttr(screen::kRed, screen::kLightGrey);
  };
  Run(INCIDENT_TBL,
      {
          [&] {
            EXPECT_EQ(At(2, 30, 20), "Hurtleyardvantoscope");
            EXPECT_EQ(
                dev_.display.RowText(21), "╠" + [] {
                  std::string s;
                  for (int i = 0; i < 78; ++i) s += "═";
                  return s;
                }() + "╣");
            // Colours that come from the areas under a text.
            EXPECT_EQ(dev_.display.At(8, 56).attr,
                      MakeAttr(screen::kRed, screen::kLightGrey));
            EXPECT_EQ(dev_.display.At(24, 13).attr,
                      MakeAttr(screen::kLightCyan, screen::kBlue));
            EXPECT_EQ(dev_.display.At(22, 3).attr,
                      MakeAttr(screen::kLightCyan, screen::kLightGrey, true));
            for (const Shown& s : shown) {
              SCOPED_TRACE(s.item1);
              EXPECT_EQ(At(s.row, s.col, static_cast<int>(s.item1.size())),
                        s.item1);
              EXPECT_EQ(At(s.row + 5, s.col, static_cast<int>(s.item2.size())),
                        s.item2);
            }
            // The bar covers item 1's 5 x 77 cells; item 2 is in its colours.
            EXPECT_TRUE(on_bar(10, 60));
            EXPECT_TRUE(on_bar(14, 79));
            EXPECT_EQ(dev_.display.At(15, 4).attr, field);
            // The cursor stands at the start of the empty locator.
            EXPECT_TRUE(dev_.display.cursor_visible());
            EXPECT_EQ(dev_.display.cursor_row(), 3);
            EXPECT_EQ(dev_.display.cursor_col(), 57);
            EXPECT_EQ(dev_.display.At(3, 57).attr,
                      MakeAttr(screen::kWhite, screen::kBlue));
            dev_.keyboard.Push({key::kDown, key::kDown});
          },
          [&] {
            // The former item 2 moved up; the next accident below it, with
            // the bar on it.
            EXPECT_EQ(At(10, 4, 2), "E2");
            EXPECT_EQ(At(15, 4, 2), "E3");
            EXPECT_EQ(At(16, 16, 10), "CUT FINGER");
            EXPECT_TRUE(on_bar(15, 60));
            EXPECT_TRUE(on_bar(19, 79));
            EXPECT_EQ(dev_.display.At(10, 4).attr, field);
            dev_.keyboard.Type("b");
          },
          [&] {
            EXPECT_EQ(At(3, 57, 2), "b ");
            EXPECT_EQ(At(10, 4, 2), "E2");
            EXPECT_TRUE(on_bar(10, 60));
          },
      });
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
}

TEST_F(RealTablesTest, EscGoesBackThroughTheBarGateBeforeLeaving) {
  // The bar's way back is BAR_GATE, which blanks the locator and hides the
  // cursor while the table is still on screen; going straight to EXIT_GATE
  // would leave with the typed text and the cursor still showing.
  AddAccident("E1", "ADAMS");
  bool gate_seen = false;
  std::function<void()> watch = [&] {
    if (At(2, 4, 15) == "A C C I D E N T" && At(10, 4, 2) == "E1" &&
        At(3, 57, 2) == "  " && !dev_.display.cursor_visible()) {
      gate_seen = true;
    }
  };
  Run(INCIDENT_TBL, {
                        [&] { dev_.keyboard.Type("ad"); },
                        [&] {
                          EXPECT_EQ(At(3, 57, 2), "ad");
                          EXPECT_TRUE(dev_.display.cursor_visible());
                          dev_.display.set_on_change(
                              [](void* ctx) {
                                (*static_cast<std::function<void()>*>(ctx))();
                              },
                              &watch);
                          dev_.keyboard.Push(key::kEsc);
                        },
                    });
  dev_.display.set_on_change(nullptr, nullptr);
  EXPECT_TRUE(gate_seen);
}

TEST_F(RealTablesTest, ReferenceTablesOpenBesideTheCallingField) {
  // Anchor: a field on row 8, columns 15 to 26, as a form's lookup field.
  struct Case {
    const char* name;
    void (*table)();
    data::File* file;
    int top, left;           // the window's top-left on the screen
    int item_row, item_col;  // the first item's field, in the window
  } const cases[] = {
      {"PEOPLE_TBL", PEOPLE_TBL, &data::PEOPLE, 2, 27, 9, 27},
      {"TREATOR_TBL", TREATOR_TBL, &data::TREATOR, 1, 11, 9, 10},
      {"DEPT_TBL", DEPT_TBL, &data::DEPT, 3, 27, 6, 16},
  };
  data::CLEAR(data::PEOPLE);
  PEO::ID = "E1";
  PEO::LNAME = "SMITH";
  data::ADD(data::PEOPLE);
  data::CLEAR(data::TREATOR);
  TRE::NAME = "SMITH";
  data::ADD(data::TREATOR);
  data::CLEAR(data::DEPT);
  DEP::DEPT = "SMITH";
  data::ADD(data::DEPT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::ResetProgramWideState();
    screen::SHOW_AT(8, 15, "            ");
    data::CLEAR(*c.file);
    ACTION_CODE = data::Action::kLookup;
    Run(c.table, {[&] {
          EXPECT_EQ(At(c.top, c.left, 1), "\xC9");  // the frame's ╔
          EXPECT_EQ(At(c.top + c.item_row - 1, c.left + c.item_col - 1, 5),
                    "SMITH");
          dev_.keyboard.Push(key::kEnter);
        }});
    EXPECT_EQ(ACTION_CODE, data::Action::kNone);
    EXPECT_NE(data::POINTER(*c.file), 0u);
    EXPECT_EQ(std::string(
                  c.file->record().substr(c.file == &data::PEOPLE ? 10 : 0, 5)),
              "SMITH");
  }
}

}  // namespace
}  // namespace browse_test
