// The server store as several sessions see it: two stores on one database
// (two sessions of the program), the schema SQL users read, the opening
// outcomes, and the failures of a server that is gone or hangs.
#include "pgstore/pg_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/store.h"
#include "tests/pg/pg_server.h"
#include "tests/store_under_test.h"

namespace {

using data::ERRORCODE;

class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = ksw_test::SharedPgServer().NewDatabase();
    ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
    data::SetStopHandler([this](const std::string& m) { stops_.push_back(m); });
  }
  void TearDown() override {
    data::ResetForTests();
    data::SetStopHandler(nullptr);
  }

  // Opens the four files as start-up does: OPEN, CREATE when missing.
  static void OpenAll(data::Store& s) {
    for (data::File* f :
         {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
      data::SetErrorCode(0);
      s.Open(*f);
      if (ERRORCODE() == data::kFileNotFound) {
        data::SetErrorCode(0);
        s.Create(*f);
      }
      ASSERT_EQ(ERRORCODE(), 0) << data::ERROR_TEXT();
    }
  }
  // A second session on the same database.
  std::unique_ptr<pgstore::PgStore> OtherSession() {
    auto s = std::make_unique<pgstore::PgStore>(db_);
    OpenAll(*s);
    return s;
  }
  static void FillPerson(std::string_view id, std::string_view last) {
    data::CLEAR(data::PEOPLE);
    PEO::ID = id;
    PEO::LNAME = last;
  }
  // Record numbers of PEO:LNAME_KEY order as session `s` reads them.
  static std::vector<uint32_t> Names(data::Store& s) {
    std::vector<uint32_t> out;
    s.SetKey(PEO::LNAME_KEY);
    while (!s.IsEof(data::PEOPLE)) {
      data::SetErrorCode(0);
      s.Next(data::PEOPLE);
      if (ERRORCODE() != 0) break;
      out.push_back(s.Pointer(data::PEOPLE));
    }
    return out;
  }
  std::vector<std::string> Sql(const std::string& sql) {
    return ksw_test::PgServer::Exec(db_, sql);
  }

  std::string db_;
  std::vector<std::string> stops_;
};

TEST_F(PgStoreTest, OpeningAnEmptyServerCreatesTablesSqlUsersCanRead) {
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kFileNotFound);
  data::CREATE(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kFileAlreadyOpen);

  FillPerson("e7", "M\x81ller");  // u with diaeresis in code page 437
  PEO::FNAME = "Ann";
  data::ADD(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(Sql("SELECT id || '|' || lname || '|' || fname || '|' || "
                "encode(k_id_key, 'escape') FROM people"),
            std::vector<std::string>{"e7|M\xC3\xBCller|Ann|E7        "});
  EXPECT_EQ(Sql("SELECT version FROM ksw_schema"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
}

TEST_F(PgStoreTest, AnotherSchemaOrAForeignTableIsNotOurs) {
  OpenAll(data::CurrentStore());
  Sql("UPDATE ksw_schema SET version = 2");
  ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));  // restart
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kDataFileMismatch);

  const std::string other = ksw_test::SharedPgServer().NewDatabase();
  ksw_test::PgServer::Exec(other, "CREATE TABLE dept (name text)");
  pgstore::PgStore s(other);
  s.Open(data::DEPT);
  EXPECT_EQ(ERRORCODE(), data::kDataFileMismatch);
  EXPECT_EQ(data::ERROR_TEXT(), "DATA FILE DOES NOT MATCH PROGRAM");
  EXPECT_TRUE(stops_.empty());
}

