// kswtool copy between the data files and a real server: a round trip
// files -> server -> files gives the same export, the server's tables hold
// the same record numbers, and the four reports print the same bytes from
// the server as from the files; a target holding records is refused
// without --replace; a record that does not survive the way (a server
// value the files cannot hold, a server that changes rows as they arrive)
// fails the copy with both sides left as they were.
#include <stdlib.h>

#include "data/file_store.h"
#include "pgstore/pg_store.h"
#include "tests/pg/pg_server.h"
#include "tests/store_under_test.h"
#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

using ksw_test::PgServer;

class CopyTest : public ToolTest {
 protected:
  // The variable would send each kswtool started here to a server, while these tests need its own
  // side to be the data files. The new database has no tables until a copy makes them.
  void SetUp() override {
    ::unsetenv("KSW_DATABASE");
    db_ = ksw_test::SharedPgServer().NewDatabase();
    UseFiles();
  }

  // Sets the store of this process only; the kswtool runs choose theirs by their arguments and
  // environment.
  static void UseFiles() {
    ksw_test::InstallStore(std::make_unique<data::FileStore>());
  }

  // ASSERT_EQ needs a void function and leaves only this one: after a failed add MakeFiles goes
  // on, with the test already marked as failed.
  static void AddAccident(std::string_view last, std::string_view first,
                          std::string_view id, std::string_view dept,
                          std::string_view date, std::string_view what,
                          std::string_view treator) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = last;
    INC::FNAME = first;
    INC::ID = id;
    INC::DEPT = dept;
    INC::DATE = date;
    INC::TIME = "10:15";
    INC::ACCIDENT = what;
    INC::TREATMENT = "Dressed";
    INC::TREATOR = treator;
    data::ADD(data::INCIDENT);
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }

  // Records with ties in every report's order (same names, same dates,
  // names differing only in case), several departments and treators,
  // code page 437 text, a backslash and a tab byte, blanks in front, and
  // freed numbers among the records.
  void MakeFiles() {
    CreateAll();
    AddPerson("E1", "Smith", "Pat");
    AddPerson("e2", "smith", "Lee");
    AddPerson("E3", "M\x81ller", "Zo\x89");
    AddPerson("E4", "Back\\slash", "Tab\x09in");
    AddPerson("E5", "  Blank", "Front");
    // Number 4 stays free, so PEOPLE keeps the four records 1, 2, 3 and 5. The copy has to carry
    // this gap over rather than number the records anew.
    data::GET(data::PEOPLE, 4);
    data::DELETE(data::PEOPLE);
    AddAccident("Smith", "Pat", "E1", "Shipping", "12/21/91", "Cut finger",
                "Dana Care");
    AddAccident("smith", "Lee", "e2", "shipping", "12/21/91", "Cut thumb",
                "Dana Care");
    AddAccident("M\x81ller", "Zo\x89", "E3", "Paint", " 1/02/92",
                "Slipped\x1Aon ice", "Ray Doc");
    AddAccident("Smith", "Pat", "E1", "Paint", " 1/02/92", "Burn \\ hot",
                "Ray Doc");
    AddAccident("  Blank", "Front", "E5", "Office", "12/21/91", "Paper cut",
                "Dana Care");
    AddAccident("Gone", "Soon", "E9", "Office", " 3/04/92", "Bruise",
                "Dana Care");
    data::GET(data::INCIDENT, 2);
    data::DELETE(data::INCIDENT);
    AddAccident("Smith", "Pat", "E1", "Shipping", "12/21/91", "Cut again",
                "Dana Care");  // takes the freed number 2
    // Number 6 was the highest, so this free number lies past the last record, unlike the gap in
    // PEOPLE. INCIDENT is left with 1 to 5.
    data::GET(data::INCIDENT, 6);
    data::DELETE(data::INCIDENT);
    for (auto [name, job] :
         {std::pair{"Dana Care", "Nurse"}, std::pair{"Ray Doc", "Doctor"},
          std::pair{"Ann Aide", "Aide"}}) {
      TRE::NAME = name;
      TRE::JOB = job;
      data::ADD(data::TREATOR);
    }
    // The order gives the numbers: Shipping 1, Paint 2, Office 3. A later test deletes number 2
    // and expects 1 and 3 to stay.
    for (const char* dept : {"Shipping", "Paint", "Office"}) {
      DEP::DEPT = dept;
      data::ADD(data::DEPT);
    }
    CloseAll();
  }

  // Looks at the server directly, without the store or kswtool, so a mistake they share cannot
  // hide. The queries select a single column, which makes each expected row one string.
  std::vector<std::string> Sql(const std::string& sql) {
    return PgServer::Exec(db_, sql);
  }

  std::string db_;
};

