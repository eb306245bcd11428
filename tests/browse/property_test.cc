// Random files and random keys: the page invariants hold after every key,
// and scrolling end to end shows every record exactly once.
#include <random>

#include "tests/browse/fixture.h"

namespace browse_test {
namespace {

// Random files are browsed with random keys, and the screen is compared with the file's own key
// order each time the table runs out of keys. The keyboard's on-empty callback drives this as a
// small state machine: it checks and queues random keys, then scrolls from the first page to the
// end while collecting IDs, and finally leaves with Ctrl-Esc. A substitute form adds, changes and
// deletes records along the way, so the expected order is read again for each check.
class PropertyTest : public TableTest {
 protected:
  // The page on screen is consecutive in key order, starts a full page unless
  // the whole file fits, and the bar stands on a filled item.
  void CheckPage(const std::string& context) {
    SCOPED_TRACE(context);
    const Ids order = IdsInKeyOrder();
    Ids shown = Items();
    size_t count = 0;
    while (count < shown.size() && !shown[count].empty()) ++count;
    for (size_t i = count; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i], "") << "a filled item after a blank one";
    }
    // A file of two records must show two items, and one of three or more must fill the page, even
    // at the end of the file.
    EXPECT_EQ(count, std::min<size_t>(order.size(), kItems));
    if (count == 0) return;
    auto first = std::find(order.begin(), order.end(), shown[0]);
    ASSERT_NE(first, order.end()) << shown[0] << " is not on file";
    ASSERT_LE(static_cast<size_t>(order.end() - first), order.size());
    // Keeps the range built below from running past the end of order; a failed ASSERT leaves
    // CheckPage at once.
    ASSERT_GE(static_cast<size_t>(order.end() - first), count);
    EXPECT_EQ(Ids(first, first + static_cast<long>(count)),
              Ids(shown.begin(), shown.begin() + static_cast<long>(count)));
    const int bar = Bar();
    EXPECT_GE(bar, 1);
    EXPECT_LE(bar, static_cast<int>(count));
  }
};

TEST_F(PropertyTest, RandomKeysKeepThePageInvariants) {
  // Eight spellings but only five different keys, since letter case is ignored, so equal keys turn
  // up often.
  static const char* const kNames[] = {"ADAMS", "adams", "BAKER", "SMITH",
                                       "Smith", "smith", "ZED",   "JONES"};
  // Down and Up are listed twice and so are drawn twice as often as the others. Esc and Ctrl-Esc
  // are left out because they would close the table before the scrolling phase.
  static const platform::Key kKeys[] = {
      key::kDown, key::kDown,     key::kUp,       key::kUp,
      key::kPgDn, key::kPgUp,     key::kCtrlPgDn, key::kCtrlPgUp,
      key::kTab,  key::kShiftTab, key::kHome,     key::kEnd,
      key::kIns,  key::kDel,      key::kEnter,    'x'};
  // The fixed seed gives the same files and keys on every run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  auto pick = [&](size_t n) {
    return static_cast<size_t>(rng() % static_cast<uint32_t>(n));
  };
  // Runs on through all trials, so no two records share an ID and an ID found on screen stands for
  // one record.
  int next_id = 0;
  auto new_id = [&] { return "R" + std::to_string(++next_id); };

  for (int trial = 0; trial < 25; ++trial) {
    data::CLOSE(data::PEOPLE);
    data::CREATE(data::PEOPLE);
    const size_t n = pick(12);
    std::vector<uint32_t> recs;
    for (size_t i = 0; i < n; ++i) {
      recs.push_back(Add(new_id(), kNames[pick(std::size(kNames))]));
    }
    for (size_t i = 0; i < n / 3; ++i) {  // holes that later adds reuse
      // The same record can be drawn twice; the second read then fails and the delete is passed
      // over. With n below 3 the loop does not run, so pick never gets a zero.
      data::GET(data::PEOPLE, recs[pick(recs.size())]);
      if (data::ERRORCODE() == 0) data::DELETE(data::PEOPLE);
    }
    for (size_t i = 0; i < n / 3; ++i) {
      Add(new_id(), kNames[pick(std::size(kNames))]);
    }

    g_form_action = [&] {
      if (ACTION_CODE == data::Action::kAdd) {
        PEO::ID = new_id();
        PEO::LNAME = kNames[pick(std::size(kNames))];
        data::ADD(data::PEOPLE);
      } else if (ACTION_CODE == data::Action::kChange) {
        PEO::LNAME = kNames[pick(std::size(kNames))];
        data::PUT(data::PEOPLE);
      } else {
        data::DELETE(data::PEOPLE);
      }
      ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
      // Reached only if the file operation succeeded, because a failed ASSERT returns from the
      // lambda first.
      ACTION_CODE = data::Action::kNone;
    };

    // Random keys, the page checked after each; then Ctrl-PgUp and Down to
    // the end, collecting every record shown.
    enum { kRandom, kScroll, kDone } phase = kRandom;
    int keys_left = 40;
    int downs_left = 0;
    std::string history;
    Ids seen;
    dev_.keyboard.set_on_empty([&] {
      switch (phase) {
        case kRandom:
          CheckPage("trial " + std::to_string(trial) + " keys" + history);
          // The check above runs 41 times in a trial: once on the opening page and once after each
          // of the 40 keys.
          if (keys_left-- > 0) {
            const platform::Key k = kKeys[pick(std::size(kKeys))];
            history += " " + platform::KeyName(k);
            dev_.keyboard.Push(k);
          } else {
            phase = kScroll;
            // More than enough to reach the end: with 8 records and 3 items, 5 scrolls bring up
            // the last record and 11 Downs are sent, which leaves room for moving the bar to the
            // last item.
            downs_left = static_cast<int>(IdsInKeyOrder().size()) + kItems;
            dev_.keyboard.Push({key::kCtrlPgUp, key::kEnd});
          }
          return;
        case kScroll:
          for (const std::string& id : Items()) {
            // Neighbouring pages overlap, so only IDs not met before are appended. That leaves
            // seen in order of first appearance, which must equal key order; a skipped record
            // would make the two differ.
            if (!id.empty() &&
                std::find(seen.begin(), seen.end(), id) == seen.end()) {
              seen.push_back(id);
            }
          }
          if (downs_left-- > 0) {
            dev_.keyboard.Push(key::kDown);
          } else {
            phase = kDone;
            dev_.keyboard.Push(key::kCtrlEsc);
          }
          return;
        case kDone:
          return;
      }
    });
    screen::ResetProgramWideState();
    browse::RunTable(kTable);
    EXPECT_EQ(seen, IdsInKeyOrder()) << "trial " << trial << history;
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  }
}

}  // namespace
}  // namespace browse_test