TEST_F(PgStoreTest, SessionsSeeEachOthersAddsAtTheNextSet) {
  OpenAll(data::CurrentStore());
  auto b = OtherSession();
  FillPerson("1", "Baker");
  data::ADD(data::PEOPLE);
  const uint32_t baker = data::POINTER(data::PEOPLE);
  EXPECT_EQ(Names(*b), std::vector<uint32_t>{baker});

  // B reads on from its window; an add of A shows once B sets again.
  b->SetKey(PEO::LNAME_KEY);
  b->Next(data::PEOPLE);
  FillPerson("2", "Adams");
  data::ADD(data::PEOPLE);
  const uint32_t adams = data::POINTER(data::PEOPLE);
  EXPECT_EQ(Names(*b), (std::vector<uint32_t>{adams, baker}));
  // Record numbers are shared: a number B frees is the one A's next add
  // takes.
  b->GetByNumber(data::PEOPLE, baker);
  b->Delete(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  FillPerson("3", "Cole");
  data::ADD(data::PEOPLE);
  EXPECT_EQ(data::POINTER(data::PEOPLE), baker);
}

TEST_F(PgStoreTest, RacingAddsOfOneIdGiveOneDuplicate) {
  OpenAll(data::CurrentStore());
  auto b = OtherSession();
  // Both forms check first and find the ID free; then both write.
  FillPerson("x42", "Ames");
  EXPECT_FALSE(data::DUPLICATE(PEO::ID_KEY));
  EXPECT_FALSE(b->Duplicate(PEO::ID_KEY));
  data::ADD(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  FillPerson("X42", "Bell");  // equal under the key's case rule
  data::SetErrorCode(0);
  b->Add(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kDuplicateKey);
  EXPECT_EQ(data::ERROR_TEXT(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(Sql("SELECT count(*) FROM people"), std::vector<std::string>{"1"});
  // The refused add took no record number.
  FillPerson("x43", "Bell");
  data::SetErrorCode(0);
  b->Add(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(b->Pointer(data::PEOPLE), 2u);
}

// The other session's add is still in its transaction when this one's add
// of the same ID (in another letter case) runs: this add waits on the
// unique index, and when the other commits it is refused as a duplicate.
TEST_F(PgStoreTest, AddRacingAnUncommittedAddOfTheSameIdGetsTheDuplicate) {
  OpenAll(data::CurrentStore());
  std::unique_ptr<PGconn, decltype(&PQfinish)> other(PQconnectdb(db_.c_str()),
                                                     &PQfinish);
  auto exec = [&](const char* sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(other.get(), sql),
                                                    &PQclear);
    return std::string(PQresultErrorMessage(r.get()));
  };
  ASSERT_EQ(exec("BEGIN"), "");
  ASSERT_EQ(exec("INSERT INTO people (recno, ver, id, lname, fname, "
                 "k_id_key, k_lname_key) VALUES (1000, 0, 'X42', 'Bell', '', "
                 "convert_to(rpad('X42', 10), 'UTF8'), "
                 "convert_to(rpad('BELL', 20), 'UTF8'))"),
            "");
  FillPerson("x42", "Ames");
  EXPECT_FALSE(data::DUPLICATE(PEO::ID_KEY));  // not committed: not seen
  std::atomic<bool> done{false};
  int code = -1;
  std::thread add([&] {
    data::ADD(data::PEOPLE);
    code = ERRORCODE();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);  // waiting for the other transaction's outcome
  EXPECT_EQ(exec("COMMIT"), "");
  add.join();
  EXPECT_EQ(code, data::kDuplicateKey);
  EXPECT_EQ(Sql("SELECT string_agg(lname, ',') FROM people"),
            std::vector<std::string>{"Bell"});
  EXPECT_TRUE(stops_.empty());
}

TEST_F(PgStoreTest, ChangeOrDeleteOfARecordAnotherSessionChangedIsRefused) {
  OpenAll(data::CurrentStore());
  auto b = OtherSession();
  FillPerson("1", "Adams");
  data::ADD(data::PEOPLE);
  const uint32_t n = data::POINTER(data::PEOPLE);

  struct Case {
    const char* name;
    bool other_deletes;  // else the other session changes the record
    bool we_delete;      // else we change it
  } cases[] = {{"changed, then changed", false, false},
               {"changed, then deleted", false, true},
               {"deleted, then changed", true, false},
               {"deleted, then deleted", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::GET(data::PEOPLE, n);
    ASSERT_EQ(ERRORCODE(), 0);
    data::SetErrorCode(0);
    b->GetByNumber(data::PEOPLE, n);
    PEO::FNAME = "by B";
    if (c.other_deletes) {
      b->Delete(data::PEOPLE);
    } else {
      b->Put(data::PEOPLE);
    }
    ASSERT_EQ(ERRORCODE(), 0);
    const std::vector<std::string> before = Sql("SELECT fname FROM people");

    PEO::FNAME = "by A";
    if (c.we_delete) {
      data::DELETE(data::PEOPLE);
    } else {
      data::PUT(data::PEOPLE);
    }
    EXPECT_EQ(ERRORCODE(), data::kRecordChanged);
    EXPECT_EQ(data::ERROR_TEXT(), "RECORD CHANGED BY ANOTHER USER");
    EXPECT_EQ(Sql("SELECT fname FROM people"), before);
    EXPECT_EQ(data::POINTER(data::PEOPLE), n);  // still current
    EXPECT_EQ(PEO::FNAME.trimmed(), "by A");    // what the user typed

    if (c.other_deletes) {  // put the record back for the next case
      FillPerson("1", "Adams");
      data::ADD(data::PEOPLE);
      ASSERT_EQ(data::POINTER(data::PEOPLE), n);
    }
  }
  // Read again, the change applies.
  data::GET(data::PEOPLE, n);
  PEO::FNAME = "by A";
  data::PUT(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(Sql("SELECT fname FROM people"), std::vector<std::string>{"by A"});
}

TEST_F(PgStoreTest, ANumberReusedByAnotherSessionIsNotOverwritten) {
  OpenAll(data::CurrentStore());
  auto b = OtherSession();
  FillPerson("1", "Adams");
  data::ADD(data::PEOPLE);
  const uint32_t n = data::POINTER(data::PEOPLE);
  b->GetByNumber(data::PEOPLE, n);
  b->Delete(data::PEOPLE);
  FillPerson("2", "Brown");
  b->Add(data::PEOPLE);
  ASSERT_EQ(b->Pointer(data::PEOPLE), n);  // the same number, a new record
  FillPerson("1", "Adams, changed");
  data::PUT(data::PEOPLE);  // A still holds number n from its ADD
  EXPECT_EQ(ERRORCODE(), data::kRecordChanged);
  EXPECT_EQ(Sql("SELECT lname FROM people"), std::vector<std::string>{"Brown"});
}

TEST_F(PgStoreTest, UnreachableServerGivesItsReasonAndNoPassword) {
  pgstore::PgStore s("host=" + ksw_test::SharedPgServer().dir() +
                     "/nowhere port=5432 user=ksw password=sesame dbname=x");
  s.Open(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kServerUnavailable);
  const std::string text(data::ERROR_TEXT());
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  EXPECT_EQ(text.find("sesame"), std::string::npos);
  EXPECT_EQ(text.find("nowhere"), std::string::npos);  // the cause only
  EXPECT_TRUE(stops_.empty());
  s.Open(data::PEOPLE);  // tried again at the next open
  EXPECT_EQ(ERRORCODE(), data::kServerUnavailable);
}

TEST_F(PgStoreTest, LostConnectionStopsNamingTheOperationAndKeepsCommits) {
  OpenAll(data::CurrentStore());
  for (const char* name : {"Adams", "Brown", "Clark"}) {
    FillPerson(name, name);
    data::ADD(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  data::SET(PEO::LNAME_KEY);
  Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
      "WHERE application_name = 'ksw'");
  data::GET(data::PEOPLE, 1);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0], "ERROR IN GET: PEOPLE.DAT: connection lost");
  FillPerson("Dean", "Dean");
  data::ADD(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);

  // The next start finds every acknowledged record.
  ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
  OpenAll(data::CurrentStore());
  EXPECT_EQ(Names(data::CurrentStore()), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(PgStoreTest, HungServerEndsInTheStatementTimeout) {
  ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(
      db_ + " options='-c statement_timeout=300'"));
  OpenAll(data::CurrentStore());
  // Another connection holds the table locked in an open transaction.
  std::unique_ptr<PGconn, decltype(&PQfinish)> locker(PQconnectdb(db_.c_str()),
                                                      &PQfinish);
  PQclear(PQexec(locker.get(), "BEGIN"));
  PQclear(PQexec(locker.get(), "LOCK TABLE people IN ACCESS EXCLUSIVE MODE"));
  data::GET(data::PEOPLE, 1);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("ERROR IN GET: PEOPLE.DAT: canceling statement", 0),
            0u)
      << stops_[0];
}

}  // namespace

// A walk long enough for windows of the largest size, whose next window is
// read while the walk goes on: the same order both ways as the key gives,
// look-ups in another file in between, and this session's own add in the
// middle of the walk seen where it belongs.
TEST_F(PgStoreTest, LongWalksReadAheadAndStayExact) {
  OpenAll(data::CurrentStore());
  DEP::DEPT = "Paint";
  data::ADD(data::DEPT);
  const uint32_t dept = data::POINTER(data::DEPT);
  std::vector<std::pair<std::string, uint32_t>> order;
  for (int i = 0; i < 5000; ++i) {
    char last[16];
    std::snprintf(last, sizeof last, "N%04d", (i * 7919) % 1500);
    FillPerson(std::to_string(i), last);
    data::ADD(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 0);
    order.emplace_back(last, data::POINTER(data::PEOPLE));
  }
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> want;
  for (const auto& [last, n] : order) want.push_back(n);

  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "NEXT" : "PREVIOUS");
    std::vector<uint32_t> got;
    data::SET(PEO::LNAME_KEY);
    for (;;) {
      forward ? data::NEXT(data::PEOPLE) : data::PREVIOUS(data::PEOPLE);
      if (ERRORCODE() != 0) break;
      got.push_back(data::POINTER(data::PEOPLE));
      if (got.size() % 300 == 0) {
        data::GET(data::DEPT, dept);
        ASSERT_EQ(ERRORCODE(), 0);
      }
    }
    if (!forward) std::reverse(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }

  std::vector<uint32_t> got;
  uint32_t added = 0;
  data::SET(PEO::LNAME_KEY);
  for (;;) {
    data::NEXT(data::PEOPLE);
    if (ERRORCODE() != 0) break;
    got.push_back(data::POINTER(data::PEOPLE));
    if (got.size() == 2500) {
      FillPerson("new", "ZZZ");
      data::ADD(data::PEOPLE);
      ASSERT_EQ(ERRORCODE(), 0);
      added = data::POINTER(data::PEOPLE);
    }
  }
  want.push_back(added);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(stops_.empty());
}