TEST_F(CopyTest, RoundTripKeepsEveryRecordAndTheReportsBytes) {
  MakeFiles();
  const std::string reports = Reports();
  // Makes sure the reports hold real records, with ü as the single byte 0x81 of code page 437. Two
  // empty reports would also compare equal.
  ASSERT_NE(reports.find("M\x81ller"), std::string::npos) << reports;
  const Result before = Tool({"export", "--format", "jsonl"});
  ASSERT_EQ(before.status, 0) << before.err;

  Result r = Tool({"copy", "--to", db_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: 4 records copied to the server and checked\n"
            "INCIDENT.DAT: 5 records copied to the server and checked\n"
            "TREATOR.DAT: 3 records copied to the server and checked\n"
            "DEPT.DAT: 3 records copied to the server and checked\n");
  // The reuse of number 2 and the deleted number 6 must come out as 1 to 5 without a gap.
  EXPECT_EQ(Sql("SELECT string_agg(recno::text, ',' ORDER BY recno) FROM "
                "incident"),
            std::vector<std::string>{"1,2,3,4,5"});
  // The server holds UTF-8, so the file's byte 0x81 reads as ü there.
  EXPECT_EQ(Sql("SELECT lname FROM people WHERE recno = 3"),
            std::vector<std::string>{"Müller"});

  // The same reports from the server, and what ksw writes there next.
  ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
  EXPECT_EQ(Reports(), reports);
  data::OPEN(data::PEOPLE);
  AddPerson("E6", "New", "One");
  // The server has to know the free number as the files did: the new record gets 4, not 6.
  EXPECT_EQ(data::POINTER(data::PEOPLE), 4u);  // the freed number
  data::GET(data::PEOPLE, 4);
  // Takes E6 out again, so that the server holds what was copied to it and the export further down
  // can equal the first one.
  data::DELETE(data::PEOPLE);
  data::CloseAll();
  // The files are closed under the server store first; the last Reports() must read data files
  // again.
  UseFiles();

  // An empty directory of its own keeps the copy apart from the original files, which would
  // otherwise satisfy the comparisons by themselves.
  std::filesystem::create_directory(path() / "back");
  r = Tool({"-C", "back", "copy", "--from", db_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: 4 records copied from the server and checked\n"
            "INCIDENT.DAT: 5 records copied from the server and checked\n"
            "TREATOR.DAT: 3 records copied from the server and checked\n"
            "DEPT.DAT: 3 records copied from the server and checked\n");
  EXPECT_EQ(Tool({"-C", "back", "export", "--format", "jsonl"}).out,
            before.out);
  EXPECT_EQ(Tool({"-C", "back", "check"}).status, 0);
  // Reports() takes no directory, so the process moves to the copied files; otherwise it would
  // print the originals once more.
  std::filesystem::current_path(path() / "back");
  EXPECT_EQ(Reports(), reports);
}

TEST_F(CopyTest, ATargetHoldingRecordsIsReplacedOnlyWithReplace) {
  MakeFiles();
  ASSERT_EQ(Tool({"copy", "--to", db_}).status, 0);
  data::OPEN(data::PEOPLE);
  // The new record takes the free number 4, so the files now hold five records and the server
  // four. The two counts tell whether a copy went through.
  AddPerson("E7", "Later", "Added");
  CloseAll();
  Result r = Tool({"copy", "--to", db_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: the server already holds records (PEOPLE.DAT 4 "
            "records, INCIDENT.DAT 5 records, TREATOR.DAT 3 records, "
            "DEPT.DAT 3 records): give --replace to replace them; nothing "
            "was copied\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM people"), std::vector<std::string>{"4"});
  r = Tool({"copy", "--replace", "--to", db_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Sql("SELECT count(*) FROM people"), std::vector<std::string>{"5"});
  // With 4 taken, the numbers run from 1 to 5 without a gap, so the last number equals the count.
  EXPECT_EQ(Sql("SELECT last_recno FROM ksw_files WHERE name = 'PEOPLE'"),
            std::vector<std::string>{"5"});

  // Into files: the directory's records stay unless --replace.
  Sql("DELETE FROM dept WHERE recno = 2");
  // Taken after the server lost Paint, so the two sides differ and the export at the end shows
  // whose records the files hold.
  const auto files = Files();
  r = Tool({"copy", "--from", db_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT holds 5 records; the copy would replace "
            "them: give --replace to do so; nothing was copied\n");
  EXPECT_EQ(Files(), files);
  r = Tool({"copy", "--from", db_, "--replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Office keeps number 3: the missing record 2 is left as a gap.
  EXPECT_EQ(Tool({"export", "DEPT"}).out,
            "RECORD,DEPT\r\n1,Shipping\r\n3,Office\r\n");
}

TEST_F(CopyTest, UsageUnreachableServersAndEmptyServers) {
  MakeFiles();
  struct Case {
    std::vector<std::string> args;
    // 2 stands for a wrong command line, 1 for a copy that was tried and failed.
    int status;
    // Only the start is compared, because a connection error ends in words that depend on the
    // system.
    std::string err_start;
  };
  // The password is there to be searched for in the output, and the socket directory does not
  // exist, so the connection fails without any network.
  const std::string secret_url =
      "postgresql://ksw:s3cretpw@/ksw?host=/nonexistent-ksw-socket-dir";
  const std::vector<Case> cases = {
      {{"copy"}, 2, "kswtool: copy needs one of --to URL and --from URL"},
      {{"copy", "--to", db_, "--from", db_}, 2, "--to excludes --from"},
      {{"copy", "--to", secret_url}, 1, "kswtool: cannot reach the server: "},
      {{"-C", "empty", "copy", "--from", secret_url},
       1,
       "kswtool: cannot reach the server: "},
      {{"copy", "--to", "postgresql://ksw:s3cretpw%zz@/ksw"},
       1,
       "kswtool: cannot reach the server: the connection string is not "
       "valid"},
      {{"-C", "empty", "copy", "--from", db_},
       1,
       "kswtool: the server holds no tables of ksw; nothing was copied"},
  };
  // Copies from the server run in this directory, so that records already in the files cannot be
  // the reason for the refusal.
  std::filesystem::create_directory(path() / "empty");
  const auto files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    // rfind with position 0 matches only at the very beginning, so this is a test for a prefix.
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("s3cretpw"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("s3cretpw"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Files(), files);
  EXPECT_TRUE(Snapshot(path() / "empty").empty());
  // The runs that named this database must not have left a table in it either.
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'people'"),
            std::vector<std::string>{"0"});
}

TEST_F(CopyTest, ARecordThatDoesNotSurviveTheWayFailsTheWholeCopy) {
  MakeFiles();
  ASSERT_EQ(Tool({"copy", "--to", db_}).status, 0);
  std::filesystem::create_directory(path() / "back");
  // Values an SQL user may write that the files cannot hold.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"UPDATE people SET lname = 'Euro €' WHERE recno = 3",
       "PEOPLE.DAT record 3: PEO:LNAME holds a character code page 437 has "
       "none for"},
      {"UPDATE incident SET accident = repeat('x', 300) WHERE recno = 5",
       "INCIDENT.DAT record 5: INC:ACCIDENT holds 300 characters, the field "},
  };
  for (const auto& [sql, why] : bad) {
    SCOPED_TRACE(sql);
    const std::vector<std::string> out = Sql(sql);
    // These statements return no rows, so whatever comes back is taken as a failure. out[0] is
    // evaluated only when the check fails, never on the empty vector.
    ASSERT_TRUE(out.empty()) << out[0];
    Result r = Tool({"-C", "back", "copy", "--from", db_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kswtool: " + why, 0), 0u) << r.err;
    // PEOPLE is sound in the second round and only INCIDENT fails, yet no file at all may appear:
    // the copy succeeds or fails as a whole.
    EXPECT_TRUE(Snapshot(path() / "back").empty());
    // Puts the good values back from the files. Without this the second round would still stop at
    // record 3 of PEOPLE and never reach INCIDENT.
    ASSERT_EQ(Tool({"copy", "--to", db_, "--replace"}).status, 0);
  }

  // A server that changes rows as they arrive (a site's trigger on every
  // new table) fails the check: nothing is committed.
  for (const char* sql : {
           "CREATE FUNCTION upper_lname() RETURNS trigger AS $$ BEGIN "
           "NEW.lname := upper(NEW.lname); RETURN NEW; END $$ LANGUAGE "
           "plpgsql",
           "CREATE FUNCTION add_upper() RETURNS event_trigger AS $$ BEGIN IF "
           "EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE "
           "object_identity = 'public.people') THEN CREATE TRIGGER u BEFORE "
           "INSERT ON people FOR EACH ROW EXECUTE FUNCTION upper_lname(); "
           "END IF; END $$ LANGUAGE plpgsql",
           "CREATE EVENT TRIGGER add_upper ON ddl_command_end WHEN TAG IN "
           "('CREATE TABLE') EXECUTE FUNCTION add_upper()",
       }) {
    // The order matters: the event trigger names add_upper(), which has to exist by then.
    const std::vector<std::string> out = Sql(sql);
    ASSERT_TRUE(out.empty()) << out[0];
  }
  // --replace makes the people table anew, which sets off the event trigger; "Smith" then arrives
  // as "SMITH" and record 1 is the first to differ.
  Result r = Tool({"copy", "--to", db_, "--replace"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT: record 1: PEO:LNAME differs between the "
            "files and the server; nothing was copied\n");
  // The old table with its rows must still be there, although the copy had begun to replace it.
  EXPECT_EQ(Sql("SELECT lname FROM people WHERE recno = 1"),
            std::vector<std::string>{"Smith"});
}

}  // namespace
}  // namespace tools_test
