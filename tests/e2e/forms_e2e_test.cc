// End-to-end: the real ksw binary in tmux, from an empty directory through
// the forms and their lookup tables to the accident report on the printer.
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/files.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "platform/ansi_renderer.h"
#include "tests/e2e/store_dir.h"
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

// The PC colour (0..15) a terminal colour of capture-pane stands for, from
// either the 16 ANSI colours or the VGA palette in 24-bit form; -1 for the
// terminal's default or anything else.
int PcColour(const std::string& c) {
  if (c.empty()) return -1;
  if (c[0] == '#') {
    const uint32_t rgb = std::stoul(c.substr(1), nullptr, 16);
    for (int pc = 0; pc < 16; ++pc) {
      if (platform::kVgaPalette[pc] == rgb) return pc;
    }
    return -1;
  }
  const int n = std::stoi(c);
  if (n > 15) return -1;
  return platform::AnsiColor(n & 7) |
         (n & 8);  // the mapping is its own inverse
}

// The number of cells (UTF-8 characters) of a text.
size_t CellCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}
// The n cells of a pane line from column col (1-based).
std::string Utf8Cells(const std::string& line, int col, size_t n) {
  size_t begin = 0, cell = 1;
  while (begin < line.size() && cell < static_cast<size_t>(col)) {
    ++begin;
    while (begin < line.size() && (line[begin] & 0xC0) == 0x80) ++begin;
    ++cell;
  }
  size_t end = begin;
  for (size_t k = 0; k < n && end < line.size(); ++k) {
    ++end;
    while (end < line.size() && (line[end] & 0xC0) == 0x80) ++end;
  }
  return line.substr(begin, end - begin);
}

// PC colours as the forms use them.
enum {
  kRed = 4,
  kMagenta = 5,
  kLightGrey = 7,
  kLightCyan = 11,
  kYellow = 14,
  kWhite = 15
};

