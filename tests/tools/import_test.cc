// kswtool import: the export/import round trip (same CSV again, the same
// report bytes), every kind of bad input refused with its line, column and
// reason and the files left byte-identical, duplicates against the file and
// within the input, --replace, and a kill at any moment of a large import
// leaving the old records or the new ones.
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

constexpr char kIncidentHeader[] =
    "RECORD,LNAME,FNAME,ID,DEPT,DATE,ACCIDENT,TIME,TREATMENT,TREATOR,GENCOMM,"
    "ORAL\r\n";

class ImportTest : public ToolTest {
 protected:
  static void AddAccident(std::string_view last, std::string_view id,
                          std::string_view date, std::string_view time,
                          std::string_view what) {
    // The INC fields are shared globals. TREATMENT, GENCOMM and ORAL are not set below, so without
    // clearing they could carry over from an earlier record.
    data::CLEAR(data::INCIDENT);
    INC::LNAME = last;
    INC::FNAME = "Pat";
    INC::ID = id;
    INC::DEPT = "Shipping";
    INC::DATE = date;
    INC::TIME = time;
    INC::ACCIDENT = what;
    INC::TREATOR = "Dana Care";
    data::ADD(data::INCIDENT);
    // A failure here returns from this helper only; the calling test is marked failed but goes on.
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }
};

