// The print-queue printer against a real print scheduler that the test
// starts: one PDF job per run with the report's title, the causes the
// device-error prompt shows, a job given up on kept as a file, and a Retry
// after the scheduler comes back that prints the run once.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "print/cups/cups_printer.h"
#include "print/paper.h"
#include "tests/print/pdf_reading.h"
#include "tests/print_scheduler.h"
#include "tests/temp_work_dir.h"

namespace print {
namespace {

namespace fs = std::filesystem;

const std::string kRun = "\rpage one\r\n\fpage two\r\n\f";

class CupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ksw_test::PrintScheduler::Available())
      GTEST_SKIP() << "cupsd and lpadmin are not installed";
    ASSERT_TRUE(cups.Start());
    ASSERT_TRUE(cups.AddQueue("office", true));
  }
  void TearDown() override {
    if (HasFailure()) {  // the scheduler's side of it
      std::cerr << print_test::ReadFile(cups.root() / "log/error_log");
    }
  }
  // The PDF files in the working directory.
  static std::vector<std::string> KeptFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
      if (e.path().extension() == ".pdf")
        names.push_back(e.path().filename().string());
    }
    return names;
  }
  ksw_test::TempWorkDir work{"ksw_cups_work_"};
  ksw_test::PrintScheduler cups;
};

TEST_F(CupsTest, EachRunIsOnePdfJobTitledWithTheReport) {
  for (const char* queue : {"office", ""}) {  // named, and the default
    SCOPED_TRACE(queue);
    CupsPrinter p(queue, *PaperNamed("letter"));
    EXPECT_EQ(p.Name(), *queue ? "office" : "LP");
    const size_t before = cups.Jobs("office").size();
    p.Take("EMPID_RPT");
    EXPECT_EQ(p.Write("\r"), 0);
    EXPECT_EQ(p.Write(kRun), 0);
    EXPECT_EQ(p.Flush(), 0);
    p.Discard();
    p.Release();
    EXPECT_NE(p.Notice().find("Sent to office as job "), std::string::npos)
        << p.Notice();
    ASSERT_TRUE(cups.WaitForJobs("office", before + 1));
    const fs::path job = cups.Jobs("office").back();
    EXPECT_EQ(cups.Title(job), "EMPID_RPT");
    EXPECT_EQ(print_test::ReadFile(job).substr(0, 5), "%PDF-");
    if (print_test::PopplerAvailable()) {
      std::string text;
      e2e::RunProgram({"pdftotext", "-layout", job.string(), "-"}, &text);
      EXPECT_EQ(text.find("page one"), 0u) << text;
      EXPECT_NE(text.find("\fpage two"), std::string::npos) << text;
    }
    EXPECT_TRUE(KeptFiles().empty());
  }
  // A run that prints nothing (the lone CR that readies the printer) is no
  // job.
  CupsPrinter p("office", *PaperNamed("letter"));
  const size_t before = cups.Jobs("office").size();
  p.Take("EMPID_RPT");
  EXPECT_EQ(p.Write("\r"), 0);
  EXPECT_EQ(p.Flush(), 0);
  p.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(cups.Jobs("office").size(), before);
}

// Each reason the queue cannot take the run fails the run's first write
// with a cause of its own; once the reason is gone the next write goes on.
TEST_F(CupsTest, QueueThatCannotPrintFailsTheFirstWriteWithItsCause) {
  const struct {
    const char* what;
    std::string queue;
    std::vector<std::string> cause_cmd, cure_cmd;
    int error;
    const char* cause;
  } kCases[] = {
      {"printer stopped",
       "office",
       {"cupsdisable", "office"},
       {"cupsenable", "office"},
       CupsPrinter::kStopped,
       "Printer stopped"},
      {"queue rejects jobs",
       "office",
       {"cupsreject", "office"},
       {"cupsaccept", "office"},
       CupsPrinter::kRejecting,
       "Printer not accepting jobs"},
      {"no such queue",
       "annex",
       {"true"},
       {"lpadmin", "-p", "annex", "-E", "-v", "keep:/nonexistent", "-m", "raw"},
       CupsPrinter::kNoQueue,
       "No such print queue"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ksw_test::PrintScheduler::Run(c.cause_cmd), 0);
    CupsPrinter p(c.queue, *PaperNamed("letter"));
    p.Take("EMPLN_RPT");
    const int e = p.Write("\r");
    EXPECT_EQ(e, c.error);
    EXPECT_EQ(p.ErrorCause(e), c.cause);
    EXPECT_LE(p.ErrorCause(e).size(), 38u);
    ASSERT_EQ(ksw_test::PrintScheduler::Run(c.cure_cmd), 0);
    EXPECT_EQ(p.Write("\r"), 0);
    p.Release();
  }
}

