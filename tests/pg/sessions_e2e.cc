// End-to-end: two real ksw sessions in tmux on one PostgreSQL database
// (KSW_DATABASE), each seeing the other's accidents after a page move; the
// same employee ID written by both at once; a change of an accident the
// other session deleted; the server stopped under a running session; a
// server that cannot be reached at start-up.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "pgstore/pg_store.h"
#include "tests/e2e/store_dir.h"
#include "tests/e2e/tmux.h"
#include "tests/pg/pg_server.h"
#include "tests/store_under_test.h"

namespace {

const char kAccidentTable[] = "Locate by Last Name";
const char kAccidentForm[] = "A C C I D E N T   U P D A T E";
const char kPeopleTable[] = "E M P L O Y E E S   T R E A T E D";
const char kPeopleForm[] = "T R E A T E D   E M P L O Y E E";
const char kTreatorTable[] = "- C A R E G I V E R S -";
const char kDeptTable[] = "D E P A R T M E N T S";

class SessionsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pg_.Start()) << pg_.log();
    db_ = pg_.NewDatabase();
    Prepare();
    t_.SetLaunch("KSW_DATABASE=" + e2e::ShellQuote(db_) + " ", "");
  }

  // Two employees, a caregiver, a department and two accidents.
  void Prepare() {
    ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
    for (data::File* f :
         {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
      data::CREATE(*f);
      ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    }
    e2e::AddPickRecords({{"E100", "Mary", "Smith"}, {"E200", "John", "Brown"}});
    for (const char* lname : {"Brown", "Smith"}) {
      data::CLEAR(data::INCIDENT);
      INC::LNAME = lname;
      INC::ACCIDENT = std::string("Old cut of ") + lname;
      data::ADD(data::INCIDENT);
    }
    ASSERT_EQ(data::ERRORCODE(), 0);
    data::ResetForTests();
  }

  // A wait that fails ends the test at once (gtest reports the exception),
  // instead of every later wait running into its timeout.
  void Await(const std::string& text, const std::string& window) {
    if (t_.WaitFor(text, e2e::Tmux::kDefaultTimeoutMs, window)) return;
    throw std::runtime_error("waiting for " + text + " in " + window + "\n" +
                             t_.Screen(false, window));
  }
  void AwaitGone(const std::string& text, const std::string& window) {
    if (t_.WaitUntil(
            [&](const std::string& s) {
              return s.find(text) == std::string::npos;
            },
            e2e::Tmux::kDefaultTimeoutMs, window)) {
      return;
    }
    throw std::runtime_error("waiting for " + text + " to go in " + window +
                             "\n" + t_.Screen(false, window));
  }
  // Starts a session and opens the accident table.
  void OpenTable(const std::string& window) {
    ASSERT_TRUE(t_.StartKsw(window));
    Await("to continue", window);
    t_.Keys({"Enter"}, window);
    Await("to Select Option", window);
    t_.Keys({"Enter"}, window);
    Await(kAccidentTable, window);
  }
  // Adds an accident of the employee `down` rows below the first (Brown).
  void AddAccident(const std::string& window, int down, const char* text,
                   const char* id) {
    t_.Keys({"IC"}, window);
    Await(kPeopleTable, window);
    for (int i = 0; i < down; ++i) t_.Keys({"Down"}, window);
    t_.Keys({"Enter"}, window);
    Await(kTreatorTable, window);
    t_.Keys({"Enter"}, window);
    Await("Accident Description", window);
    t_.Keys({text, "Enter", "Splint", "Enter", "None", "Enter", "Rest", "Enter",
             id, "Enter"},
            window);
    Await(kDeptTable, window);
    t_.Keys({"Enter"}, window);
    AwaitGone(kDeptTable, window);
    t_.Keys({"9:30", "Enter"}, window);
    AwaitGone(kAccidentForm, window);
    Await(text, window);
  }
  // The number of accidents on the server holding `text`.
  std::string CountOnServer(const std::string& text) {
    std::vector<std::string> r = ksw_test::PgServer::Exec(
        db_, "SELECT count(*) FROM incident WHERE accident = '" + text + "'");
    return r.empty() ? "" : r[0];
  }

  ksw_test::PgServer pg_;
  std::string db_;
  e2e::Tmux t_;
};

TEST_F(SessionsE2e, EachSessionSeesTheOthersAccidentsAfterAPageMove) {
  OpenTable("a");
  OpenTable("b");
  AddAccident("a", 1, "Cut by A", "E100");
  AddAccident("b", 0, "Burn by B", "E200");
  // Each table built its page before the other's add; a page move builds
  // it anew from the server. A page holds two accidents: Smith's are last,
  // Brown's first.
  for (const char* window : {"a", "b"}) {
    t_.Keys({"C-PgDn"}, window);
    Await("Cut by A", window);
    t_.Keys({"C-PgUp"}, window);
    Await("Burn by B", window);
  }
  EXPECT_EQ(CountOnServer("Cut by A"), "1");
  EXPECT_EQ(CountOnServer("Burn by B"), "1");
}

