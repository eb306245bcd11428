// The printer setting, and the PDF-directory printer on real directories:
// one document per run under its own name, nothing for a run that prints
// nothing, no temporary files left, failures reported at the first write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "print/document_printer.h"
#include "print/paper.h"
#include "print/setting.h"
#include "tests/print/pdf_reading.h"
#include "tests/temp_work_dir.h"

namespace print {
namespace {

namespace fs = std::filesystem;

TEST(PrinterSetting, ValuesAndWhatTheyName) {
  using K = PrinterSetting::Kind;
  // Unset and empty both mean the spool file PRN. Only the first colon divides the value, so
  // "file:a:b" names the file "a:b". In the rows with ok false, kind and where are fillers that
  // are not compared.
  const struct {
    const char* value;
    bool ok;
    K kind;
    const char* where;
  } kCases[] = {
      {nullptr, true, K::kSpool, "PRN"},
      {"", true, K::kSpool, "PRN"},
      {"file:/var/spool/ksw/PRN", true, K::kSpool, "/var/spool/ksw/PRN"},
      {"file:a:b", true, K::kSpool, "a:b"},
      {"pdf:reports", true, K::kPdf, "reports"},
      {"lp", true, K::kQueue, ""},
      {"lp:office-2", true, K::kQueue, "office-2"},
      {"file:", false, K::kSpool, ""},
      {"pdf:", false, K::kSpool, ""},
      {"lp:", false, K::kSpool, ""},
      {"lp:two words", false, K::kSpool, ""},
      {"lp:q#1", false, K::kSpool, ""},
      {"LP", false, K::kSpool, ""},
      {"printer", false, K::kSpool, ""},
      {"ftp:host", false, K::kSpool, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    std::string error;
    const auto s = ParsePrinterSetting(c.value, &error);
    // Must stop the test on a mismatch, because the lines below dereference s. The null value
    // belongs to an accepted row, so the else branch can append c.value to a string.
    ASSERT_EQ(s.has_value(), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(s->kind, c.kind);
      EXPECT_EQ(s->where, c.where);
    } else {
      // The message names the value and says what is accepted.
      EXPECT_NE(error.find(std::string("KSW_PRINTER=") + c.value),
                std::string::npos)
          << error;
      EXPECT_NE(error.find("pdf:DIR"), std::string::npos) << error;
    }
  }
}

// Sorted, because a directory iterator returns entries in no fixed order. Every entry counts, so a
// leftover temporary file would show up too.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kTwoPages = "first page\r\n\fsecond page\r\n\f";

TEST(PdfDirectoryPrinter, EachRunIsOneDocumentNamedAfterReportAndTime) {
  ksw_test::TempWorkDir work("ksw_pdfdir_");
  fs::create_directory("out");
  PdfDirectoryPrinter p("out", *PaperNamed("letter"));
  // The lone CR that readies the printer makes no document.
  p.Take("EMPLN_RPT");
  EXPECT_EQ(p.Write("\r"), 0);
  EXPECT_EQ(p.Flush(), 0);
  p.Release();
  EXPECT_TRUE(Names("out").empty());
  EXPECT_EQ(p.Notice(), "");

  std::vector<std::string> notices;
  // Both runs use the same title and usually fall in the same second, so the second document needs
  // a name of its own.
  for (int run = 0; run < 2; ++run) {
    p.Take("EMPLN_RPT");
    EXPECT_EQ(p.Write("first page\r\n\f"), 0);
    EXPECT_EQ(p.Write("second page\r\n\f"), 0);
    // Run 0 sees no file here and run 1 only the one from run 0: a document appears in the
    // directory at Flush, not while pages are being written.
    EXPECT_EQ(Names("out").size(), static_cast<size_t>(run));  // not yet
    EXPECT_EQ(p.Flush(), 0);
    p.Discard();  // after a delivery there is nothing to give up
    p.Release();
    notices.push_back(p.Notice());
  }
  const std::vector<std::string> names = Names("out");
  ASSERT_EQ(names.size(), 2u);  // no temporary file either
  // The "-2" is optional because the clock may move to the next second between the runs, and then
  // both names are plain.
  static const std::regex kName(R"(EMPLN_RPT-20\d{6}-\d{6}(-2)?\.pdf)");
  for (const std::string& n : names) {
    EXPECT_TRUE(std::regex_match(n, kName)) << n;
    EXPECT_EQ(fs::status("out/" + n).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Sorted like the names, since run order can differ from name order: '-' comes before '.', so
  // "...-2.pdf" sorts ahead of the first run's "....pdf".
  std::sort(notices.begin(), notices.end());
  EXPECT_EQ(notices[0], "Report saved as out/" + names[0]);
  EXPECT_EQ(notices[1], "Report saved as out/" + names[1]);
  if (!print_test::PopplerAvailable()) return;
  std::string text;
  e2e::RunProgram({"pdftotext", "out/" + names[0], "-"}, &text);
  EXPECT_EQ(text.find("first page"), 0u) << text;
  // pdftotext ends each page with a form feed, so the second text must come after it. Without one,
  // feed is npos and the search below fails as well.
  const size_t feed = text.find('\f');
  EXPECT_NE(text.find("second page", feed), std::string::npos) << text;
}

TEST(PdfDirectoryPrinter, AMissingDirectoryFailsTheFirstWrite) {
  ksw_test::TempWorkDir work("ksw_pdfdir_");
  PdfDirectoryPrinter p("missing", *PaperNamed("letter"));
  p.Take("TREAT_RPT");
  // A lone CR prints nothing, yet it already has to report the missing directory, before any page
  // is sent.
  const int e = p.Write("\r");
  EXPECT_EQ(e, ENOENT);
  EXPECT_EQ(p.ErrorCause(e), "Path not found");
  fs::create_directory("missing");  // the user makes it, then retries
  EXPECT_EQ(p.Write("\r"), 0);
  EXPECT_EQ(p.Write(kTwoPages), 0);
  EXPECT_EQ(p.Flush(), 0);
  p.Release();
  EXPECT_EQ(Names("missing").size(), 1u);
  // The one entry is the directory "missing" itself.
  EXPECT_EQ(Names(".").size(), 1u);  // nothing left beside it
}

TEST(DocumentName, TitleAndLocalTimeNeverAPath) {
  // The name uses local time, so the zone is fixed to get a known result; tzset makes the change
  // take effect.
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t t = 1797934515;  // 2026-12-22 10:15:15 UTC
  EXPECT_EQ(DocumentPrinter::DocumentName("EMPLN_RPT", t),
            "EMPLN_RPT-20261222-101515.pdf");
  // Both dots, the slash and the blank each turn into an underscore, so a title cannot lead out of
  // the directory.
  EXPECT_EQ(DocumentPrinter::DocumentName("../x y", t),
            "___x_y-20261222-101515.pdf");
  EXPECT_EQ(DocumentPrinter::DocumentName("", t), "REPORT-20261222-101515.pdf");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace print
