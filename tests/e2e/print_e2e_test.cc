// End-to-end: the real ksw binary with KSW_PRINTER set. A value it cannot
// understand stops it before the terminal is touched; pdf:DIR turns each
// report into one PDF file and says where on row 25; a DIR that cannot be
// written brings up the device-error prompt, and Abort there ends the
// program with the terminal restored.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "data/files.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "tests/e2e/tmux.h"
#include "tests/print_scheduler.h"

namespace {

namespace fs = std::filesystem;

TEST(PrintE2e, UnknownPrinterSettingStopsStartUp) {
  const struct {
    const char* value;
  } kValues[] = {{"laser"}, {"pdf:"}, {"lp:two words"}};
  for (const auto& v : kValues) {
    std::string out;
    const int status =
        e2e::RunProgram({"sh", "-c",
                         "KSW_PRINTER=" + e2e::ShellQuote(v.value) + " " +
                             e2e::ShellQuote(e2e::KswBinary()) + " 2>&1"},
                        &out);
    EXPECT_EQ(status, 2) << v.value;
    EXPECT_NE(out.find("KSW_PRINTER=" + std::string(v.value)),
              std::string::npos)
        << out;
  }
}

// Eight accidents (two pages of EMPLN_RPT) in the data files of `dir`.
void Seed(const fs::path& dir) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  data::File* files[] = {&data::PEOPLE, &data::INCIDENT, &data::TREATOR,
                         &data::DEPT};
  for (data::File* f : files) data::CREATE(*f);
  for (int i = 0; i < 8; ++i) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = "Worker" + std::to_string(i);
    INC::FNAME = "Pat";
    INC::ID = "E-" + std::to_string(100 + i);
    INC::ACCIDENT = "Cut left hand on a carton";
    data::ADD(data::INCIDENT);
    EXPECT_EQ(data::ERRORCODE(), 0);
  }
  for (data::File* f : files) data::CLOSE(*f);
  fs::current_path(old);
}

std::string PdfText(const fs::path& pdf) {
  std::string text;
  e2e::RunProgram({"pdftotext", "-layout", pdf.string(), "-"}, &text);
  return text;
}

// From the main menu to the report menu.
bool OpenReportMenu(e2e::Tmux& t) {
  if (!t.WaitFor("to continue")) return false;
  t.Keys({"Enter"});
  if (!t.WaitFor("to Select Option")) return false;
  t.Keys({"Down", "Enter"});
  return t.WaitFor("R E P O R T   M E N U");
}

TEST(PrintE2e, PdfDirectoryGetsOneFilePerReportAndTheUserIsTold) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  // A folder name beyond ASCII is shown as it is named.
  fs::create_directory(t.dir() / "Unfälle");
  t.SetLaunch("KSW_PRINTER=pdf:Unfälle ", "");
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(OpenReportMenu(t)) << t.Screen();
  t.Keys({"Down", "Down", "Down", "Enter"});  // Caregivers by Name
  ASSERT_TRUE(t.WaitFor("Report saved as Unfälle/TREAT_RPT-")) << t.Screen();
  int files = 0;
  for (const auto& e : fs::directory_iterator(t.dir() / "Unfälle")) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".pdf");
  }
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(fs::exists(t.dir() / "PRN"));
  // The next key takes the notice away and still works the menu.
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("Report saved") == std::string::npos &&
           s.find("to Select Option") != std::string::npos;
  })) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

