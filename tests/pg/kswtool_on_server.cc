// kswtool with KSW_DATABASE: export and check read the records through the
// server store (the same CSV as from files), and the subcommands that work
// on the data files themselves say so instead of touching local files.
#include <stdlib.h>

#include "pgstore/pg_store.h"
#include "tests/pg/pg_server.h"
#include "tests/store_under_test.h"
#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

class ToolOnServerTest : public ToolTest {
 protected:
  void SetUp() override {
    db_ = ksw_test::SharedPgServer().NewDatabase();
    ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
    CreateAll();
    AddPerson("A1", "Smith", "Pat");
    AddPerson("B2", "jones, jr", "Lee");
    AddPerson("C3", "M\x81ller", "Zo\x89");
    data::GET(data::PEOPLE, 2);
    data::DELETE(data::PEOPLE);
    AddPerson("D4", "Brown", "Al");  // takes the free number 2
    CloseAll();
    // Every kswtool this test starts inherits it.
    ::setenv("KSW_DATABASE", db_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KSW_DATABASE"); }

  std::string db_;
};

TEST_F(ToolOnServerTest, ExportAndCheckReadTheServer) {
  Result r = Tool({"export", "PEOPLE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "RECORD,ID,LNAME,FNAME\r\n"
            "1,A1,Smith,Pat\r\n"
            "2,D4,Brown,Al\r\n"
            "3,C3,Müller,Zoë\r\n");
  r = Tool({"export", "--by", "PEO:LNAME_KEY"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "RECORD,ID,LNAME,FNAME\r\n"
            "2,D4,Brown,Al\r\n"
            "3,C3,Müller,Zoë\r\n"
            "1,A1,Smith,Pat\r\n");
  r = Tool({"check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: sound, 3 records\n"
            "INCIDENT.DAT: sound, 0 records\n"
            "TREATOR.DAT: sound, 0 records\n"
            "DEPT.DAT: sound, 0 records\n");
  // Nothing was read from or written to the working directory.
  EXPECT_TRUE(Files().empty());
}

TEST_F(ToolOnServerTest, FileSubcommandsRefuseAndAnUnreachableServerIsNamed) {
  const std::vector<std::vector<std::string>> commands = {
      {"import", "PEOPLE"}, {"backup", "."}, {"restore", "."}};
  for (const auto& args : commands) {
    Result r = Tool(args, "RECORD,ID,LNAME,FNAME\n,E5,Eve,\n");
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kswtool: kswtool " + args[0] +
                         " works on the data files, and KSW_DATABASE keeps "
                         "the records in a server: use the server's own "
                         "tools there, or unset KSW_DATABASE\n");
  }
  EXPECT_EQ(Tool({"export", "PEOPLE"}).out.find("E5"), std::string::npos);
  ::setenv("KSW_DATABASE", "host=/nonexistent-ksw-socket-dir dbname=none", 1);
  Result r = Tool({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("PEOPLE.DAT: not checked: DATABASE SERVER NOT "
                        "AVAILABLE: ",
                        0),
            0u)
      << r.out;
}

}  // namespace
}  // namespace tools_test
