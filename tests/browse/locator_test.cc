// The locator: typed text positions the table after a half-second pause; a
// further character or Backspace within the pause makes the present key do
// nothing more.
#include "tests/browse/fixture.h"

namespace browse_test {
namespace {

// Each test opens the table through Run, whose steps take turns: one queues keys, the next checks
// the screen they led to, that is the page of record IDs, the bar's item, the locator's text and
// the cursor. Times are in hundredths of a second on the device's clock, so a test can bound how
// long the table held back before it searched. Keys that must count as one entry go into the same
// step, because the following step looks at the result of the search.
class LocatorTest : public TableTest {
 protected:
  // The nine records make three full pages in key order: A B C, then S1 S2 S3, then W W2 Y. The
  // tests depend on this: "sm" fills a page by itself, and one PgDn from there lands exactly on
  // the last page. SMITH and smith are equal as keys, so S1 stays ahead of S2 by record number.
  void SetUp() override {
    TableTest::SetUp();
    Add("A", "ADAMS");
    Add("B", "BAKER");
    Add("C", "CLARK");
    Add("S1", "SMITH");
    Add("S2", "smith");
    Add("S3", "SMYTHE");
    Add("W", "WALKER");
    Add("W2", "WATSON");
    Add("Y", "YOUNG");
  }
  // Queues keys 20 hundredths apart: well within the locator's pause.
  void Burst(std::initializer_list<platform::Key> keys) {
    for (platform::Key k : keys) dev_.keyboard.PushAfter(20, k);
  }
  int64_t Now() const { return dev_.clock.elapsed(); }
};

TEST_F(LocatorTest, TypedTextPositionsOnTheFirstRecordAtOrAfterIt) {
  struct Case {
    std::vector<platform::Key> keys;
    Ids page;
    // The item under the bar, counted from 1. "WAT" finds W2, but only W2 and Y are left from
    // there on, so the page slides back to start at W and the bar stands on item 2.
    int bar;
    std::string shown;
  } cases[] = {
      {{'s', 'm'}, {"S1", "S2", "S3"}, 1, "sm"},      // letter case ignored
      {{'W', 'A', 'T'}, {"W", "W2", "Y"}, 2, "WAT"},  // fewer follow
      {{'z', 'z'}, {"W", "W2", "Y"}, 3, "zz"},  // beyond every name: the last
      {{'S', 'M', 'Y', key::kBackspace}, {"S1", "S2", "S3"}, 1, "SM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    int64_t typed_at = 0;
    Run(kLocatorTable,
        {
            [&] {
              typed_at = Now();
              for (platform::Key k : c.keys) Burst({k});
            },
            [&] {
              EXPECT_EQ(Items(), c.page);
              EXPECT_EQ(Bar(), c.bar);
              EXPECT_EQ(Locator(), c.shown);
              EXPECT_TRUE(dev_.display.cursor_visible());
              EXPECT_EQ(dev_.display.cursor_row(), kLocatorRow);
              EXPECT_EQ(dev_.display.cursor_col(),
                        kLocatorCol + static_cast<int>(c.shown.size()));
              // One pause, after the last key of the burst.
              const int64_t burst = 20 * static_cast<int64_t>(c.keys.size());
              // For "sm" the two keys take 40, so the check must run more than 90 and less than
              // 100 after typed_at. A search without the pause would come too early, and a second
              // pause would overrun the upper limit.
              EXPECT_GT(Now() - typed_at, burst + 50);
              EXPECT_LT(Now() - typed_at, burst + 60);
            },
        });
  }
}

TEST_F(LocatorTest, ABurstOfTypingSearchesOnce) {
  Add("S0", "SALLY");  // where "s" alone would put the page
  // Watch every change of the display for a page that starts at SALLY.
  bool sally_first = false;
  // Kept in a named variable because the display gets only its address, as the untyped context of
  // a plain function pointer.
  std::function<void()> watch = [&] {
    // SALLY sorts between CLARK and SMITH, so S0 can head the page if "s" is searched alone, but
    // not for "sm". Checking at each change catches a page that is shown only briefly.
    if (Items()[0] == "S0") sally_first = true;
  };
  dev_.display.set_on_change(
      [](void* ctx) { (*static_cast<std::function<void()>*>(ctx))(); }, &watch);
  Run(kLocatorTable, {
                         [&] {
                           Burst({'s', 'm'});
                         },
                         [&] {
                           EXPECT_EQ(Items(), (Ids{"S1", "S2", "S3"}));
                           EXPECT_EQ(Bar(), 1);
                         },
                     });
  // The watcher and the flag it sets are locals, while the display belongs to the fixture, so the
  // callback has to go before this function returns.
  dev_.display.set_on_change(nullptr, nullptr);
  EXPECT_FALSE(sally_first) << "the first letter was searched on its own";
}

TEST_F(LocatorTest, BackspaceSearchesAgainUnlessTheTextBecomesEmpty) {
  Run(kLocatorTable, {
                         [&] {
                           Burst({'w', 'a', 't'});
                         },
                         [&] {
                           EXPECT_EQ(Bar(), 2);  // WATSON
                           dev_.keyboard.Push(key::kBackspace);
                         },
                         [&] {
                           EXPECT_EQ(Locator(), "wa");
                           EXPECT_EQ(Items(), (Ids{"W", "W2", "Y"}));
                           // The shorter text is searched afresh: WATSON also begins with "wa",
                           // yet the bar moves up to WALKER, the first record that matches.
                           EXPECT_EQ(Bar(), 1);  // WALKER
                           Burst({key::kBackspace, key::kBackspace});
                         },
                         [&] {
                           EXPECT_EQ(Locator(), "");
                           // Emptying the text starts no search, so the page and bar stay where
                           // "wa" left them instead of going back to the top of the file.
                           EXPECT_EQ(Items(), (Ids{"W", "W2", "Y"}));
                           EXPECT_EQ(Bar(), 1);
                           EXPECT_EQ(dev_.display.cursor_col(), kLocatorCol);
                         },
                     });
}

TEST_F(LocatorTest, NavigationKeysClearTheTextAndWaitForThePause) {
  int64_t pressed = 0;
  Run(kLocatorTable, {
                         [&] {
                           Burst({'s', 'm'});
                         },
                         [&] {
                           // A character right after PgDn makes PgDn do
                           // nothing.
                           Burst({key::kPgDn, key::kBackspace});
                         },
                         [&] {
                           // PgDn clears the text before it waits. Had it cleared nothing, the
                           // Backspace would have left "s" here, although the paging itself was
                           // cancelled.
                           EXPECT_EQ(Locator(), "");
                           EXPECT_EQ(Items(), (Ids{"S1", "S2", "S3"}));
                           dev_.keyboard.Push(key::kPgDn);
                         },
                         [&] {
                           EXPECT_EQ(Items(), (Ids{"W", "W2", "Y"}));
                           g_form_action = Abandons();
                           // Taken before Ins is queued, as a time of day, to be compared with the
                           // time noted when the form was called.
                           pressed = dev_.clock.TimeOfDay();
                           dev_.keyboard.Push(key::kIns);
                         },
                         [&] {
                           // Ins too takes effect only after the pause.
                           ASSERT_EQ(g_form_calls.size(), 1u);
                           EXPECT_GT(g_form_calls[0].time - pressed, 50);
                         },
                     });
}

TEST_F(LocatorTest, TheTwentyFirstCharacterIsIgnored) {
  Run(kLocatorTable,
      {
          [&] { dev_.keyboard.Type("abcdefghijklmnopqrstuvwxy"); },
          [&] {
            // Of the 25 letters typed, a to t are kept and u to y are dropped, with the cursor
            // staying just behind the twentieth. The search still works: "abc..." sorts before
            // ADAMS, so the first page shows.
            EXPECT_EQ(Locator(), "abcdefghijklmnopqrst");
            EXPECT_EQ(dev_.display.cursor_col(), kLocatorCol + 20);
            EXPECT_EQ(Items(), (Ids{"A", "B", "C"}));
            EXPECT_EQ(Bar(), 1);
          },
      });
}

TEST_F(LocatorTest, ThePauseIsMeasuredAcrossMidnight) {
  int64_t typed_at = 0;
  Run(kLocatorTable, {
                         [&] {
                           // A day has 8,640,000 hundredths, so this is a tenth of a second before
                           // midnight and the pause ends about 40 hundredths into the next day.
                           dev_.clock.SetTime(24 * 360000 - 10);
                           typed_at = Now();
                           dev_.keyboard.Push('y');
                         },
                         [&] {
                           EXPECT_EQ(Bar(), 3);  // YOUNG
                           // Now() reads elapsed time, which keeps growing past midnight; a
                           // difference between two times of day would turn negative here. A
                           // single key was queued without delay, so the bounds are those of the
                           // pause alone.
                           EXPECT_GT(Now() - typed_at, 50);
                           EXPECT_LT(Now() - typed_at, 60);
                         },
                     });
}

TEST_F(LocatorTest, ShiftTabKeepsTheTextAndPutsTheCursorOnItsStart) {
  Run(kLocatorTable, {
                         [&] {
                           Burst({'s', 'm'});
                         },
                         [&] { dev_.keyboard.Push(key::kShiftTab); },
                         [&] {
                           EXPECT_EQ(Locator(), "sm");
                           EXPECT_EQ(dev_.display.cursor_col(), kLocatorCol);
                           EXPECT_EQ(Bar(), 1);
                           dev_.keyboard.Push('w');
                         },
                         [&] {
                           // With the cursor on the start of the text, the first character typed
                           // replaces it all: the result is "w", not "wsm" or "smw".
                           EXPECT_EQ(Locator(), "w");
                           EXPECT_EQ(Items(), (Ids{"W", "W2", "Y"}));
                         },
                     });
}

}  // namespace
}  // namespace browse_test
