// kswtool export: CSV and JSON Lines, record order and key order, quoting,
// code page 437 to UTF-8, and the files left as they were.
#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

// The records are chosen for the output rules: B2 has a comma and quotes, C3 has bytes above 0x7F,
// and A1 needs no treatment.
class ExportTest : public ToolTest {
 protected:
  void SetUp() override {
    CreateAll();
    AddPerson("A1", "Smith", "Pat");
    AddPerson("B2", "jones, jr", "Lee \"Q\"");
    AddPerson("C3", "M\x81ller", "Zo\x89");  // CP437 u-umlaut, e-diaeresis
    CloseAll();
  }
};

TEST_F(ExportTest, CsvInRecordOrderAndKeyOrderReadsOnly) {
  auto before = Files();
  Result r = Tool({"export", "PEOPLE"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A value with a comma or a quote is quoted and its inner quotes doubled, so Lee "Q" becomes
  // "Lee ""Q""". Lines end in CR LF.
  EXPECT_EQ(r.out,
            "RECORD,ID,LNAME,FNAME\r\n"
            "1,A1,Smith,Pat\r\n"
            "2,B2,\"jones, jr\",\"Lee \"\"Q\"\"\"\r\n"
            "3,C3,Müller,Zoë\r\n");
  // Case is ignored by the key: jones < Müller < Smith.
  r = Tool({"export", "--by", "PEO:LNAME_KEY"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The key's prefix alone picks the file. Rows keep their record numbers, here 2, 3, 1; plain
  // byte order would put Smith before jones.
  EXPECT_EQ(r.out,
            "RECORD,ID,LNAME,FNAME\r\n"
            "2,B2,\"jones, jr\",\"Lee \"\"Q\"\"\"\r\n"
            "3,C3,Müller,Zoë\r\n"
            "1,A1,Smith,Pat\r\n");
  EXPECT_EQ(Files(), before);
}

TEST_F(ExportTest, JsonLinesAndDirectoryOfCsvFiles) {
  // The file name is accepted in lower case.
  Result r = Tool({"export", "people", "--format", "jsonl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out.substr(0, r.out.find('\n')),
      R"({"FILE":"PEOPLE.DAT","RECORD":1,"ID":"A1","LNAME":"Smith","FNAME":"Pat"})");
  // With no file named, -o writes a CSV for each data file and makes the directory itself.
  r = Tool({"export", "-o", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty file still gives its header, which import needs as its first line.
  EXPECT_EQ(ReadFile(path() / "out" / "DEPT.csv"), "RECORD,DEPT\r\n");
  EXPECT_EQ(ReadFile(path() / "out" / "PEOPLE.csv").substr(0, 23),
            "RECORD,ID,LNAME,FNAME\r\n");
}

TEST_F(ExportTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    // 2 is for a command line that makes no sense, 1 for a sensible one that could not be carried
    // out.
    int status;
    std::string err;
  } cases[] = {
      {{"export", "NOPE"},
       2,
       "kswtool: no data file named NOPE (PEOPLE, INCIDENT, TREATOR or "
       "DEPT)\n"},
      {{"export", "PEOPLE", "--by", "DATE_KEY"},
       2,
       "kswtool: no key named DATE_KEY\n"},
      {{"export"},
       2,
       "kswtool: several files as CSV need -o DIR (one .csv file each), or "
       "name one file\n"},
      {{"export", "-C", "missing-dir", "PEOPLE"},
       1,
       "kswtool: cannot enter the directory missing-dir: No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace tools_test
