// End-to-end: the real ksw binary in tmux, from an empty directory through
// the forms and their lookup tables to the accident report on the printer.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

std::string Pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}
std::string Chars(char c, size_t n) { return std::string(n, c); }

struct Accident {
  std::string lname, fname, id, dept, date, accident, time, treatment, treator,
      gencomm, oral;
};

// The bytes one page of the accident report by last name sends, with its
// leading CR and its end CR, for at most seven accidents.
std::string ExpectedReport(const std::string& date_d3,
                           const std::vector<Accident>& accidents) {
  const std::string sp23 = Chars(' ', 23);
  const char kTl = '\xDA', kTr = '\xBF', kBl = '\xC0', kBr = '\xD9',
             kH = '\xC4', kV = '\xB3', kDouble = '\xCD';
  std::string s = "\r";  // the leading CR
  s += sp23 + kTl + Chars(kH, 35) + kTr + "\n\r";
  s +=
      sp23 + kV + "  " + "Accidents by Employee Last Name" + "  " + kV + "\n\r";
  s += sp23 + kV + Chars(' ', 35) + kV + "\n\r";
  s += sp23 + kV + Chars(' ', 8) + "as of " + date_d3 + Chars(' ', 10) + kV +
       "\n\r";
  s += sp23 + kBl + Chars(kH, 35) + kBr + "\n\n\r";
  s += Pad("Employee Name", 67) + "Treatment" + "\n\r";
  s += Pad("ID", 21) + Pad("Dept", 44) + Pad("Date", 10) + "Time" + "\n\r";
  s += Chars(kDouble, 82) + "\r\n\r";
  for (const Accident& a : accidents) {
    s += Pad(a.lname, 20) + " " + Pad(a.fname, 10) + "  Treated By " +
         Pad(a.treator, 20) + " " + a.date + "  " + a.time + "\n\r";
    s += Pad(a.id, 10) + Chars(' ', 11) + Pad(a.dept, 10) + "\n\r";
    s += "Accident............." + Pad(a.accident, 60) + "\n\r";
    s += "Treatment............" + Pad(a.treatment, 60) + "\n\r";
    s += "Oral Medication......" + Pad(a.oral, 60) + "\n\r";
    s += "Comments............." + Pad(a.gencomm, 60) + "\n\r";
    s += Chars(kH, 82) + "\r\n\r";
  }
  s += "\r";                                           // end section
  s += "\r" + Chars('\n', 55 - 7 * accidents.size());  // padding
  s += "\n\r" + Chars(' ', 102) + "PAGE" + "   1" + "\r\n\r\f\r";
  return s;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FormsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Waits until `text` shows, failing with the screen otherwise.
  void Await(const std::string& text) {
    ASSERT_TRUE(t_.WaitFor(text)) << "waiting for " << text << "\n"
                                  << t_.Screen();
  }
  void AwaitGone(const std::string& text) {
    ASSERT_TRUE(t_.WaitUntil([&](const std::string& screen) {
      return screen.find(text) == std::string::npos;
    })) << "waiting for "
        << text << " to go\n"
        << t_.Screen();
  }

  e2e::Tmux t_;
};

const char kAccidentTable[] = "Locate by Last Name";
const char kAccidentForm[] = "A C C I D E N T   U P D A T E";
const char kPeopleTable[] = "E M P L O Y E E S   T R E A T E D";
const char kPeopleForm[] = "T R E A T E D   E M P L O Y E E";
const char kTreatorTable[] = "- C A R E G I V E R S -";
const char kTreatorForm[] = "Caregiver Name";
const char kDeptTable[] = "D E P A R T M E N T S";
const char kDeptForm[] = "Department";

