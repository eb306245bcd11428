// The table's pages: scrolling in every direction, equal key values, the
// ends of the file, and the page rebuilt after an add, change or delete.
#include "tests/browse/fixture.h"

namespace browse_test {
namespace {

TEST_F(TableTest, FewerRecordsThanAPageLeaveBlankItemsTheBarNeverRestsOn) {
  Add("A1", "ADAMS");
  Add("B1", "BAKER");
  Run(kTable, {
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"A1", "B1", ""}));
                    EXPECT_EQ(Bar(), 1);
                    dev_.keyboard.Push({key::kDown, key::kDown});
                  },
                  [&] {
                    // Down on the last record passes over the blank item and
                    // finds nothing after it: the bar goes back to item 1.
                    EXPECT_EQ(Items(), (Ids{"A1", "B1", ""}));
                    EXPECT_EQ(Bar(), 1);
                    dev_.keyboard.Push({key::kUp, key::kPgDn, key::kPgUp});
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"A1", "B1", ""}));
                    EXPECT_EQ(Bar(), 1);
                  },
              });
}

// Records with equal last names (in both cases) and a reused record number,
// so key order differs from record order.
class EqualKeysTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    Add("1", "SMITH");
    Add("2", "adams");
    uint32_t gone = Add("3", "Smith");
    Add("4", "SMITH");
    Add("5", "jones");
    Add("6", "smith");
    data::GET(data::PEOPLE, gone);
    data::DELETE(data::PEOPLE);
    Add("7", "SMITH");  // takes record 3: before records 4 and 6 among SMITHs
    Add("8", "ZED");
    Add("9", "Smith");
    order_ = IdsInKeyOrder();
    ASSERT_EQ(order_, (Ids{"2", "5", "1", "7", "4", "6", "9", "8"}));
  }
  Ids order_;
};

TEST_F(EqualKeysTest, DownAndUpShowEachRecordOnceInKeyOrder) {
  Ids seen;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    seen = Items();
    dev_.keyboard.Push({key::kDown, key::kDown});  // to the last item
  });
  for (size_t i = 0; i < order_.size(); ++i) {
    steps.push_back([&] {
      EXPECT_EQ(Bar(), kItems);
      Ids now = Items();
      if (now.back() != seen.back()) seen.push_back(now.back());
      dev_.keyboard.Push(key::kDown);
    });
  }
  Ids up_seen;
  steps.push_back([&] {
    up_seen = Items();
    dev_.keyboard.Push({key::kUp, key::kUp});  // to item 1
  });
  for (size_t i = 0; i < order_.size(); ++i) {
    steps.push_back([&] {
      EXPECT_EQ(Bar(), 1);
      Ids now = Items();
      if (now.front() != up_seen.front())
        up_seen.insert(up_seen.begin(), now.front());
      dev_.keyboard.Push(key::kUp);
    });
  }
  Run(kTable, steps);
  EXPECT_EQ(seen, order_);
  EXPECT_EQ(up_seen, order_);
}

TEST_F(EqualKeysTest, PgDnAndPgUpSlideByAPageAndStopAtTheEnds) {
  Run(kTable, {
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"2", "5", "1"}));
                    dev_.keyboard.Push({key::kDown, key::kPgDn});
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"7", "4", "6"}));
                    EXPECT_EQ(Bar(), 2);
                    dev_.keyboard.Push(key::kPgDn);
                  },
                  [&] {
                    // Two records follow: the last full page, bar on item 2.
                    EXPECT_EQ(Items(), (Ids{"6", "9", "8"}));
                    EXPECT_EQ(Bar(), 2);
                    dev_.keyboard.Push(key::kPgDn);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"6", "9", "8"}));
                    dev_.keyboard.Push(key::kPgUp);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"1", "7", "4"}));
                    dev_.keyboard.Push(key::kPgUp);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"2", "5", "1"}));
                    EXPECT_EQ(Bar(), 2);
                  },
              });
}

TEST_F(EqualKeysTest, CtrlPgDnAndCtrlPgUpGoToTheLastAndFirstPage) {
  Run(kTable, {
                  [&] { dev_.keyboard.Push(key::kCtrlPgDn); },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"6", "9", "8"}));
                    EXPECT_EQ(Bar(), 3);
                    dev_.keyboard.Push(key::kCtrlPgUp);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"2", "5", "1"}));
                    EXPECT_EQ(Bar(), 1);
                  },
              });
}

TEST_F(EqualKeysTest, DownScrollsTheAreaInsteadOfRepaintingIt) {
  Run(kTable, {
                  [&] {
                    dev_.keyboard.Push({key::kDown, key::kDown});
                  },
                  [&] {
                    dev_.display.TakeDamage();
                    platform::ScrollHint ignored;
                    dev_.display.TakeScrollHint(&ignored);
                    dev_.keyboard.Push(key::kDown);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"5", "1", "7"}));
                    platform::ScrollHint hint;
                    ASSERT_TRUE(dev_.display.TakeScrollHint(&hint));
                    EXPECT_EQ(hint.rows, 1);
                    EXPECT_EQ(hint.rect.row, kFirstItemRow);
                    EXPECT_EQ(hint.rect.height, kItems);
                  },
              });
}

