// End-to-end: the real ksw binary in tmux prints each of the four reports
// from the report menu; the bytes appended to the spool file PRN are the
// expected streams, written out here line by line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "data/files.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

// Code page 437 line-drawing bytes.
const std::string TL = "\xDA", TR = "\xBF", BL = "\xC0", BR = "\xD9",
                  V = "\xB3";
std::string H(int n) { return std::string(n, '\xC4'); }
std::string DH(int n) { return std::string(n, '\xCD'); }

// A printed line of `width` characters: blanks with texts at columns.
std::string Row(int width,
                std::initializer_list<std::pair<int, std::string>> items) {
  std::string s(width, ' ');
  for (const auto& [col, text] : items) s.replace(col - 1, text.size(), text);
  return s;
}

// Today in the header date form: "DEC 21,1991", "JAN  5,1992".
std::string HeaderDate() {
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s %2d,%04d", kMonths[t.tm_mon], t.tm_mday,
                t.tm_year + 1900);
  return buf;
}

// The one accident and the one caregiver of the fixture.
const std::string kLname = "Smithfield-Armstrong", kFname = "Alexandria",
                  kId = "E-100", kDept = "Shipping", kDate = " 5/07/91",
                  kTime = "14:05", kAccident = "Cut left hand on a carton",
                  kTreatment = "Cleaned and bandaged", kTreator = "Dana Care",
                  kComments = "Back to work", kOral = "Aspirin",
                  kJob = "Staff Nurse";

std::string EmplnStream(const std::string& date) {
  std::string s = "\r";
  s += Row(60, {{24, TL + H(35) + TR}}) + "\n\r";
  s += Row(60, {{24, V}, {27, "Accidents by Employee Last Name"}, {60, V}}) +
       "\n\r";
  s += Row(60, {{24, V}, {60, V}}) + "\n\r";
  s += Row(60, {{24, V}, {33, "as of"}, {39, date}, {60, V}}) + "\n\r";
  s += Row(60, {{24, BL + H(35) + BR}}) + "\n\n\r";
  s += Row(76, {{1, "Employee Name"}, {68, "Treatment"}}) + "\n\r";
  s += Row(79, {{1, "ID"}, {22, "Dept"}, {66, "Date"}, {76, "Time"}}) + "\n\r";
  s += DH(82) + "\r\n\r";
  s += Row(80, {{1, kLname},
                {22, kFname},
                {34, "Treated By"},
                {45, kTreator},
                {66, kDate},
                {76, kTime}}) +
       "\n\r";
  s += Row(31, {{1, kId}, {22, kDept}}) + "\n\r";
  s += Row(81, {{1, "Accident............."}, {22, kAccident}}) + "\n\r";
  s += Row(81, {{1, "Treatment............"}, {22, kTreatment}}) + "\n\r";
  s += Row(81, {{1, "Oral Medication......"}, {22, kOral}}) + "\n\r";
  s += Row(81, {{1, "Comments............."}, {22, kComments}}) + "\n\r";
  s += H(82) + "\r\n\r";
  s += "\r";                              // end section
  s += "\r" + std::string(55 - 7, '\n');  // padding
  s += "\n\r" + Row(110, {{103, "PAGE"}, {108, "  1"}}) + "\r\n\r\f\r";
  return s;
}