TEST_F(ImportTest, RoundTripGivesTheSameCsvAndTheSameReports) {
  CreateAll();
  AddPerson("E1", "Smith", "Pat");
  AddPerson("E2", "M\x81ller", "Zo\x89");
  // These rows hold what a CSV could easily lose: quotes and a comma, a blank before the hour or
  // month, letters outside ASCII, the byte 0x1A, an empty time and leading blanks.
  AddAccident("Smith", "E1", "12/21/91", " 9:05", "Cut finger, \"deep\"");
  AddAccident("M\x81ller", "E2", " 1/02/92", "13:45", "Slipped\x1Aon ice");
  AddAccident("Smith", "E1", "12/21/91", "", "  leading blanks");
  data::GET(data::INCIDENT, 2);
  data::DELETE(data::INCIDENT);  // a free slot among the records
  AddAccident("Brown", "E3", " 3/04/92", "23:59", "Burn");
  TRE::NAME = "Dana Care";
  TRE::JOB = "Nurse";
  data::ADD(data::TREATOR);
  DEP::DEPT = "Shipping";
  data::ADD(data::DEPT);
  CloseAll();
  // Reports are made from the files in the working directory, so this is the state before export,
  // to be compared with the copy at the end.
  const std::string reports = Reports();

  Result r = Tool({"export", "-o", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::filesystem::create_directory(path() / "copy");
  // CreateAll works in the current directory, so the test steps into the copy to make its empty
  // files, then back, because "-C copy" and the csv path start from the test's own directory.
  std::filesystem::current_path(path() / "copy");
  CreateAll();
  CloseAll();
  std::filesystem::current_path(path());
  for (const char* f : {"PEOPLE", "INCIDENT", "TREATOR", "DEPT"}) {
    SCOPED_TRACE(f);
    std::string csv = ReadFile(path() / "csv" / (std::string(f) + ".csv"));
    r = Tool({"import", "-C", "copy", f}, csv);
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tool({"export", "-C", "copy", f});
    // The same bytes again, record numbers included: import has to honour the RECORD column and
    // undo the UTF-8 conversion exactly.
    EXPECT_EQ(r.out, csv);
  }
  // A header with no rows is valid input and adds nothing; the 1 in all is Shipping, from the loop
  // above.
  EXPECT_EQ(Tool({"import", "-C", "copy", "DEPT"}, "RECORD,DEPT\r\n").out,
            "DEPT.DAT: 0 records imported, 1 in all\n");
  // From here Reports reads the imported files instead of the first ones.
  std::filesystem::current_path(path() / "copy");
  EXPECT_EQ(Reports(), reports);
}

TEST_F(ImportTest, BadInputChangesNothingAndSaysWhere) {
  CreateAll();
  AddPerson("A1", "Smith", "Pat");
  AddAccident("Smith", "A1", "12/21/91", " 9:05", "Cut");
  CloseAll();
  // One snapshot serves all the cases: as each must leave the files alone, nothing has to be put
  // back between them.
  const auto before = Files();
  const std::string ok_person = "RECORD,ID,LNAME,FNAME\r\n,B2,Jones,Lee\r\n";
  const std::string incident = kIncidentHeader;
  // Builds a full row of 12 columns with RECORD blank; only the date and time vary, so no other
  // column can be the cause of a refusal.
  auto accident = [](std::string date, std::string time) {
    return ",Jones,Lee,B2,Shipping," + date + ",Fell," + time +
           ",Ice,Dana,,\r\n";
  };
  struct Case {
    const char* file;
    std::string input;
    std::string err;  // after "kswtool: "
  } cases[] = {
      {"PEOPLE", "",
       "the input is empty: the first line must be the header "
       "RECORD,ID,LNAME,FNAME"},
      {"PEOPLE", "RECORD,ID,FNAME,LNAME\r\n",
       "line 1: the header must be RECORD,ID,LNAME,FNAME for PEOPLE.DAT"},
      {"PEOPLE", ok_person + ",\"C3,Brown,Ann\r\n",
       "line 3, column 2 (ID): the quoted value is not closed"},
      {"PEOPLE", ok_person + ",C3,Brown\r\n",
       "line 3: 3 columns, the header has 4"},
      {"PEOPLE", ok_person + ",C3,Brown,Ann,x\r\n",
       "line 3: 5 columns, the header has 4"},
      {"PEOPLE", ok_person + ",C3,Brownabcdefghijklmnop,Ann\r\n",
       "line 3, column 3 (LNAME): 21 characters, the field holds 20"},
      {"PEOPLE", ok_person + ",C3,Brown\xE2\x82\xAC,Ann\r\n",
       "line 3, column 3 (LNAME): character U+20AC is not in code page 437"},
      {"PEOPLE", ok_person + ",C3,Brown\xC3,Ann\r\n",
       "line 3, column 3 (LNAME): not valid UTF-8"},
      {"PEOPLE", ok_person + ",a1,Brown,Ann\r\n",
       "line 3, column 2 (ID): \"a1\" is already in PEOPLE.DAT (record 1); "
       "PEO:ID_KEY allows no duplicates"},
      {"PEOPLE", ok_person + ",B2,Brown,Ann\r\n",
       "line 3, column 2 (ID): \"B2\" repeats line 2; PEO:ID_KEY allows no "
       "duplicates"},
      {"PEOPLE", ok_person + "1,C3,Brown,Ann\r\n",
       "line 3, column 1 (RECORD): record 1 is not after the last record of "
       "PEOPLE.DAT (1): leave RECORD blank to number the new rows after it"},
      {"PEOPLE", ok_person + "x,C3,Brown,Ann\r\n",
       "line 3, column 1 (RECORD): \"x\" is not a record number (blank, or 1 "
       "to 4294967294)"},
      {"INCIDENT", incident + accident("12/21/91", "24:00"),
       "line 2, column 8 (TIME): \"24:00\" is not a time of day (hh:mm, 0:00 "
       "to 23:59)"},
      {"INCIDENT", incident + accident("12/21/91", "9.05"),
       "line 2, column 8 (TIME): \"9.05\" is not a time of day (hh:mm, 0:00 "
       "to 23:59)"},
      {"INCIDENT", incident + accident("2/29/91", "9:05"),
       "line 2, column 6 (DATE): \"2/29/91\" is not a date (mm/dd/yy)"},
      {"INCIDENT", incident + accident("13/01/91", "9:05"),
       "line 2, column 6 (DATE): \"13/01/91\" is not a date (mm/dd/yy)"},
      {"INCIDENT", incident + accident("12/21/1991", "9:05"),
       "line 2, column 6 (DATE): \"12/21/1991\" is not a date (mm/dd/yy)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result r = Tool({"import", c.file}, c.input);
    EXPECT_EQ(r.status, 1);
    // A fault in a row is followed by the line saying nothing was written.
    std::string err = "kswtool: " + c.err + "\n";
    // An empty input or a wrong header is refused with a single message, without the closing line
    // that follows faults in rows.
    if (c.err.rfind("line 1:", 0) != 0 && c.err.rfind("the input", 0) != 0) {
      err += "kswtool: nothing was imported into " + std::string(c.file) +
             ".DAT\n";
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Files() == before);
  }
  // Good dates and times in their other written forms are stored in the
  // files' own form.
  Result r = Tool({"import", "INCIDENT"},
                  incident + accident("2/29/92", "9:05") +
                      accident("02/01/92", "09:05") + accident("", ""));
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tool({"export", "INCIDENT"});
  // The file held record 1, so the new rows become 2, 3 and 4. "9:05" is stored as " 9:05", and
  // the leading blank makes export quote it.
  EXPECT_NE(
      r.out.find("\r\n2,Jones,Lee,B2,Shipping,\" 2/29/92\",Fell,\" 9:05\","),
      std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\r\n3,Jones,Lee,B2,Shipping,\" 2/01/92\",Fell,\" 9:05\","),
      std::string::npos);
  // An empty date and time are accepted and stay empty.
  EXPECT_NE(r.out.find("\r\n4,Jones,Lee,B2,Shipping,,Fell,,"),
            std::string::npos);
}

TEST_F(ImportTest, SeveralFaultsAreAllListedAndReplaceStartsAfresh) {
  CreateAll();
  AddPerson("A1", "Smith", "Pat");
  AddPerson("B2", "Jones", "Lee");
  CloseAll();
  Result r = Tool({"import", "PEOPLE"},
                  "RECORD,ID,LNAME,FNAME\n,C3,Brown,Ann\n,B2,x,y\n,D4\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: line 3, column 2 (ID): \"B2\" is already in PEOPLE.DAT "
            "(record 2); PEO:ID_KEY allows no duplicates\n"
            "kswtool: line 4: 2 columns, the header has 4\n"
            "kswtool: nothing was imported into PEOPLE.DAT\n");
  // With --replace the file's own records are no longer there to clash.
  r = Tool({"import", "PEOPLE", "--replace"},
           "RECORD,ID,LNAME,FNAME\n5,B2,Brown,Ann\n,A1,Jones,Lee\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PEOPLE.DAT: 2 records imported, 2 in all\n");
  // The first row asks for record 5 and gets it; the blank one is numbered after it, 6. B2 and A1
  // are free to use again because the old records are gone.
  EXPECT_EQ(Tool({"export", "PEOPLE"}).out,
            "RECORD,ID,LNAME,FNAME\r\n5,B2,Brown,Ann\r\n6,A1,Jones,Lee\r\n");
  EXPECT_EQ(Tool({"check"}).status, 0);
}

// Starts kswtool without waiting for it.
pid_t Start(const std::vector<std::string>& args, const std::string& in) {
  // Here `in` is the path of a file to read as input, while Tool takes the text itself. The caller
  // must wait for the returned process.
  return StartTool(args, in, "/dev/null", "/dev/null");
}

TEST_F(ImportTest, KilledAtAnyMomentLeavesTheOldRecordsOrTheNew) {
  constexpr int kOld = 50, kNew = 60000, kTrials = 12;
  CreateAll();
  for (int i = 1; i <= kOld; ++i) {
    AddPerson("OLD" + std::to_string(i), "Old", "");
  }
  CloseAll();
  const auto before = Files();
  std::string csv = "RECORD,ID,LNAME,FNAME\n";
  for (int i = 1; i <= kNew; ++i) {
    // IDs are unique, as PEO:ID_KEY demands, and differ from the OLD ones; last names repeat every
    // 97 rows.
    csv +=
        ",NEW" + std::to_string(i) + ",New" + std::to_string(i % 97) + ",Row\n";
  }
  const std::string in = (path() / "big.csv").string();
  WriteFile(in, csv);
  // How long a whole import takes, so the kills fall all over it.
  auto t0 = std::chrono::steady_clock::now();
  // This run is left to finish and must succeed, or its time would say nothing about where to
  // place the kills.
  pid_t pid = Start({"import", "PEOPLE"}, in);
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto full = std::chrono::steady_clock::now() - t0;
  // The fixed seed draws the same percentages on each run; the real moments still vary with the
  // measured time.
  std::mt19937 rng(20261222);
  int saw_old = 0, saw_new = 0;
  for (int t = 0; t < kTrials; ++t) {
    // Puts the old files back over the last trial's result. Other names are not removed, so a
    // staging directory left by a kill is still there for the next import to meet.
    for (const auto& [name, bytes] : before) WriteFile(path() / name, bytes);
    // From 0 to 110 percent of the full time; past 100 the import may well be done, which gives
    // the new records a chance to show. Multiplying comes before dividing, since 55 / 100 in
    // integers would be 0.
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(full) *
                 std::uniform_int_distribution<int>(0, 110)(rng) / 100;
    pid = Start({"import", "PEOPLE"}, in);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    // SIGKILL cannot be caught, so the import gets no chance to tidy up. If it has already ended,
    // the signal does no harm: the process stays unreaped, and its number taken, until waitpid.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // What ksw finds at its next start: the keys rebuilt if need be, and
    // either every old record alone or the old and all the new ones.
    data::ResetForTests();
    data::OPEN(data::PEOPLE);
    // Only this error is met with a rebuild; another one stays in ERRORCODE and fails the
    // assertion below, as does a failed BUILD.
    if (data::ERRORCODE() == data::kKeyFileMustBeRebuilt) {
      data::BUILD(data::PEOPLE);
    }
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
    int n = 0;
    data::SET(data::PEOPLE);
    // The loop stops at the first nonzero code, be it the end of the file or a read error, so a
    // record that cannot be read shows as a wrong count.
    for (data::NEXT(data::PEOPLE); data::ERRORCODE() == 0;
         data::NEXT(data::PEOPLE)) {
      ++n;
    }
    // 50 or 60050; a number between them would mean that part of the import became visible.
    EXPECT_TRUE(n == kOld || n == kOld + kNew) << n;
    (n == kOld ? saw_old : saw_new)++;
    // Lets go of the files, or the next trial's import would find them in use and refuse.
    data::CloseAll();
  }
  // The staging directory a killed import leaves is cleared by the next.
  Result r = Tool({"import", "PEOPLE"}, "RECORD,ID,LNAME,FNAME\n,Z,z,z\n");
  // Z is neither an OLD nor a NEW ID, so this row goes in whichever state the last trial left.
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(path())) {
    EXPECT_EQ(e.path().filename().string().rfind(".kswtool", 0),
              std::string::npos);
  }
  // Printed and not checked, because how the kills divide depends on the machine's timing.
  std::printf("kills: %d left the old records, %d the new\n", saw_old, saw_new);
}

}  // namespace
}  // namespace tools_test