TEST_F(FormsE2e, AccidentsFromAnEmptyDirectoryToThePrintedReport) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR",
                                        "MAY", "JUN", "JUL", "AUG",
                                        "SEP", "OCT", "NOV", "DEC"};
  char d1[48], d3[48];
  std::snprintf(d1, sizeof d1, "%2d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year % 100);
  std::snprintf(d3, sizeof d3, "%s %2d,%04d", kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_year + 1900);

  ASSERT_TRUE(t_.StartKsw());
  Await("to continue");
  t_.Keys({"Enter"});
  Await("to Select Option");

  // The empty accident table calls the add form at once; its employee
  // lookup finds an empty table, which calls the employee form at once.
  t_.Keys({"Enter"});
  Await(kPeopleForm);
  Await("Record will be Added");
  t_.Keys({"E100", "Enter", "Mary", "Enter", "Smith", "Enter"});
  AwaitGone(kPeopleForm);
  Await(kPeopleTable);
  t_.Keys({"Enter"});   // choose Smith
  Await(kTreatorForm);  // the empty caregiver table's add form
  t_.Keys({"Nurse Jane", "Enter", "RN", "Enter"});
  AwaitGone(kTreatorForm);
  Await("Nurse Jane");
  t_.Keys({"Enter"});
  AwaitGone(kTreatorTable);
  t_.Keys({"Cut finger on a box", "Enter", "Bandage", "Enter", "Aspirin",
           "Enter", "Back to work", "Enter", "E100", "Enter"});
  Await(kDeptForm);  // the empty department table's add form
  t_.Keys({"Shipping", "Enter"});
  AwaitGone(kDeptForm);
  Await(kDeptTable);
  t_.Keys({"Enter"});
  AwaitGone(kDeptTable);
  t_.Keys({"9:30", "Enter"});
  AwaitGone(kAccidentForm);
  Await(kAccidentTable);
  Await("Cut finger on a box");

  // A second accident, for an employee added from the lookup table.
  t_.Keys({"IC"});
  Await(kPeopleTable);
  t_.Keys({"IC"});
  Await(kPeopleForm);
  t_.Keys({"E200", "Enter", "Al", "Enter", "Adams", "Enter"});
  AwaitGone(kPeopleForm);
  Await("Adams");
  t_.Keys({"Enter"});  // the bar is on the new employee
  AwaitGone(kPeopleTable);
  Await(kTreatorTable);
  t_.Keys({"Enter"});
  AwaitGone(kTreatorTable);
  t_.Keys({"Slipped on ice", "Enter", "Ice pack", "Enter", "Nothing", "Enter",
           "Sent home", "Enter", "E200", "Enter"});
  Await(kDeptTable);
  t_.Keys({"Enter"});
  AwaitGone(kDeptTable);
  t_.Keys({"14:05", "Enter"});
  AwaitGone(kAccidentForm);
  Await("Slipped on ice");

  // Print the accidents by last name.
  t_.Keys({"Escape"});
  Await("to Select Option");
  t_.Keys({"Down", "Enter"});
  Await("R E P O R T   M E N U");
  t_.Keys({"Enter"});

  const std::string expected = ExpectedReport(
      d3, {
              {"Adams", "Al", "E200", "Shipping", d1, "Slipped on ice", "14:05",
               "Ice pack", "Nurse Jane", "Sent home", "Nothing"},
              {"Smith", "Mary", "E100", "Shipping", d1, "Cut finger on a box",
               " 9:30", "Bandage", "Nurse Jane", "Back to work", "Aspirin"},
          });
  const fs::path prn = t_.dir() / "PRN";
  ASSERT_TRUE(t_.WaitUntil([&](const std::string&) {
    std::error_code ec;
    return fs::file_size(prn, ec) >= expected.size() && !ec;
  })) << t_.Screen();
  EXPECT_EQ(ReadFile(prn), expected);

  t_.Keys({"Escape"});
  Await("to Select Option");
  t_.Keys({"Escape"});
  EXPECT_EQ(t_.WaitForExit(), 0) << t_.Screen();
}

}  // namespace