std::string EmpidStream(const std::string& date) {
  std::string s = "\r";
  s += Row(55, {{26, TL + H(28) + TR}}) + "\n\r";
  s += Row(55, {{26, V}, {29, "Accidents by Employee ID"}, {55, V}}) + "\n\r";
  s += Row(55, {{26, V}, {32, "as of"}, {38, date}, {55, V}}) + "\n\r";
  s += Row(55, {{26, BL + H(28) + BR}}) + "\n\r";
  s += Row(74, {{1, "Employee ID"}, {22, "Department"}, {66, "Treatment"}}) +
       "\n\r";
  s += Row(77,
           {{1, "Last Name"}, {22, "First Name"}, {64, "Date"}, {74, "Time"}}) +
       "\n\r";
  s += DH(84) + "\r\n\r";
  s += "\r";  // group header
  s += Row(84, {{1, kId}, {22, kDept}, {84, V}}) + "\n\r";
  s += Row(84, {{1, kLname},
                {22, kFname},
                {33, "Treated By"},
                {44, kTreator},
                {65, kDate},
                {74, kTime},
                {84, V}}) +
       "\n\r";
  s += Row(84, {{1, "Accident............."}, {22, kAccident}, {84, V}}) +
       "\n\r";
  s += Row(84, {{1, "Treatment............"}, {22, kTreatment}, {84, V}}) +
       "\n\r";
  s += Row(84, {{1, "Oral Medication......"}, {22, kOral}, {84, V}}) + "\n\r";
  s += Row(84, {{1, "Comments............."}, {22, kComments}, {84, V}}) +
       "\n\r";
  s += H(83) + BR + "\r\n\r";
  s += "\r\n\r";  // group footer
  s += "\r";      // end section
  s += "\r" + std::string(58 - 8, '\n');
  s += Row(76, {{69, "Page"}, {74, "  1"}}) + "\r\n\r";
  return s;
}

std::string EmpdateStream(const std::string& date) {
  std::string s = "\r";
  s += Row(54, {{27, TL + H(26) + TR}}) + "\n\r";
  s += Row(54, {{27, V}, {30, "Accidents by Employe ID"}, {54, V}}) + "\n\r";
  s += Row(54, {{27, V}, {33, "as of"}, {39, date}, {54, V}}) + "\n\r";
  s += Row(54, {{27, BL + H(26) + BR}}) + "\n\n\r";
  s += Row(74, {{3, "Treatment"},
                {18, H(20)},
                {38, "Employee Information"},
                {58, H(17)}}) +
       "\n\r";
  s += Row(74, {{1, "Date"},
                {10, "Time"},
                {18, "Last Name"},
                {40, "First"},
                {53, "ID"},
                {65, "Department"}}) +
       "\r\n\r";
  s += "\r";  // group header
  s += Row(74, {{1, kDate},
                {10, kTime},
                {18, kLname},
                {40, kFname},
                {53, kId},
                {65, kDept}}) +
       "\n\r";
  s += Row(77, {{1, "Accident........."}, {18, kAccident}}) + "\n\r";
  s += Row(77, {{1, "Treatment........"}, {18, kTreatment}}) + "\n\r";
  s += Row(77, {{1, "Oral Medication.."}, {18, kOral}}) + "\n\r";
  s += Row(77, {{1, "Comments........."}, {18, kComments}}) + "\n\r";
  s += Row(48, {{18, "Treated by"}, {29, kTreator}}) + "\r\n\r";
  s += "\r\n\r";  // group footer
  s += "\r";      // end section
  s += "\r" + std::string(58 - 7, '\n');
  s += Row(72, {{65, "Page"}, {70, "  1"}}) + "\r\n\r";
  return s;
}

std::string TreatStream(const std::string& date) {
  std::string s = "\r";
  s += Row(43, {{2, TL + H(40) + TR}}) + "\n\r";
  s += Row(43, {{2, V}, {6, "Individuals Who Have Treated Others"}, {43, V}}) +
       "\n\r";
  s += Row(43, {{2, V}, {43, V}}) + "\n\r";
  s += Row(43, {{2, V}, {11, TL + H(21) + TR}, {43, V}}) + "\n\r";
  s += Row(43,
           {{2, V}, {11, V}, {13, "C A R E G I V E R S"}, {33, V}, {43, V}}) +
       "\n\r";
  s += Row(43, {{2, V}, {11, BL + H(21) + BR}, {43, V}}) + "\n\r";
  s += Row(43, {{2, V}, {14, "as of"}, {20, date}, {43, V}}) + "\n\r";
  s += Row(43, {{2, V}, {43, V}}) + "\n\r";
  s += Row(43, {{2, BL + H(40) + BR}}) + "\n\n\r";
  s += Row(38, {{1, "Name"}, {30, "Job Title"}}) + "\n\r";
  s += DH(45) + "\r\n\r";
  s += "\r\n\n\r";                                           // group header
  s += Row(44, {{1, kTreator}, {30, kJob}}) + "\r\n\n\n\r";  // detail
  s += "\r";                                                 // group footer
  s += "\r";                                                 // end section
  s += "\r" + std::string(53 - 5, '\n');
  s += Row(42, {{35, "Page"}, {40, "  1"}}) + "\r\n\r";
  return s;
}