TEST(PrintE2e, UnwritablePdfDirectoryPromptsAndAbortEndsTheProgram) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  // "out" is a file, so no PDF can be made in it (even by root).
  std::ofstream(t.dir() / "out") << "not a directory";
  t.SetLaunch("KSW_PRINTER=pdf:out ", "");
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(OpenReportMenu(t)) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Error writing device PDF")) << t.Screen();
  const std::string screen = t.Screen();
  EXPECT_NE(screen.find("Path not found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("R E P O R T   M E N U"), std::string::npos);
  t.Keys({"a"});
  EXPECT_EQ(t.WaitForExit(), 1) << t.Screen();
  EXPECT_EQ(t.Format("#{alternate_on}"), "0");
  EXPECT_TRUE(t.TerminalModesRestored());
  EXPECT_EQ(e2e::RunProgram({"sh", "-c",
                             "ls -A " + e2e::ShellQuote(t.dir().string()) +
                                 " | grep -q '^\\.ksw-'"}),
            1)
      << "a temporary file was left behind";
}

// KSW_PRINTER=lp:QUEUE with a real scheduler: the report is one PDF job
// with both pages, and row 25 gives the job; with the scheduler stopped the
// prompt says so, and Retry once it is back prints the report once; Fail
// on a later run keeps the report as a PDF file in the working directory.
TEST(PrintE2e, PrintQueueGetsOneJobAndRetryAfterTheSchedulerReturns) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  if (!ksw_test::PrintScheduler::Available())
    GTEST_SKIP() << "cupsd and lpadmin are not installed";
  ksw_test::PrintScheduler cups;
  ASSERT_TRUE(cups.Start());
  ASSERT_TRUE(cups.AddQueue("office"));
  e2e::Tmux t;
  Seed(t.dir());
  t.SetLaunch("CUPS_SERVER=" + cups.server() + " KSW_PRINTER=lp:office ", "");
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(OpenReportMenu(t)) << t.Screen();

  t.Keys({"Enter"});  // Accidents by Employee Last Name
  ASSERT_TRUE(t.WaitFor("Sent to office as job 1")) << t.Screen();
  ASSERT_TRUE(cups.WaitForJobs("office", 1));
  fs::path job = cups.Jobs("office")[0];
  EXPECT_EQ(cups.Title(job), "EMPLN_RPT");
  std::string info;
  e2e::RunProgram({"pdfinfo", job.string()}, &info);
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  std::string text = PdfText(job);
  EXPECT_NE(text.find("Accidents by Employee Last Name"), std::string::npos);
  EXPECT_NE(text.find("Worker7"), std::string::npos) << text;

  cups.Stop();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Print scheduler not reachable")) << t.Screen();
  EXPECT_NE(t.Screen().find("Error writing device office"), std::string::npos);
  ASSERT_TRUE(cups.Start());
  t.Keys({"r"});
  ASSERT_TRUE(t.WaitFor("Sent to office as job 2")) << t.Screen();
  ASSERT_TRUE(cups.WaitForJobs("office", 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(cups.Jobs("office").size(), 2u);  // once, not twice

  // A stopped printer: Fail at each prompt (the run's start, then its
  // delivery) and the report is kept as a file.
  ASSERT_EQ(ksw_test::PrintScheduler::Run({"cupsdisable", "office"}), 0);
  t.Keys({"Down", "Enter"});  // Accidents by Employee ID
  int prompts = 0;
  for (;;) {
    ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
      return s.find("Printer stopped") != std::string::npos ||
             s.find("Not printed") != std::string::npos;
    })) << t.Screen();
    if (t.Screen().find("Not printed") != std::string::npos) break;
    // The run's start (its lone CR, its first block) and its delivery ask;
    // not every block.
    ASSERT_LT(++prompts, 4) << t.Screen();
    t.Keys({"f"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  EXPECT_NE(t.Screen().find("Not printed; the report is kept as EMPID_RPT-"),
            std::string::npos)
      << t.Screen();
  int kept = 0;
  for (const auto& e : fs::directory_iterator(t.dir())) {
    if (e.path().extension() != ".pdf") continue;
    ++kept;
    EXPECT_NE(PdfText(e.path()).find("Accidents by Employee ID"),
              std::string::npos);
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(cups.Jobs("office").size(), 2u);
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("to Select Option")) << t.Screen();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

}  // namespace