// A run of cells on the pane: its text and the colour of its first cell
// (fg -1: a blank cell, whose foreground the terminal need not know).
struct Cells {
  int row, col;
  std::string text;
  int fg, bg;
  bool blink = false;
};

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

  // Checks text and colour of each run on the pane as it is now.
  void ExpectCells(const std::vector<Cells>& cells) {
    // A frame may reach the pane in pieces: read it once it stays the same.
    std::string last;
    ASSERT_TRUE(t_.WaitUntil([&](const std::string&) {
      std::string now = t_.Screen(true) + t_.Format("#{cursor_y},#{cursor_x}");
      bool same = now == last;
      last = std::move(now);
      return same;
    }));
    const std::string plain = t_.Screen();
    std::vector<std::string> styled;
    {
      std::istringstream in(t_.Screen(true));
      for (std::string line; std::getline(in, line);) styled.push_back(line);
    }
    std::vector<std::string> lines;
    {
      std::istringstream in(plain);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    for (const Cells& c : cells) {
      SCOPED_TRACE(c.text);
      ASSERT_LE(c.row, static_cast<int>(styled.size()));
      EXPECT_EQ(Utf8Cells(lines[c.row - 1], c.col, CellCount(c.text)), c.text)
          << "row " << c.row << ": " << lines[c.row - 1];
      // capture-pane leaves out what the previous line already set, so the
      // style of a cell is read from all lines up to its own.
      std::string upto;
      size_t before = 0;
      for (int r = 0; r < c.row; ++r) {
        upto += styled[r];
        if (r + 1 < c.row) before += e2e::ParseStyledLine(styled[r]).size();
      }
      const std::vector<e2e::Style> all = e2e::ParseStyledLine(upto);
      ASSERT_LT(before + c.col - 1, all.size());
      const e2e::Style& st = all[before + c.col - 1];
      if (c.fg >= 0) {
        EXPECT_EQ(PcColour(st.fg), c.fg);
      }
      EXPECT_EQ(PcColour(st.bg), c.bg);
      EXPECT_EQ(st.blink, c.blink);
    }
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
  // The accident form in columns 3-77, waiting in the accident description.
  ExpectCells({
      {1, 3, "╔═", kWhite, kLightGrey},
      {2, 31, "Hurtleyardvantoscope", kYellow, kLightGrey},
      {3, 26, "A C C I D E N T   U P D A T E", kWhite, kLightGrey},
      {4, 31, "Record will be Added", kLightCyan, kLightGrey, true},
      {5, 30, "Employee Being Treated", kWhite, kLightGrey},
      {8, 8, "Smith", kRed, kLightGrey},
      {8, 29, "Mary", kRed, kLightGrey},
      {8, 41, "Treated By Nurse Jane", kWhite, kLightGrey},
      {8, 52, "Nurse Jane", kRed, kLightGrey},
      {23, 27, "Date: " + std::string(d1), kWhite, kLightGrey},
      {23, 33, d1, kRed, kLightGrey},
      {11, 11, " ", -1, kRed},  // the selected description field
  });
  EXPECT_EQ(t_.Format("#{cursor_y},#{cursor_x}"), "10,10");
  t_.Keys({"Cut finger on a box", "Enter", "Bandage", "Enter", "Aspirin",
           "Enter", "Back to work", "Enter", "E100", "Enter"});
  Await(kDeptForm);  // the empty department table's add form
  // Placed below and beside the table's bar: rows 7-20, columns 38-73
  // (the table itself opens above and left of the department field).
  ExpectCells({
      {7, 38, "╔═", kWhite, kMagenta},
      {8, 46, "Hurtleyardvantoscope", kYellow, kMagenta},
      {13, 46, "Record will be Added", kLightCyan, kMagenta, true},
      {16, 51, "Department", kWhite, kMagenta},
      {17, 51, " ", -1, kLightGrey},  // the name being typed: reverse
      {19, 45, "Press", kWhite, kMagenta},
      {19, 51, "ENTER", kLightCyan, kMagenta},
  });
  EXPECT_EQ(t_.Format("#{cursor_y},#{cursor_x}"), "16,50");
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

// Today's date as the forms show it (D1: " 3/05/24").
std::string TodayD1() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char d1[48];
  std::snprintf(d1, sizeof d1, "%2d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year % 100);
  return d1;
}

// Runs `work` with `dir` as the working directory and a fresh record store.
template <typename Work>
void InStore(const fs::path& dir, Work work) {
  e2e::InDir(dir, [&] {
    data::ResetForTests();
    work();
    data::CloseAll();
    data::ResetForTests();
  });
}

// The accident in `dir` whose last name is `lname`, read with the store.
Accident StoredAccident(const fs::path& dir, const std::string& lname) {
  Accident a;
  InStore(dir, [&] {
    data::OPEN(data::INCIDENT);
    if (data::ERRORCODE() == data::kKeyFileMustBeRebuilt) {
      data::BUILD(data::INCIDENT);
    }
    data::SET(data::INCIDENT);
    for (data::NEXT(data::INCIDENT); data::ERRORCODE() == 0;
         data::NEXT(data::INCIDENT)) {
      if (INC::LNAME.trimmed() == lname) {
        a.lname = INC::LNAME.trimmed();
        a.fname = INC::FNAME.trimmed();
        a.date = std::string(INC::DATE.view());
        break;
      }
    }
  });
  return a;
}

// An accident recorded on an earlier day keeps that date through a change
// made today; its delete form shows its own first name and date, not those
// of the employee chosen last (Mary, for the accident added first).
TEST_F(FormsE2e, AccidentKeepsItsDateAndShowsItsOwnEmployee) {
  InStore(t_.dir(), [] {
    for (data::File* f :
         {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
      data::CREATE(*f);
    }
    e2e::AddPickRecords({{"E100", "Mary", "Smith"}, {"E200", "John", "Brown"}});
    data::CLEAR(data::INCIDENT);
    INC::LNAME = "Brown";
    INC::FNAME = "John";
    INC::DATE = " 1/02/24";
    INC::ACCIDENT = "Old cut";
    data::ADD(data::INCIDENT);
    ASSERT_EQ(data::ERRORCODE(), 0);
  });
  const std::string today = TodayD1();
  ASSERT_NE(today, " 1/02/24");

  ASSERT_TRUE(t_.StartKsw());
  Await("to continue");
  t_.Keys({"Enter"});
  Await("to Select Option");
  t_.Keys({"Enter"});
  Await("Brown");
  // Add Mary Smith's accident: the employee buffer now holds Mary.
  t_.Keys({"IC"});
  Await(kPeopleTable);
  t_.Keys({"Down", "Enter"});
  Await(kTreatorTable);
  t_.Keys({"Enter"});
  Await("Accident Description");
  ExpectCells({{8, 29, "Mary      ", kRed, kLightGrey}});
  t_.Keys({"Sprained wrist", "Enter", "Splint", "Enter", "None", "Enter",
           "Rest", "Enter", "E100", "Enter"});
  Await(kDeptTable);
  t_.Keys({"Enter"});
  AwaitGone(kDeptTable);
  t_.Keys({"9:30", "Enter"});
  AwaitGone(kAccidentForm);
  Await("Sprained wrist");

  // The bar is on the new accident; Brown's is above it. Its delete form
  // shows John and Brown's own date.
  t_.Keys({"Up", "DC"});
  Await("Press Enter to Delete");
  ExpectCells({
      {8, 8, "Brown", kRed, kLightGrey},
      {8, 29, "John      ", kRed, kLightGrey},
      {23, 33, " 1/02/24", kRed, kLightGrey},
  });
  t_.Keys({"Escape"});  // keep it
  AwaitGone("Press Enter to Delete");
  Await(kAccidentTable);

  // Correct Brown's treatment today: the form shows the accident's date,
  // and the change keeps it.
  t_.Keys({"Enter"});
  Await(kPeopleTable);
  t_.Keys({"Enter"});
  Await(kTreatorTable);
  t_.Keys({"Enter"});
  AwaitGone(kTreatorTable);
  Await("Record will be Changed");
  ExpectCells({
      {8, 8, "Brown", kRed, kLightGrey},
      {8, 29, "John      ", kRed, kLightGrey},
      {23, 33, " 1/02/24", kRed, kLightGrey},
  });
  t_.Keys({"Enter"});  // the description as it is
  t_.Keys({"C-Home", "Splint and ice", "C-j"});
  Await(kDeptTable);
  t_.Keys({"Enter"});
  AwaitGone("Record will be Changed");
  Await(kAccidentTable);
  t_.Keys({"Escape"});
  Await("to Select Option");
  t_.Keys({"Escape"});
  ASSERT_EQ(t_.WaitForExit(), 0) << t_.Screen();

  const Accident brown = StoredAccident(t_.dir(), "Brown");
  EXPECT_EQ(brown.date, " 1/02/24");
  EXPECT_EQ(brown.fname, "John");
  // Unless the day turned while the test ran.
  const std::string smith = StoredAccident(t_.dir(), "Smith").date;
  EXPECT_TRUE(smith == today || smith == TodayD1()) << smith;
}

}  // namespace