TEST_F(EqualKeysTest, AddShowsTheNewRecordWithTheBarOnIt) {
  struct Case {
    const char* lname;
    Ids page;
    int bar;
  } cases[] = {
      {"JONES", {"N", "1", "7"}, 1},  // equal to jones, after it by number
      {"BROWN", {"N", "5", "1"}, 1},
      {"ZZZ", {"9", "8", "N"}, 3},  // fewer than a page follow: last page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lname);
    g_form_calls.clear();
    g_form_action = AddsPerson("N", c.lname);
    Run(kTable, {
                    [&] { dev_.keyboard.Push(key::kIns); },
                    [&] {
                      ASSERT_EQ(g_form_calls.size(), 1u);
                      EXPECT_EQ(g_form_calls[0].action, data::Action::kAdd);
                      EXPECT_EQ(g_form_calls[0].current, 0u);
                      EXPECT_EQ(g_form_calls[0].record, std::string(40, ' '));
                      EXPECT_EQ(Items(), c.page);
                      EXPECT_EQ(Bar(), c.bar);
                    },
                });
    EXPECT_EQ(ACTION_CODE, data::Action::kNone);
    data::CLEAR(data::PEOPLE);  // take the record out for the next case
    PEO::ID = "N";
    data::GET(data::PEOPLE, PEO::ID_KEY);
    ASSERT_EQ(data::ERRORCODE(), 0);
    data::DELETE(data::PEOPLE);
  }
}

TEST_F(EqualKeysTest, ChangeMovesThePageToTheRecordsNewPlace) {
  g_form_action = RenamesPerson("ABLE");
  Run(kTable, {
                  [&] {
                    dev_.keyboard.Push({key::kDown, key::kDown, key::kEnter});
                  },
                  [&] {
                    ASSERT_EQ(g_form_calls.size(), 1u);
                    EXPECT_EQ(g_form_calls[0].action, data::Action::kChange);
                    EXPECT_EQ(std::string(g_form_calls[0].record.substr(0, 1)),
                              "1");
                    EXPECT_EQ(Items(), (Ids{"1", "2", "5"}));
                    EXPECT_EQ(Bar(), 1);
                    g_form_action = RenamesPerson("ZZZ");
                    dev_.keyboard.Push(key::kCtrlEnter);
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"9", "8", "1"}));
                    EXPECT_EQ(Bar(), 3);
                    g_form_action = Abandons();
                    dev_.keyboard.Push({key::kCtrlPgUp, key::kEnter});
                  },
                  [&] {
                    // Abandoned: the page stays as it was.
                    EXPECT_EQ(g_form_calls.size(), 3u);
                    EXPECT_EQ(Items(), (Ids{"2", "5", "7"}));
                    EXPECT_EQ(Bar(), 1);
                  },
              });
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
}

TEST_F(EqualKeysTest, DeleteRebuildsFromTheFirstEntryKeepingTheBarItem) {
  g_form_action = DeletesPerson();
  Run(kTable, {
                  [&] {
                    dev_.keyboard.Push({key::kDown, key::kDel});
                  },
                  [&] {
                    ASSERT_EQ(g_form_calls.size(), 1u);
                    EXPECT_EQ(g_form_calls[0].action, data::Action::kDelete);
                    EXPECT_EQ(Items(), (Ids{"2", "1", "7"}));
                    EXPECT_EQ(Bar(), 2);
                    dev_.keyboard.Push({key::kDel});
                  },
                  [&] {
                    EXPECT_EQ(Items(), (Ids{"2", "7", "4"}));
                    dev_.keyboard.Push({key::kCtrlPgDn, key::kDel});
                  },
                  [&] {
                    // The last page loses its last record: it becomes the
                    // new last page, the bar keeps item 3.
                    EXPECT_EQ(Items(), (Ids{"4", "6", "9"}));
                    EXPECT_EQ(Bar(), 3);
                  },
              });
}

TEST_F(TableTest, DeletingTheLastRecordCallsTheAddFormAndAbandoningItLeaves) {
  Add("A1", "ADAMS");
  g_form_action = [] {
    if (ACTION_CODE == data::Action::kDelete) {
      data::DELETE(data::PEOPLE);
      ACTION_CODE = data::Action::kNone;
    }
  };
  ACTION_CODE = data::Action{7};
  Run(kTable, {[&] { dev_.keyboard.Push(key::kDel); }});
  ASSERT_EQ(g_form_calls.size(), 2u);
  EXPECT_EQ(g_form_calls[1].action, data::Action::kAdd);
  EXPECT_EQ(ACTION_CODE, data::Action{7});
}