void Seed(const fs::path& dir) {
  fs::path old = fs::current_path();
  fs::current_path(dir);
  data::File* files[] = {&data::PEOPLE, &data::INCIDENT, &data::TREATOR,
                         &data::DEPT};
  for (data::File* f : files) data::CREATE(*f);
  data::CLEAR(data::INCIDENT);
  INC::LNAME = kLname;
  INC::FNAME = kFname;
  INC::ID = kId;
  INC::DEPT = kDept;
  INC::DATE = kDate;
  INC::TIME = kTime;
  INC::ACCIDENT = kAccident;
  INC::TREATMENT = kTreatment;
  INC::TREATOR = kTreator;
  INC::GENCOMM = kComments;
  INC::ORAL = kOral;
  data::ADD(data::INCIDENT);
  EXPECT_EQ(data::ERRORCODE(), 0);
  TRE::NAME = kTreator;
  TRE::JOB = kJob;
  data::ADD(data::TREATOR);
  EXPECT_EQ(data::ERRORCODE(), 0);
  for (data::File* f : files) data::CLOSE(*f);
  fs::current_path(old);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the file has reached `size` bytes (and no more come).
bool WaitForSize(const fs::path& p, size_t size) {
  for (int i = 0; i < 300; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) >= size) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return fs::file_size(p, ec) == size;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts ksw and goes from the information screen through the main menu to
// the report menu.
void StartToReportMenu(e2e::Tmux& t) {
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Down", "Enter"});
  ASSERT_TRUE(t.WaitFor("R E P O R T   M E N U")) << t.Screen();
}

TEST(ReportsE2e, EachReportMenuItemAppendsItsStreamToPrn) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  Seed(t.dir());
  const fs::path prn = t.dir() / "PRN";
  std::ofstream(prn, std::ios::binary) << "earlier\f";  // kept, appended to

  ASSERT_NO_FATAL_FAILURE(StartToReportMenu(t));

  const std::string date = HeaderDate();
  std::string expected = "earlier\f";
  const struct {
    const char* item;
    std::string stream;
  } kItems[] = {{"Accidents by Employee Last Name", EmplnStream(date)},
                {"Accidents by Employee ID", EmpidStream(date)},
                {"Accidents by Date", EmpdateStream(date)},
                {"Caregivers by Name", TreatStream(date)}};
  bool first = true;
  for (const auto& item : kItems) {
    SCOPED_TRACE(item.item);
    if (!first) t.Keys({"Down"});
    first = false;
    t.Keys({"Enter"});
    expected += item.stream;
    ASSERT_TRUE(WaitForSize(prn, expected.size()))
        << fs::file_size(prn) << " bytes, expected " << expected.size();
    EXPECT_EQ(ReadFile(prn), expected);
    // The report menu is still there, unchanged.
    EXPECT_NE(t.Screen().find("R E P O R T   M E N U"), std::string::npos);
  }
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

// A spool that cannot be opened (PRN is a directory) brings up the
// device-error prompt over the report menu at the first byte; Retry after
// the cause is gone prints the whole stream, Abort ends the program.
TEST(ReportsE2e, DeviceErrorPromptRetriesAndAborts) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  Seed(t.dir());
  const fs::path prn = t.dir() / "PRN";
  fs::create_directory(prn);

  ASSERT_NO_FATAL_FAILURE(StartToReportMenu(t));

  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Error writing device PRN")) << t.Screen();
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("Not a file"), std::string::npos) << screen;
  EXPECT_NE(screen.find("(R)etry  (A)bort  (F)ail  (I)gnore"),
            std::string::npos);
  EXPECT_NE(screen.find("R E P O R T   M E N U"), std::string::npos);
  fs::remove(prn);
  t.Keys({"r"});
  const std::string stream = EmplnStream(HeaderDate());
  ASSERT_TRUE(WaitForSize(prn, stream.size()));
  EXPECT_EQ(ReadFile(prn), stream);
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("Device Error") == std::string::npos;
  })) << t.Screen();

  fs::rename(prn, t.dir() / "PRN.old");
  fs::create_directory(prn);
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Error writing device PRN")) << t.Screen();
  t.Keys({"a"});
  EXPECT_NE(t.WaitForExit(), 0) << t.Screen();
  EXPECT_EQ(t.Format("#{alternate_on}"), "0");
}