// With the scheduler gone the first write says so; a run whose delivery
// fails stays held, and after the scheduler is back a Retry prints it once.
TEST_F(CupsTest, RetryAfterTheSchedulerReturnsPrintsTheRunOnce) {
  CupsPrinter p("office", *PaperNamed("letter"));
  cups.Stop();
  p.Take("EMPLN_RPT");
  const int e = p.Write("\r");
  EXPECT_EQ(e, CupsPrinter::kNoScheduler);
  EXPECT_EQ(p.ErrorCause(e), "Print scheduler not reachable");
  ASSERT_TRUE(cups.Start());
  ASSERT_EQ(p.Write(kRun), 0);
  cups.Stop();
  EXPECT_EQ(p.Flush(), CupsPrinter::kNoScheduler);
  EXPECT_EQ(p.Flush(), CupsPrinter::kNoScheduler);
  ASSERT_TRUE(cups.Start());
  EXPECT_EQ(p.Flush(), 0);
  p.Release();
  ASSERT_TRUE(cups.WaitForJobs("office", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(cups.Jobs("office").size(), 1u);
  EXPECT_TRUE(KeptFiles().empty());
}

// Giving up on a run that could not be delivered keeps its PDF in the
// working directory, named after the report, and the notice names it.
TEST_F(CupsTest, GivingUpKeepsTheRunAsAPdfFile) {
  CupsPrinter p("office", *PaperNamed("letter"));
  p.Take("TREAT_RPT");
  ASSERT_EQ(p.Write(kRun), 0);
  cups.Stop();
  EXPECT_NE(p.Flush(), 0);
  p.Discard();
  p.Release();
  const std::vector<std::string> kept = KeptFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("TREAT_RPT-", 0), 0u) << kept[0];
  EXPECT_EQ(p.Notice(), "Not printed; the report is kept as " + kept[0]);
  EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing else was left behind.
  int others = 0;
  for (const auto& e : fs::directory_iterator("."))
    others += e.path().extension() != ".pdf";
  EXPECT_EQ(others, 0);
}

// A stopped printer refuses the run's first block, and the same block again
// (Retry); the user going on with the next block (Fail) gathers the rest of
// the run, whose delivery is refused once more, and given up it is kept.
TEST_F(CupsTest, GoingOnPastARefusedStartGathersTheRunForItsDelivery) {
  ASSERT_EQ(ksw_test::PrintScheduler::Run({"cupsdisable", "office"}), 0);
  CupsPrinter p("office", *PaperNamed("letter"));
  p.Take("EMPLN_RPT");
  EXPECT_EQ(p.Write("header\r\n"), CupsPrinter::kStopped);
  EXPECT_EQ(p.Write("header\r\n"), CupsPrinter::kStopped);  // Retry
  EXPECT_EQ(p.Write("detail\r\n"), 0);                      // after Fail
  EXPECT_EQ(p.Flush(), CupsPrinter::kStopped);
  p.Discard();
  p.Release();
  const std::vector<std::string> kept = KeptFiles();
  ASSERT_EQ(kept.size(), 1u);
  if (print_test::PopplerAvailable()) {
    std::string text;
    e2e::RunProgram({"pdftotext", kept[0], "-"}, &text);
    EXPECT_EQ(text.find("header"), std::string::npos) << text;
    EXPECT_EQ(text.find("detail"), 0u) << text;
  }
  EXPECT_TRUE(cups.Jobs("office").empty());
}

}  // namespace
}  // namespace print