TEST_F(TableTest, EmptyFileCallsTheAddFormAtOnce) {
  // Abandoned: the table returns without reading a key.
  ACTION_CODE = data::Action{5};
  Run(kTable, {});
  ASSERT_EQ(g_form_calls.size(), 1u);
  EXPECT_EQ(g_form_calls[0].action, data::Action::kAdd);
  EXPECT_EQ(ACTION_CODE, data::Action{5});
  EXPECT_EQ(dev_.keyboard.keys_read(), 0);

  // One record added: it is shown with the bar on it.
  g_form_calls.clear();
  g_form_action = AddsPerson("A1", "ADAMS");
  ACTION_CODE = data::Action::kNone;
  Run(kTable, {[&] {
        EXPECT_EQ(Items(), (Ids{"A1", "", ""}));
        EXPECT_EQ(Bar(), 1);
      }});
  EXPECT_EQ(g_form_calls.size(), 1u);
}

TEST_F(TableTest, ABlankRecordStillTakesKeys) {
  // Nothing shown on any item: the bar cannot stand anywhere, yet the table
  // must still take Esc and Del instead of looping without reading keys.
  // 0 bytes show as blanks and leave the bar nothing to stand on as well.
  const uint32_t nul = Add(std::string_view("\0\0\0", 3), "");
  ACTION_CODE = data::Action{6};
  Run(kTable, {[&] { dev_.keyboard.Push(key::kEsc); }});
  EXPECT_TRUE(g_form_calls.empty());
  EXPECT_EQ(ACTION_CODE, data::Action{6});
  data::GET(data::PEOPLE, nul);
  data::DELETE(data::PEOPLE);

  const uint32_t blank = Add("", "");
  Run(kTable, {[&] { dev_.keyboard.Push(key::kEsc); }});
  EXPECT_TRUE(g_form_calls.empty());
  EXPECT_EQ(ACTION_CODE, data::Action{6});

  g_form_action = [] {
    if (ACTION_CODE == data::Action::kDelete) DeletesPerson()();
  };
  Run(kTable, {[&] { dev_.keyboard.Push(key::kDel); }});
  ASSERT_EQ(g_form_calls.size(), 2u);  // the delete, then the add at once
  EXPECT_EQ(g_form_calls[0].action, data::Action::kDelete);
  EXPECT_EQ(g_form_calls[0].current, blank);
  EXPECT_EQ(g_form_calls[1].action, data::Action::kAdd);
  EXPECT_TRUE(IdsInKeyOrder().empty());
  EXPECT_EQ(ACTION_CODE, data::Action{6});
}

TEST_F(TableTest, OpenedAfterCtrlEnterTheTableWaitsOnTheBar) {
  // A form working in complete mode after Ctrl-Enter calls its lookup with
  // Ctrl-Enter still the last key: the gates run through once in complete
  // mode and the bar then waits for a key like after any other opening.
  Add("A1", "ADAMS");
  dev_.keyboard.Push(key::kCtrlEnter);
  screen::READ_KEY();
  bool waited = false;
  dev_.keyboard.set_on_empty([&] {
    EXPECT_FALSE(waited);
    waited = true;
    EXPECT_EQ(Items(), (Ids{"A1", "", ""}));
    EXPECT_EQ(Bar(), 1);
    dev_.keyboard.Push(key::kEsc);
  });
  browse::RunTable(kTable);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(g_form_calls.empty());
}

TEST_F(TableTest, EscAndCtrlEscLeaveWithTheActionCodeFoundOnEntry) {
  Add("A1", "ADAMS");
  for (platform::Key k : {key::kEsc, key::kCtrlEsc}) {
    SCOPED_TRACE(platform::KeyName(k));
    ACTION_CODE = data::Action{9};
    g_form_action = nullptr;
    bool asked = false;
    dev_.keyboard.set_on_empty([&] {
      EXPECT_FALSE(asked) << "the table did not leave";
      asked = true;
      dev_.keyboard.Push(k);
    });
    screen::ResetProgramWideState();
    browse::RunTable(kTable);
    EXPECT_EQ(ACTION_CODE, data::Action{9});
    EXPECT_TRUE(g_form_calls.empty());
  }
}

TEST_F(TableTest, ShiftTabOnItemOneReturnsToTheItemLastHandedBack) {
  Add("A1", "ADAMS");
  Add("B1", "BAKER");
  Run(kTable, {
                  // PgDn hands the bar back on item 2 (the page stays).
                  [&] {
                    dev_.keyboard.Push({key::kDown, key::kPgDn});
                  },
                  [&] {
                    EXPECT_EQ(Bar(), 2);
                    dev_.keyboard.Push({key::kUp, key::kShiftTab});
                  },
                  [&] { EXPECT_EQ(Bar(), 2); },
              });
}

}  // namespace
}  // namespace browse_test