// PRN is a pipe whose reader has stopped reading (it is full). The screen
// does not freeze: after a few seconds without progress the device-error
// prompt says "Printer not responding", and Retry once the reader has caught
// up delivers the whole stream, once. Ctrl-Esc while the printer makes the
// program wait, and Ctrl-Esc in the prompt, each cut the report short and
// give the report menu back.
TEST(ReportsE2e, StalledPipePromptsAndCtrlEscCutsTheReportShort) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  Seed(t.dir());
  const fs::path prn = t.dir() / "PRN";
  ASSERT_EQ(mkfifo(prn.c_str(), 0600), 0);
  const int reader = open(prn.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const int writer = open(prn.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  auto fill = [&] {  // the reader stops: the pipe is full
    const std::string junk(static_cast<size_t>(capacity), 'x');
    while (write(writer, junk.data(), junk.size()) > 0) {
    }
  };
  // Reads what the pipe holds; stops after `want` bytes or ten seconds.
  auto drain = [&](size_t want) {
    std::string got;
    char buf[4096];
    for (int i = 0; i < 200 && got.size() < want; ++i) {
      ssize_t n = read(reader, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return got;
  };
  constexpr char kCtrlEsc[] = "\x1b[27;5u";

  ASSERT_NO_FATAL_FAILURE(StartToReportMenu(t));

  fill();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Printer not responding")) << t.Screen();
  EXPECT_NE(t.Screen().find("R E P O R T   M E N U"), std::string::npos);
  const std::string stream = EmplnStream(HeaderDate());
  EXPECT_EQ(drain(static_cast<size_t>(capacity)),
            std::string(static_cast<size_t>(capacity), 'x'));
  t.Keys({"r"});
  EXPECT_EQ(drain(stream.size() + 1), stream);  // all of it, nothing twice
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("Device Error") == std::string::npos;
  })) << t.Screen();

  // Ctrl-Esc while the program waits for the printer: no prompt comes.
  fill();
  t.Keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  t.Bytes(kCtrlEsc);
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_EQ(t.Screen().find("Device Error"), std::string::npos) << t.Screen();

  // Ctrl-Esc in the prompt: the box goes and the menu answers again.
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Printer not responding")) << t.Screen();
  t.Bytes(kCtrlEsc);
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("Device Error") == std::string::npos;
  })) << t.Screen();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
  close(writer);
  close(reader);
}

// A printer that cannot be opened at all (PRN is a directory) asks at the
// first block; Ctrl-Esc there answers once for the whole run: the box goes,
// nothing more is asked, and the report menu answers again.
TEST(ReportsE2e, CtrlEscInThePromptEndsARunThatCannotPrint) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  Seed(t.dir());
  fs::create_directory(t.dir() / "PRN");
  ASSERT_NO_FATAL_FAILURE(StartToReportMenu(t));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Error writing device PRN")) << t.Screen();
  t.Bytes("\x1b[27;5u");  // Ctrl-Esc
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("Device Error") == std::string::npos;
  })) << t.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(t.Screen().find("Device Error"), std::string::npos) << t.Screen();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

}  // namespace