TEST_F(SessionsE2e, SameEmployeeIdFromBothSessionsGivesOneDuplicateKey) {
  for (const char* window : {"a", "b"}) {
    OpenTable(window);
    t_.Keys({"IC"}, window);
    Await(kPeopleTable, window);
    t_.Keys({"IC"}, window);
    Await(kPeopleForm, window);
    // Both pass the form's check of the ID: neither has written yet.
    t_.Keys({"E300", "Enter", window, "Enter"}, window);
  }
  for (const char* window : {"a", "b"}) t_.Keys({"Jones", "Enter"}, window);
  // One session's write is refused by the server's unique index.
  ASSERT_TRUE(t_.WaitUntil([&](const std::string&) {
    return t_.Screen(false, "a").find("CREATES DUPLICATE KEY") !=
               std::string::npos ||
           t_.Screen(false, "b").find("CREATES DUPLICATE KEY") !=
               std::string::npos;
  })) << t_.Screen(false, "a")
      << t_.Screen(false, "b");
  EXPECT_EQ(ksw_test::PgServer::Exec(
                db_, "SELECT count(*) FROM people WHERE id = 'E300'"),
            std::vector<std::string>{"1"});
  const bool a_refused =
      t_.Screen(false, "a").find("CREATES DUPLICATE KEY") != std::string::npos;
  const std::string loser = a_refused ? "a" : "b";
  EXPECT_EQ(t_.Screen(false, a_refused ? "b" : "a").find("CREATES DUPLICATE"),
            std::string::npos);
  EXPECT_NE(t_.Screen(false, loser).find(kPeopleForm), std::string::npos);
}

TEST_F(SessionsE2e, ChangeOfAnAccidentTheOtherDeletedIsRefusedAndKeepsTyping) {
  OpenTable("a");
  OpenTable("b");
  // A opens the change form of the first accident (Brown's).
  t_.Keys({"Enter"}, "a");
  Await(kPeopleTable, "a");
  t_.Keys({"Enter"}, "a");
  Await(kTreatorTable, "a");
  t_.Keys({"Enter"}, "a");
  Await("Record will be Changed", "a");
  // Meanwhile B deletes it.
  t_.Keys({"DC"}, "b");
  Await("Press Enter to Delete", "b");
  t_.Keys({"Enter"}, "b");
  AwaitGone("Old cut of Brown", "b");
  ASSERT_EQ(CountOnServer("Old cut of Brown"), "0");

  // A types a new description and goes on to the save.
  t_.Keys(
      {"C-Home", "Changed by A", "Enter", "Enter", "Enter", "Enter", "Enter"},
      "a");
  Await(kDeptTable, "a");
  t_.Keys({"Enter"}, "a");
  AwaitGone(kDeptTable, "a");
  t_.Keys({"Enter"}, "a");
  Await("RECORD CHANGED BY ANOTHER USER", "a");
  EXPECT_NE(t_.Screen(false, "a").find("Changed by A"), std::string::npos);
  EXPECT_EQ(t_.Screen(false, "a").find("Program Stop"), std::string::npos);
  EXPECT_EQ(CountOnServer("Changed by A"), "0");
  // Esc leaves the form without writing; the table shows what is left.
  t_.Keys({"Escape"}, "a");
  AwaitGone(kAccidentForm, "a");
  Await(kAccidentTable, "a");
  t_.Keys({"C-PgDn", "C-PgUp"}, "a");
  Await("Old cut of Smith", "a");
  AwaitGone("Old cut of Brown", "a");
  EXPECT_EQ(CountOnServer("Changed by A"), "0");
  EXPECT_EQ(CountOnServer("Old cut of Smith"), "1");
}

TEST_F(SessionsE2e, ServerStoppedUnderASessionStopsItAndLosesNothing) {
  OpenTable("a");
  AddAccident("a", 1, "Saved before the stop", "E100");
  ASSERT_TRUE(pg_.Stop());
  t_.Keys({"C-PgDn"}, "a");
  Await("Program Stop", "a");
  Await("ERROR IN", "a");
  t_.Keys({"Escape"}, "a");
  EXPECT_NE(t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "a"), 0);
  EXPECT_TRUE(t_.TerminalModesRestored("a"));

  // After a restart the next session finds every acknowledged record.
  ASSERT_TRUE(pg_.Start()) << pg_.log();
  OpenTable("again");
  Await("Old cut of Brown", "again");
  t_.Keys({"s"}, "again");  // locates the page at Smith's two accidents
  Await("Old cut of Smith", "again");
  Await("Saved before the stop", "again");
  EXPECT_EQ(CountOnServer("Saved before the stop"), "1");
}

TEST_F(SessionsE2e, UnreachableServerAtStartUpShowsTheReasonNotThePassword) {
  t_.SetLaunch(
      "KSW_DATABASE=" +
          e2e::ShellQuote("host=" + pg_.dir() +
                          "/gone user=ksw password=sesame dbname=ksw") +
          " ",
      "");
  ASSERT_TRUE(t_.StartKsw("a"));
  Await("Program Stop", "a");
  // libpq's reason for the missing socket, cut to the box.
  Await("Cannot Open PEOPLE.DAT - Error: No such file", "a");
  const std::string screen = t_.Screen(false, "a");
  EXPECT_EQ(screen.find("sesame"), std::string::npos) << screen;
  t_.Keys({"Escape"}, "a");
  EXPECT_NE(t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "a"), 0);
}

}  // namespace
