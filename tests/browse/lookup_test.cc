// Lookup mode: where the table starts for the caller's value, and what Enter,
// Ctrl-Enter, Esc and Ctrl-Esc hand back.
#include "tests/browse/fixture.h"

namespace browse_test {
namespace {

class LookupTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    Add("A", "adams");
    Add("B1", "BAKER");
    Add("B2", "baker");
    Add("B3", "BAKER");
    Add("C", "COOK");
    Add("D", "DAVIS");
    Add("E", "EVANS");
  }
  // What the accident form does before it calls a lookup: the value in the
  // key field, a read by key (which fails when no record has the value).
  static void PrepareLookup(std::string_view lname) {
    data::CLEAR(data::PEOPLE);
    PEO::LNAME = lname;
    data::GET(data::PEOPLE, PEO::LNAME_KEY);
    ACTION_CODE = data::Action::kLookup;
  }
};

TEST_F(LookupTest, StartsAtTheValueAndEnterChoosesTheRecordUnderTheBar) {
  struct Case {
    const char* value;
    Ids page;
    int bar;
  } cases[] = {
      {"Baker", {"B1", "B2", "B3"}, 1},  // exact: the lowest record number
      {"BAL", {"C", "D", "E"}, 1},       // missing: the next in key order
      {"CZ", {"C", "D", "E"}, 2},        // missing, near the end: last page
      {"ZZ", {"C", "D", "E"}, 1},        // beyond the end: last page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PrepareLookup(c.value);
    Run(kTable, {[&] {
          EXPECT_EQ(Items(), c.page);
          EXPECT_EQ(Bar(), c.bar);
          dev_.keyboard.Push(key::kEnter);
        }});
    EXPECT_EQ(ACTION_CODE, data::Action::kNone);
    EXPECT_EQ(PEO::ID.trimmed(), c.page[c.bar - 1]);
    // The chosen record is the file's current record.
    const uint32_t chosen = data::POINTER(data::PEOPLE);
    ASSERT_NE(chosen, 0u);
    std::string id(PEO::ID.view());
    data::GET(data::PEOPLE, chosen);
    EXPECT_EQ(std::string(PEO::ID.view()), id);
    EXPECT_TRUE(g_form_calls.empty());
  }
}

TEST_F(LookupTest, CtrlEnterOpensTheChangeFormAndEscReturnsNoChoice) {
  PrepareLookup("COOK");
  g_form_action = RenamesPerson("COOKE");
  Run(kTable, {
                  [&] { dev_.keyboard.Push(key::kCtrlEnter); },
                  [&] {
                    ASSERT_EQ(g_form_calls.size(), 1u);
                    EXPECT_EQ(g_form_calls[0].action, data::Action::kChange);
                    EXPECT_EQ(Items(), (Ids{"C", "D", "E"}));
                    EXPECT_EQ(Bar(), 1);
                    dev_.keyboard.Push(key::kEsc);
                  },
              });
  EXPECT_EQ(ACTION_CODE, data::Action::kLookup);

  PrepareLookup("COOK");
  Run(kTable, {});  // Ctrl-Esc
  EXPECT_EQ(ACTION_CODE, data::Action::kLookup);
}

TEST_F(TableTest, LookupOnAnEmptyFileAddsAtOnce) {
  data::CLEAR(data::PEOPLE);
  PEO::LNAME = "SMITH";
  data::GET(data::PEOPLE, PEO::LNAME_KEY);
  ACTION_CODE = data::Action::kLookup;
  Run(kTable, {});  // add abandoned: returns without a choice
  EXPECT_EQ(ACTION_CODE, data::Action::kLookup);
  ASSERT_EQ(g_form_calls.size(), 1u);
  EXPECT_EQ(g_form_calls[0].action, data::Action::kAdd);

  // The record added is shown with the bar on it and can be chosen.
  g_form_action = AddsPerson("S1", "SMITH");
  ACTION_CODE = data::Action::kLookup;
  Run(kTable, {[&] {
        EXPECT_EQ(Items(), (Ids{"S1", "", ""}));
        EXPECT_EQ(Bar(), 1);
        dev_.keyboard.Push(key::kEnter);
      }});
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  EXPECT_EQ(PEO::ID.trimmed(), "S1");
}

}  // namespace
}  // namespace browse_test
